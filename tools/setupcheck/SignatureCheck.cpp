/*
 * Verifies, against one trust key, the signature of a setup script and of the pen-drive files its
 * copy and exec lines name, and prints a result for each. CheckSignatures loads the key, checks
 * the script itself, then walks its lines with the shared tokenizer and hands the words of copy
 * and exec to Checker. Checker maps a pen-drive path to one beside the script, and CheckFile reads
 * and verifies what is found there. Failures add up in bad, which becomes the return value; -1
 * means the key or the script could not be read.
 */
#include "SignatureCheck.h"

#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include "CSignature.h"
#include "CStr.h"
#include "ScriptTokenizer.h"

const char kSignatureUsage[] =
    "       VQSetupCheck --key <trusted.pub> <script>\n"
    "With --key, also checks every signature that a board holding that trust key checks: the\n"
    "script's (<script>.minisig) and those of the pen-drive files its copy and exec lines take,\n"
    "found beside the script as on the pen drive; says which are missing or invalid (each one\n"
    "counts as a warning). Make the key once with 'minisign -G', sign with 'minisign -S -s <key>\n"
    "-m <file>'.\n";

namespace {

constexpr size_t kScriptMax = 1024 * 1024;  // as the board takes it
// Kept in lower case with backslashes, because Local and Arguments fold their text to that form
// before they compare.
constexpr char kPenDrive[] = "\\hard disk\\";

// key, folder and out must be set before a check runs; CheckSignatures fills them in that order of
// need.
struct Checker {
  TrustKey key;
  std::string folder;  // the script's folder, with its separator ("" for the current one)
  FILE* out;
  int bad = 0;

  // Checks one file; shown names it as the script does.
  void CheckFile(const std::string& path, const std::string& shown) {
    CFileBytes bytes;
    char reason[kSignatureReasonSize];
    if (!bytes.Read(path.c_str(), kSignedFileMax, reason, sizeof reason)) {
      // The test relies on the exact wording of the reason from Read; if that text changes, the
      // raw reason is printed instead.
      std::fprintf(out, "signature not checked: %s - %s\n", shown.c_str(),
                   std::strcmp(reason, "it is missing") == 0 ? "there is no such file beside the script" : reason);
      ++bad;
      return;
    }
    if (VerifyFileSignature(key, path.c_str(), bytes.Data(), bytes.Size(), reason, sizeof reason)) {
      std::fprintf(out, "signature ok: %s\n", shown.c_str());
      return;
    }
    // Also matched by wording: a changed text would turn "missing" into "invalid", while the count
    // stays right.
    const bool missing = std::strcmp(reason, "there is no .minisig file beside it") == 0;
    std::fprintf(out, "signature %s: %s - %s\n", missing ? "missing" : "invalid", shown.c_str(), reason);
    ++bad;
  }

  // The local path of a pen-drive path, or "" when the path is not on the pen drive.
  std::string Local(const std::string& word) const {
    // The folded copy serves only the comparison. The rest is cut from the original word, so its
    // case survives: with folder "kit/", "\Hard Disk\App\Run.exe" becomes "kit/App/Run.exe".
    std::string lower = word;
    for (char& c : lower) {
      if (c == '/') c = '\\';
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const size_t n = sizeof kPenDrive - 1;
    if (lower.compare(0, n, kPenDrive) != 0) return "";
    std::string rest = word.substr(n);
    for (char& c : rest) {
      if (c == '\\') c = '/';
    }
    return folder + rest;
  }

  // The source may hold a wild card, so the search expands it and each file found is checked on
  // its own. A source off the pen drive is passed over without a message.
  void Copy(const std::string& source) {
    const std::string local = Local(source);
    if (local.empty()) return;
    const size_t slash = local.rfind('/');
    // The search returns bare names, so the folder is put back twice: dir to open the file,
    // shownDir to print it as the script writes it.
    const std::string dir = slash == std::string::npos ? "" : local.substr(0, slash + 1);
    const std::string shownDir = source.substr(0, source.find_last_of("\\/") + 1);
    WCHAR pattern[2 * MAX_PATH];
    size_t i = 0;
    // Going through unsigned char keeps a byte such as 0xE9 at 0x00E9 instead of sign-extending
    // it; i + 1 leaves room for the closing zero.
    for (; i < local.size() && i + 1 < 2 * MAX_PATH; ++i) pattern[i] = static_cast<WCHAR>(static_cast<unsigned char>(local[i]));
    pattern[i] = 0;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern, &found);
    if (search == INVALID_HANDLE_VALUE) {
      std::fprintf(out, "signature not checked: %s - no file beside the script matches it\n", source.c_str());
      ++bad;
      return;
    }
    do {
      // In a do-while, continue still runs FindNextFileW, so skipping a folder moves on to the
      // next entry.
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
      std::string name;
      for (size_t k = 0; k < MAX_PATH && found.cFileName[k] != 0; ++k) {
        name += static_cast<char>(found.cFileName[k] & 0xFF);
      }
      CheckFile(dir + name, shownDir + name);
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }

  // A pen-drive file handed to a program in its command line reaches the program unchecked.
  void Arguments(const std::string& program, const std::string& commandLine) {
    // The path is looked for anywhere in the text, since it may follow a switch: "/f:\Hard
    // Disk\a.ini" matches too.
    std::string lower = commandLine;
    for (char& c : lower) {
      if (c == '/') c = '\\';
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (lower.find(kPenDrive) == std::string::npos) return;
    std::fprintf(out,
                 "signature not checked: %s %s - the program reads a pen-drive file the board does not check; "
                 "copy the file onto the board first (the copy checks it) and name that copy\n",
                 program.c_str(), commandLine.c_str());
    ++bad;
  }

  void Exec(const std::string& program) {
    std::string local = Local(program);
    if (local.empty()) return;
    CFileBytes probe;
    char reason[kSignatureReasonSize];
    // The size test keeps the subtraction from wrapping and leaves at least one character once
    // ".exe" is cut off.
    const bool exe = local.size() > 4 && NarrowCompareNoCase(local.c_str() + local.size() - 4, ".exe") == 0;
    // The probe only asks whether the file exists, so any failure other than "it is missing" keeps
    // the name. If "run.exe" is absent, "run" is checked instead, still reported under the
    // script's name for it.
    if (exe && !probe.Read(local.c_str(), 0, reason, sizeof reason) &&
        std::strcmp(reason, "it is missing") == 0) {
      local.resize(local.size() - 4);
    }
    CheckFile(local, program);
  }
};

}  // namespace

int CheckSignatures(const char* keyPath, const char* scriptPath, FILE* out) {
  Checker checker;
  checker.out = out;
  char reason[kSignatureReasonSize];
  if (!LoadTrustKey(keyPath, checker.key, reason, sizeof reason)) {
    std::fprintf(out, "the key %s cannot be used: %s\n", keyPath, reason);
    return -1;
  }
  const std::string script = scriptPath;
  const size_t slash = script.rfind('/');
  checker.folder = slash == std::string::npos ? "" : script.substr(0, slash + 1);

  CFileBytes bytes;
  if (!bytes.Read(scriptPath, kScriptMax, reason, sizeof reason)) {
    std::fprintf(out, "the script %s cannot be checked: %s\n", scriptPath, reason);
    return -1;
  }
  const std::string name = slash == std::string::npos ? script : script.substr(slash + 1);
  // A bad signature on the script is counted but does not stop the walk through its lines.
  checker.CheckFile(script, name);

  // The lines as the board reads them.
  const char* text = reinterpret_cast<const char*>(bytes.Data());
  size_t offset = 0;
  char line[kScriptLineSize];
  while (ReadScriptLine(text, bytes.Size(), offset, line)) {
    StripScriptLine(line);
    const char* cursor = line;
    char command[kScriptWordSize], first[kScriptWordSize];
    // Each NextToken call moves cursor on, so the order matters: command, then first argument.
    // Lines with fewer than two words are skipped.
    if (!NextToken(cursor, command) || !NextToken(cursor, first)) continue;
    if (NarrowCompareNoCase(command, "copy") == 0) checker.Copy(first);
    if (NarrowCompareNoCase(command, "exec") == 0) {
      checker.Exec(first);
      char commandLine[kScriptWordSize];
      // Only the third word is examined as the command line; words after it are not read.
      if (NextToken(cursor, commandLine)) checker.Arguments(first, commandLine);
    }
  }
  if (checker.bad == 0) std::fprintf(out, "all signatures ok\n");
  else std::fprintf(out, "%d signature(s) missing or invalid\n", checker.bad);
  return checker.bad;
}
