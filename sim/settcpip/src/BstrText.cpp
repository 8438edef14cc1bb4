/*
 * Converts between BSTR text and narrow strings, and fills callers' strings in two steps: Prepare
 * takes all the memory, then Commit writes without failing.
 */
#include "BstrText.h"

namespace vqsettcpip {

bool ReadBstr(BSTR value, std::string& text) {
  text.clear();
  if (value == nullptr) return true;
  UINT length = SysStringLen(value);
  for (UINT i = 0; i < length && value[i] != 0; ++i) {
    if (value[i] >= 0x80) return false;
    text.push_back(static_cast<char>(value[i]));
  }
  return true;
}

// Still set only when Prepare allocated and Commit never ran; freeing null does nothing.
CBstrFill::~CBstrFill() { SysFreeString(replacement_); }

bool CBstrFill::Prepare(BSTR* variable, const std::string& text) {
  variable_ = variable;
  text_ = text;
  if (*variable != nullptr && SysStringLen(*variable) >= text.size()) return true;
  replacement_ = SysAllocStringLen(nullptr, static_cast<UINT>(text.size()));
  return replacement_ != nullptr;
}

void CBstrFill::Commit() {
  if (variable_ == nullptr) return;
  BSTR target = replacement_ != nullptr ? replacement_ : *variable_;
  UINT length = SysStringLen(target);
  // Runs over the whole length, so the text is followed by zeros up to the end of a longer buffer.
  for (UINT i = 0; i < length; ++i) {
    target[i] = i < text_.size() ? static_cast<WCHAR>(static_cast<unsigned char>(text_[i])) : 0;
  }
  if (replacement_ != nullptr) {
    SysFreeString(*variable_);
    *variable_ = replacement_;
    replacement_ = nullptr;
  }
  variable_ = nullptr;
}

}  // namespace vqsettcpip
