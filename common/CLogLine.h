// CLogLine: the fixed 4096-byte buffer in which the log builds one line. Appending never
// overruns it: text that does not fit is cut, and EndLine makes room for the final newline, so
// a finished line holds at most 4095 characters and always ends its line.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "vq/compiler.h"

// Pictures of the stamp text of dated lines: 17/12/2019 10:52:07 whatever the locale.
inline constexpr char kLogDatePicture[] = "dd'/'MM'/'yyyy";
inline constexpr char kLogTimePicture[] = "HH':'mm':'ss";

class CLogLine {
 public:
  static constexpr int kSize = 4096;

  CLogLine() { text_[0] = '\0'; }
  CLogLine(const CLogLine&) = delete;
  CLogLine& operator=(const CLogLine&) = delete;

  void Append(const char* format, ...) VQ_PRINTF_FORMAT(2, 3) {
    va_list args;
    va_start(args, format);
    AppendV(format, args);
    va_end(args);
  }

  void AppendV(const char* format, va_list args) VQ_PRINTF_FORMAT(2, 0) {
    if (format == nullptr) return;
    int room = kSize - length_;
    if (room <= 1) {
      cut_ = true;
      return;
    }
    int written = std::vsnprintf(text_ + length_, static_cast<size_t>(room), format, args);
    if (written < 0) {
      text_[length_] = '\0';
      return;
    }
    if (written >= room) {
      cut_ = true;
      written = room - 1;
    }
    length_ += written;
  }

  // Appends "\n", dropping the last character when the buffer is full.
  void EndLine() {
    if (length_ > kSize - 2) length_ = kSize - 2;
    text_[length_++] = '\n';
    text_[length_] = '\0';
  }

  bool Cut() const { return cut_; }
  int Length() const { return length_; }
  const char* Text() const { return text_; }

 private:
  char text_[kSize];
  int length_ = 0;
  bool cut_ = false;
};
