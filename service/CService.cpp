#include "CService.h"
#include "vq/devpath.h"

namespace {

// Creates and deletes "<path>\Test.txt"; true when the folder took the file.
bool ProbeFolder(const CStr& path) {
  CStr probe(path);
  probe.Append("\\Test.txt");
  FILE* file = VQOpenStream(probe.Narrow(), "w+");
  if (file == nullptr) return false;
  fclose(file);
  DeleteFileW(probe.Wide());
  return true;
}

}  // namespace

CService::CService(const char* logBaseName, const char* banner, const char* settingsPath,
                   HANDLE event, bool keepOpen)
    : mainLog_(logBaseName, banner, 1, kMainLogSize, kMainLogGenerations, true, true),
      watchdog_(this),
      alarmLog_("\\NDFlash\\LOG\\VQAlarms", banner, 0, kAlarmLogSize, kAlarmLogGenerations, true,
                true),
      settings_(settingsPath, keepOpen),
      event_(event) {
  if (event_ == nullptr || event_ == INVALID_HANDLE_VALUE) {
    event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    ownsEvent_ = event_ != nullptr;
  }
  ReadSettings();
}

CService::~CService() {
  if (ownsEvent_) CloseHandle(event_);
}

void CService::ReadSettings() {
  settings_.SetSection("Log");
  CStr path;
  settings_.ReadString("Path", path);
  path.TrimLeft();
  path.TrimRight();

  int32_t level = settings_.ReadInt("Level");
  if (level < 1 || level > 5) level = 1;
  mainLog_.level = static_cast<uint8_t>(level);

  if (path.Length() > 0) {
    // A folder that takes the probe within the first ten tries receives the log; one that
    // only becomes writable later is still probed to the hundredth try, but the log stays.
    constexpr int kTries = 100;
    constexpr int kTriesToMove = 10;
    int succeededAt = 0;
    for (int attempt = 1; attempt <= kTries; ++attempt) {
      if (ProbeFolder(path)) {
        succeededAt = attempt;
        break;
      }
      Sleep(100);
    }
    if (succeededAt >= 1 && succeededAt <= kTriesToMove) {
      mainLog_.SetPath(path, kMovedLogSize, kMovedLogGenerations);
    }
  }

  mainLog_.screenOutput = settings_.ReadBool("Screen");
  mainLog_.SetFileOutput(settings_.KeyExists("File") ? settings_.ReadBool("File") : true);
  mainLog_.stackTrace = settings_.ReadBool("StackTrace");
  mainLog_.socketOutput = false;
}
