// CService: the base of a service object — the main log, the alarm log, the board watchdog,
// the settings file and a virtual Run that the service thread calls inside its crash guard.
//
// Owns its two logs, the watchdog, the settings file, its element lists and its event. The
// members are declared in the order the object is built; they are destroyed in reverse.
#pragma once

#include <cstdint>

#include <windows.h>

#include "CElementList.h"
#include "CIniFile.h"
#include "CLog.h"
#include "CStr.h"
#include "CWatchdog.h"

class CService {
 public:
  // Sizes of the two logs, and of the main log once it moved into the settings' Path.
  static constexpr int32_t kMainLogSize = 1024000;
  static constexpr int16_t kMainLogGenerations = 5;
  static constexpr int32_t kAlarmLogSize = 524288;
  static constexpr int16_t kAlarmLogGenerations = 3;
  static constexpr int32_t kMovedLogSize = 1450000;
  static constexpr int16_t kMovedLogGenerations = 10;

  CService(const char* logBaseName, const char* banner, const char* settingsPath, HANDLE event,
           bool keepOpen);
  CService(const CService&) = delete;
  CService& operator=(const CService&) = delete;

  // Framework slots: 1 and 2 are what the service thread calls.
  virtual void Run() = 0;
  virtual ~CService();
  virtual int Slot3() = 0;
  virtual void Slot4() {}
  virtual int Slot5() { return 0; }
  virtual void Slot6() {}
  virtual void Slot7() {}
  virtual void Slot8() {}
  virtual int Slot9() { return 0; }
  virtual int Slot10() { return 0; }
  virtual int Slot11() { return 0; }

  CLog& MainLog() { return mainLog_; }
  CLog& AlarmLog() { return alarmLog_; }
  CWatchdog& Watchdog() { return watchdog_; }
  CIniFile& Settings() { return settings_; }
  HANDLE Event() const { return event_; }

  // Applies the [Log] section of the settings file to the main log.
  void ReadSettings();

 private:
  CElementList list1_;
  CElementList list2_;
  CLog mainLog_;
  CWatchdog watchdog_;
  CLog alarmLog_;
  CIniFile settings_;
  CStr name_;
  uint8_t flag1_ = 0;
  uint8_t flag2_ = 0;
  HANDLE event_;
  int32_t counter_ = 0;
  bool ownsEvent_ = false;  // the event was made here, not handed in
};
