// CSetupScript: the setup-script interpreter. Runs a script stream line by line against the
// network settings record and reports every step through the reporter: a short line in the
// main log and, for what the technician needs, the same line in the report file. Nothing stops
// a script early: a failing line is reported and the next one runs.
//
// Commands: rem, exec, copy, md, rd, del, save, set, get (compared without regard to case).
// Owns nothing; the reporter and the record belong to the service object and outlive it.
//
//   CSetupScript script(reporter, settings);   // settings loaded by the caller
//   script.Run(stream);                        // to the end of the stream
#pragma once

#include <cstdio>

#include <windows.h>

#include "CNetworkSettings.h"
#include "CReporter.h"
#include "CSignature.h"
#include "ScriptTokenizer.h"

class CSetupScript {
 public:
  // Characters of a word converted to wide text for the platform.
  static constexpr size_t kWideMax = MAX_PATH;
  // Pause between two looks at a running program's exit code.
  static constexpr DWORD kExecPollMs = 500;
  // Tries of the save command.
  static constexpr int kSaveTries = 5;

  CSetupScript(CReporter& reporter, CNetworkSettings& settings);

  // Reads and executes every line of the stream, in pieces of at most 99 characters.
  void Run(FILE* script);
  // The same for a script held in memory (the bytes whose signature was checked).
  void Run(const char* text, size_t size);
  // With a trust key (it must outlive the interpreter) every file that a copy reads from the
  // pen drive and every program that an exec starts from it must carry a sound signature by
  // that key beside it ("<file>.minisig"); what has none is refused with a line in the report.
  // The bytes checked are the bytes used: a copy writes what it read and checked, and an exec
  // runs a private copy of the checked bytes. Without one (null, the default) nothing is checked.
  void SetTrustKey(const TrustKey* key) { trust_ = key; }
  // Executes one line as read; trailing codes 1 to 32 are removed first (line is changed).
  void ExecuteLine(char* line);

 private:
  using Word = char[kScriptWordSize];
  using WideText = WCHAR[kWideMax + 1];

  void Rem(const char* cursor);
  void Exec(const char* cursor);
  void Copy(const char* cursor);
  void MakeFolder(const char* cursor);
  void RemoveFolder(const char* cursor);
  void Delete(const char* cursor);
  void Save(const char* cursor);
  void Set(const char* cursor);
  void Get(const char* cursor);

  // Widens a narrow word byte by byte (unsigned), at most kWideMax characters.
  static void Widen(const char* text, WideText& out);
  // The folder part of a search pattern: the text up to and including its last backslash.
  static void PatternFolder(const WCHAR* pattern, WideText& out);

  // Whether a narrow device path leads onto the pen drive ("\Hard Disk"), after the platform's
  // resolution (letter case, "..", links); a path that cannot be resolved counts as on it.
  static bool OnPenDrive(const char* path);
  // Whether the program an exec names is started from the pen drive.
  static bool FromPenDrive(const char* program);
  // Narrows a wide path made from narrow words (every character below 0x100); false otherwise.
  static bool Narrow(const WCHAR* text, char (&out)[2 * MAX_PATH + 2]);
  // The checked copy of a pen-drive file: reads from, checks its signature, writes the same
  // bytes to to. False, with a line in the report, when refused or not written.
  bool CopySigned(const char* from, const char* to);
  // The checked start of a pen-drive program: its bytes checked, then run from a private copy.
  void ExecSigned(const char* program, const char* commandLine, const WCHAR* wideCommandLine);

  CReporter& reporter_;
  CNetworkSettings& settings_;
  const TrustKey* trust_ = nullptr;
};
