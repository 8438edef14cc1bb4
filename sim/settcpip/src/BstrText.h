// Moving text between the caller's OLE Automation strings and the library's narrow settings.
#pragma once

#include <string>

#include "vq/oleauto.h"

namespace vqsettcpip {

// The text of an incoming string: its characters up to the first 0 (callers often write a
// shorter text into a longer buffer) and never beyond its length. False when a character is
// not 7-bit ASCII, which no address or host name holds. A null string is the empty text.
bool ReadBstr(BSTR value, std::string& text);

// Puts text into *variable: written in place when it fits in the string's length (the rest
// zero-filled, the length left as it is, so the caller keeps its whole buffer); otherwise a
// new string replaces the old one, which is freed. Prepare() does all the allocating, so a
// group of fills either all happens or none does.
class CBstrFill {
 public:
  CBstrFill() = default;
  CBstrFill(const CBstrFill&) = delete;
  CBstrFill& operator=(const CBstrFill&) = delete;
  ~CBstrFill();

  // False when memory for a new string cannot be had; *variable is not touched yet.
  bool Prepare(BSTR* variable, const std::string& text);
  // Writes the text; after this the fill cannot fail.
  void Commit();

 private:
  BSTR* variable_ = nullptr;
  std::string text_;
  BSTR replacement_ = nullptr;
};

}  // namespace vqsettcpip
