// The board's own settings, "\VQBoard\board.ini" (optional; vqboard reads it once at start):
//
//   [Board]
//   StartLimitBurst=5          ; restarts allowed within the interval (0..1000; 0: the first
//                              ; part that ends by itself ends the board)
//   StartLimitIntervalSec=60   ; the interval in seconds (1..86400)
//
// Past the limit vqboard ends every part and exits 1, as systemd stops restarting a unit past
// its StartLimitBurst within StartLimitIntervalSec.
#pragma once

#include <string>

struct BoardSettings {
  int restartBurst = 5;
  int restartIntervalSec = 60;
};

// Reads the file at a device path into settings (defaults for what it does not set). False
// with why when it exists but cannot be read, or holds a value out of range.
bool ReadBoardSettings(const char* path, BoardSettings& settings, std::string& why);
