// The platform's extensions on Windows, checked under Wine (scripts/windows.sh): device-path
// mapping, stream modes and binary streams, truncation, private files, file identity and the
// fault guard. Prints each failed check and "N passed, N failed"; exit code 1 on a failure.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "vq/devpath.h"
#include "vq/fileid.h"
#include "vq/seh.h"

namespace {

// Both counters are changed only by Expect; main prints them and derives the exit code from
// g_failed.
int g_passed = 0;
int g_failed = 0;

// A failed check is reported and counted but does not stop the run, so callers must still test a
// stream for null before using it.
void Expect(bool ok, const std::string& what) {
  if (ok) {
    ++g_passed;
  } else {
    ++g_failed;
    std::printf("FAILED: %s\n", what.c_str());
  }
}

// The buffer has room for the root in front of a path. The text "<error>" equals none of the
// expected paths, so a refusal shows up as a failed comparison.
std::string Mapped(const char* path) {
  char out[MAX_PATH * 2];
  return VQMapPath(path, out, sizeof out) < 0 ? std::string("<error>") : std::string(out);
}

// root must be the value main put into VQ_ROOT, since the expected paths are built from it.
void CheckMapping(const std::string& root) {
  struct Case {
    const char* path;
    std::string expected;
  };
  const Case cases[] = {
      {"\\config.ini", root + "\\config.ini"},
      {"\\NDFlash\\VQForecourt\\x.ini", root + "\\NDFlash\\VQForecourt\\x.ini"},
      {"\\a/b", root + "\\a\\b"},
      {"\\a\\..\\..\\..\\b", root + "\\b"},  // never above the root
      {"\\a\\.\\\\b\\", root + "\\a\\b"},    // empty and "." components dropped
      {"\\", root},
      {"C:\\Backups\\config.ini", "C:\\Backups\\config.ini"},  // native
      {"relative.ini", "relative.ini"},
      {"\\\\server\\share\\x", "\\\\server\\share\\x"},  // a UNC path is native
  };
  for (const Case& c : cases) Expect(Mapped(c.path) == c.expected, std::string("map ") + c.path + " -> " + Mapped(c.path));

  // With the backslash this is 261 characters, past the limit that MapPath sets on device paths.
  const std::string tooLong = "\\" + std::string(MAX_PATH, 'a');
  char out[MAX_PATH * 2];
  // Clearing the last error first keeps a code left by an earlier call from satisfying the check.
  SetLastError(0);
  Expect(VQMapPath(tooLong.c_str(), out, sizeof out) == -1 && GetLastError() == ERROR_FILENAME_EXCED_RANGE,
         "a device path of MAX_PATH characters is refused");
  Expect(VQMapPath(nullptr, out, sizeof out) == -1 && GetLastError() == ERROR_INVALID_PARAMETER,
         "a null path is refused");
  Expect(VQMapPath("\\config.ini", out, 4) == -1, "a result that does not fit is refused");
  // 0x100 is the first character value that does not fit in one byte, so this tests the exact edge
  // in Narrow.
  Expect(VQMapPathW(L"\\x\u0100", out, sizeof out) == -1 && GetLastError() == ERROR_INVALID_NAME,
         "a wide path with a character from 0x100 up is refused");
  Expect(std::string(VQDeviceRoot()) == root, "the device root is VQ_ROOT");
}

void CheckModes() {
  const char* good[] = {"r", "rb", "r+", "r+b", "rb+", "w", "wb", "w+", "a", "a+", "rN", "r+bN", "wNb"};
  const char* bad[] = {"", "x", "rr", "r++", "wbb", "rz", "NN", "rNN", "+r"};
  // The "r" modes open only an existing file, so one is made before the loop.
  FILE* seed = VQOpenStream("\\modes.txt", "w");
  Expect(seed != nullptr, "a file can be made under the root");
  if (seed != nullptr) std::fclose(seed);
  for (const char* mode : good) {
    FILE* f = VQOpenStream("\\modes.txt", mode);
    Expect(f != nullptr, std::string("mode accepted: ") + mode);
    if (f != nullptr) std::fclose(f);
  }
  for (const char* mode : bad) {
    SetLastError(0);
    FILE* f = VQOpenStream("\\modes.txt", mode);
    Expect(f == nullptr && GetLastError() == ERROR_INVALID_PARAMETER, std::string("mode refused: '") + mode + "'");
    if (f != nullptr) std::fclose(f);
  }
  Expect(VQOpenStream("\\modes.txt", nullptr) == nullptr, "a null mode is refused");
}

// Reads the file through VQOpenStream, so what it returns has passed the binary stream layer. The
// text "<cannot open>" keeps a failed open apart from an empty file, which CheckPrivateFiles
// relies on.
std::string ReadAll(const char* path) {
  std::string text;
  FILE* f = VQOpenStream(path, "r");
  if (f == nullptr) return "<cannot open>";
  // An int, so that EOF stays distinct from the byte 0xFF.
  int c;
  while ((c = std::fgetc(f)) != EOF) text.push_back(static_cast<char>(c));
  std::fclose(f);
  return text;
}

void CheckStreams() {
  FILE* f = VQOpenStream("\\bytes.txt", "w");
  Expect(f != nullptr, "open for writing");
  if (f == nullptr) return;
  // The literal is split because "\x1ac" would be read as one longer hex escape. The bytes cover
  // what a text-mode stream would alter: a lone newline, a "\r\n" pair and 0x1A, which text mode
  // takes as end of file.
  std::fputs("a\nb\r\n\x1a" "c", f);
  std::fclose(f);
  Expect(ReadAll("\\bytes.txt") == std::string("a\nb\r\n\x1a" "c"), "streams carry bytes: no \\r added or taken, ^Z is data");

  f = VQOpenStream("\\bytes.txt", "a");
  if (f != nullptr) {
    std::fputs("+", f);
    std::fclose(f);
  }
  // The earlier six bytes must still be there, which shows that 'a' does not empty the file.
  Expect(ReadAll("\\bytes.txt") == std::string("a\nb\r\n\x1a" "c+"), "append adds at the end");

  struct Failure {
    const char* path;
    const char* mode;
    DWORD error;
  };
  // The folder stays in place after this check, because CheckIdentity needs it too; main removes
  // it at the end.
  CreateDirectoryW((std::wstring(L"") + std::wstring(VQDeviceRoot(), VQDeviceRoot() + std::strlen(VQDeviceRoot())) + L"\\folder").c_str(), nullptr);
  // The first three rows separate a missing file from a missing folder, which depends on
  // TellMissingFolder. The last two show that reading and writing a folder fail alike.
  const Failure failures[] = {
      {"\\missing.txt", "r", ERROR_FILE_NOT_FOUND},
      {"\\no-such-folder\\x.txt", "r", ERROR_PATH_NOT_FOUND},
      {"\\no-such-folder\\x.txt", "w", ERROR_PATH_NOT_FOUND},
      {"\\folder", "r", ERROR_ACCESS_DENIED},
      {"\\folder", "w", ERROR_ACCESS_DENIED},
  };
  for (const Failure& c : failures) {
    SetLastError(0);
    FILE* s = VQOpenStream(c.path, c.mode);
    Expect(s == nullptr && GetLastError() == c.error,
           std::string("open ") + c.path + " " + c.mode + " fails with " + std::to_string(c.error) +
               " (got " + std::to_string(GetLastError()) + ")");
    if (s != nullptr) std::fclose(s);
  }
}

void CheckTruncation() {
  FILE* f = VQOpenStream("\\cut.txt", "w+");
  Expect(f != nullptr, "open for truncation");
  if (f == nullptr) return;
  std::fputs("0123456789", f);  // still buffered: the cut flushes it first
  // The ten bytes have not been flushed yet. Were the buffer written only after the cut, the file
  // would end up with more than the four bytes checked below.
  Expect(VQTruncateStream(f, 4) == TRUE, "truncate to 4");
  // Position 10 now lies past the new end at 4; a caller that goes on writing has to seek first.
  Expect(std::ftell(f) == 10, "the position stays where it was");
  SetLastError(0);
  Expect(VQTruncateStream(f, -1) == FALSE && GetLastError() == ERROR_INVALID_PARAMETER, "a negative length is refused");
  std::fclose(f);
  Expect(ReadAll("\\cut.txt") == "0123", "the file holds the first 4 bytes");
  FILE* r = VQOpenStream("\\cut.txt", "r");
  // The handle was opened with read access only, so the size change fails even though the stream
  // and the length are valid.
  Expect(r != nullptr && VQTruncateStream(r, 0) == FALSE, "a read-only stream is not cut");
  if (r != nullptr) std::fclose(r);
  Expect(ReadAll("\\cut.txt") == "0123", "the refused cut left the file alone");
  Expect(VQTruncateStream(nullptr, 0) == FALSE && GetLastError() == ERROR_INVALID_PARAMETER, "a null stream is refused");
}

// Needs private.txt and program.exe to be absent at the start, since creation refuses existing
// files. The root folder named after the process provides that.
void CheckPrivateFiles() {
  Expect(VQCreatePrivateFile("\\private.txt") == TRUE, "a private file is made");
  Expect(ReadAll("\\private.txt").empty(), "it is empty, and its owner may read it");
  // Opening for write passes because the descriptor grants the user write access; the handle that
  // made the file is already closed, so its share mode no longer blocks.
  FILE* w = VQOpenStream("\\private.txt", "w");
  Expect(w != nullptr, "its owner may write it");
  if (w != nullptr) std::fclose(w);
  SetLastError(0);
  Expect(VQCreatePrivateFile("\\private.txt") == FALSE && GetLastError() == ERROR_ALREADY_EXISTS,
         "an existing file is never taken over");
  const char program[] = "MZ-bytes";
  // Subtracting 1 leaves out the terminator: 8 bytes are written.
  Expect(VQCreatePrivateProgram("\\program.exe", program, sizeof program - 1) == TRUE, "a private program is made");
  Expect(ReadAll("\\program.exe") == "MZ-bytes", "it holds the bytes");
  Expect(VQCreatePrivateProgram("\\program.exe", program, 2) == FALSE && GetLastError() == ERROR_ALREADY_EXISTS,
         "an existing program is never replaced");
}

// Works on bytes.txt and the folder left by CheckStreams, so it has to run after it. Identity a is
// taken at 3 bytes and serves as the reference for the later comparisons.
void CheckIdentity() {
  FILE* f = VQOpenStream("\\id.txt", "w");
  if (f != nullptr) {
    std::fputs("one", f);
    std::fclose(f);
  }
  VQFileIdentity a{}, b{}, other{}, stream{};
  Expect(VQGetFileIdentity("\\id.txt", &a) == TRUE && a.size == 3, "identity of a file, with its size");
  Expect(VQGetFileIdentity("\\id.txt", &b) == TRUE && VQSameFileIdentity(&a, &b), "the same file twice is the same");
  Expect(VQGetFileIdentity("\\bytes.txt", &other) == TRUE && !VQSameFileIdentity(&a, &other), "another file differs");
  FILE* s = VQOpenStream("\\id.txt", "r");
  // Opening the file for reading changes none of the fields compared, so the path and the stream
  // must agree.
  Expect(s != nullptr && VQGetStreamIdentity(s, &stream) == TRUE && VQSameFileIdentity(&a, &stream),
         "a stream's identity is its file's");
  if (s != nullptr) std::fclose(s);
  f = VQOpenStream("\\id.txt", "a");
  if (f != nullptr) {
    std::fputs("two", f);
    std::fclose(f);
  }
  // The size goes from 3 to 6, so the identities differ even if the file system kept the same
  // stamps.
  Expect(VQGetFileIdentity("\\id.txt", &b) == TRUE && !VQSameFileIdentity(&a, &b), "a write gives another identity");
  // Holds while less than three seconds have passed since the write above.
  Expect(!VQFileIdentitySettled(&b), "a file changed just now is not settled");
  // Shifting the stamps in a copy saves a real wait. Both have to move, because the later of the
  // two decides.
  VQFileIdentity old = b;
  old.changeSeconds -= 10;
  old.modifySeconds -= 10;
  Expect(VQFileIdentitySettled(&old) == TRUE, "times ten seconds back are settled");
  SetLastError(0);
  Expect(VQGetFileIdentity("\\folder", &b) == FALSE && GetLastError() == ERROR_ACCESS_DENIED, "a folder is refused");
  Expect(VQGetFileIdentity("\\missing.txt", &b) == FALSE && GetLastError() == ERROR_FILE_NOT_FOUND, "a missing file");
  Expect(VQGetFileIdentity("\\no-such-folder\\x", &b) == FALSE && GetLastError() == ERROR_PATH_NOT_FOUND,
         "a missing folder");
}

// volatile makes the compiler read these at run time; otherwise it could see the zero divisor or
// null pointer and drop the fault that the guard is meant to catch.
volatile int g_zero = 0;
// Both the pointer and what it points to are volatile, so neither the load of the pointer nor the
// read through it can be left out.
volatile int* volatile g_null = nullptr;
volatile int g_sink = 0;

void Fine(void* context) { *static_cast<int*>(context) = 1; }
void BadRead(void*) { g_sink = *g_null; }
void DivideByZero(void*) { g_sink = 7 / g_zero; }
// Runs as a guarded routine and guards another inside it. It stores 2 only if the inner call
// reported the access violation and control came back here; an outer guard catching the fault
// would leave the caller's value at 0.
void Nested(void* context) {
  DWORD code = 0;
  const BOOL inner = VQRunGuarded(BadRead, nullptr, &code, nullptr);
  *static_cast<int*>(context) = inner == FALSE && code == EXCEPTION_ACCESS_VIOLATION ? 2 : -1;
}

void CheckGuard() {
  struct Case {
    const char* name;
    VQGUARDED_ROUTINE routine;
    BOOL returned;
    DWORD code;
  };
  const Case cases[] = {
      {"a routine that returns", Fine, TRUE, 0},
      {"an invalid read", BadRead, FALSE, EXCEPTION_ACCESS_VIOLATION},
      {"an integer divide by zero", DivideByZero, FALSE, EXCEPTION_INT_DIVIDE_BY_ZERO},
      {"a null routine", nullptr, FALSE, EXCEPTION_ACCESS_VIOLATION},
  };
  for (const Case& c : cases) {
    int context = 0;
    DWORD code = 0;
    void* address = reinterpret_cast<void*>(1);
    const BOOL returned = VQRunGuarded(c.routine, &context, &code, &address);
    // The code is compared only after a fault, because VQRunGuarded leaves it alone when the
    // routine returns.
    Expect(returned == c.returned && (returned || code == c.code),
           std::string("guard: ") + c.name + " (code " + std::to_string(code) + ")");
    // The null routine is left out: nothing was executed, and the guard reports a null address for
    // it.
    if (!returned && c.routine != nullptr) Expect(address != nullptr, std::string("guard: ") + c.name + " has an address");
  }
  int nested = 0;
  Expect(VQRunGuarded(Nested, &nested, nullptr, nullptr) == TRUE && nested == 2,
         "guard: an inner guard takes the fault, the outer routine goes on");
  Expect(VQSetAlignmentTrap(TRUE) == FALSE, "no alignment trap for user code on Windows");
}

}  // namespace

int main() {
  char folder[MAX_PATH];
  const DWORD got = GetTempPathA(sizeof folder, folder);
  // GetTempPathA returns 0 on failure and the size it needs when the buffer is too small. Exit
  // code 2 keeps this apart from failed checks.
  if (got == 0 || got >= sizeof folder) return 2;
  // The temporary path ends in a backslash, so the name follows directly. The process id gives
  // runs at the same time separate folders.
  std::string root = std::string(folder) + "vq-extensions-" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(root.c_str(), nullptr);
  // Has to come before the first device path is used: DeviceRoot reads the variable with getenv,
  // and without it the checks would write under the user's profile.
  _putenv_s("VQ_ROOT", root.c_str());

  CheckMapping(root);
  CheckModes();
  // Leaves bytes.txt and the folder behind for CheckIdentity, so these two must keep their order.
  CheckStreams();
  CheckTruncation();
  CheckPrivateFiles();
  CheckIdentity();
  CheckGuard();

  // RemoveDirectoryA removes only empty folders, so a file made by a new check has to be added to
  // this list or the root will stay behind.
  const char* names[] = {"modes.txt", "bytes.txt", "cut.txt", "private.txt", "program.exe", "id.txt"};
  for (const char* name : names) DeleteFileA((root + "\\" + name).c_str());
  RemoveDirectoryA((root + "\\folder").c_str());
  RemoveDirectoryA(root.c_str());
  std::printf("%d passed, %d failed\n", g_passed, g_failed);
  return g_failed == 0 ? 0 : 1;
}
