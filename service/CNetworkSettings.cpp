#include "CNetworkSettings.h"

#include "VQSetTCPIP.h"

CNetworkSettings::~CNetworkSettings() { Release(); }

void CNetworkSettings::Release() {
  for (BSTR& text : texts_) {
    SysFreeString(text);
    text = nullptr;
  }
  dhcp = 0;
}

bool CNetworkSettings::Load() {
  Release();
  for (BSTR& text : texts_) text = SysAllocStringLen(nullptr, kTextSize);
  dhcp = 0;
  if (GetIPConfig(&texts_[kIp], &texts_[kSubnetMask], &texts_[kTftp], &dhcp, &texts_[kDns],
                  &texts_[kSixth]) == 0) {
    return false;
  }
  return GetBoardName(&texts_[kBoardName]) > 0;
}

bool CNetworkSettings::Store() {
  if (SetIPConfig(texts_[kIp], texts_[kSubnetMask], texts_[kTftp], static_cast<int32_t>(dhcp),
                  texts_[kDns]) == 0) {
    return false;
  }
  return SetBoardName(texts_[kBoardName]) > 0;
}

const WCHAR* CNetworkSettings::Get(Text which) const {
  static const WCHAR kEmpty[] = {0};
  if (which < 0 || which >= kTextCount || texts_[which] == nullptr) return kEmpty;
  return texts_[which];
}

bool CNetworkSettings::Set(Text which, const WCHAR* value) {
  if (which < 0 || which >= kTextCount) return false;
  UINT length = 0;
  while (value != nullptr && length < kTextSize && value[length] != 0) ++length;
  // A new string of the value's own length: the library may have handed back a shorter string
  // than the 260 characters first allocated, so the old one is never written into.
  BSTR copy = SysAllocStringLen(value, length);
  if (copy == nullptr) return false;
  SysFreeString(texts_[which]);
  texts_[which] = copy;
  return true;
}
