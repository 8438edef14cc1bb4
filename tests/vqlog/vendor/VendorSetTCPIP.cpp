// Another maker's network settings library with the four calls of VQSetTCPIP.h. It checks
// each value's length with its own CStr before it takes it, and writes what it took to
// \VQBoard\vendor-network.txt under the device root, one "Name=value" line each, so that a
// test sees both that it was called and that its checks passed.
#include <cstdio>

#include "VQSetTCPIP.h"
#include "VendorString.h"
#include "vq/devpath.h"

namespace {

constexpr const char* kRecordPath = "\\VQBoard\\vendor-network.txt";

CStr Text(BSTR value) { return CStr(value, SysStringLen(value)); }

// A dotted IPv4 address is 7 to 15 characters; a board name at most 15.
bool LengthWithin(const CStr& text, int lowest, int highest) {
  return text.Length() >= lowest && text.Length() <= highest;
}

bool Append(const char* name, const CStr& text) {
  FILE* file = VQOpenStream(kRecordPath, "a");
  if (file == nullptr) return false;
  bool ok = fprintf(file, "%s=", name) >= 0;
  for (int16_t i = 0; ok && i < text.Length(); ++i) {
    OLECHAR c = text.At(static_cast<UINT>(i));
    ok = fputc(c < 0x80 ? static_cast<int>(c) : '?', file) != EOF;
  }
  ok = ok && fputc('\n', file) != EOF;
  return fclose(file) == 0 && ok;
}

bool Replace(BSTR* variable, const OLECHAR* text) {
  if (variable == nullptr) return false;
  BSTR copy = SysAllocString(text);
  if (copy == nullptr) return false;
  SysFreeString(*variable);
  *variable = copy;
  return true;
}

}  // namespace

int32_t GetIPConfig(BSTR* ip, BSTR* subnetMask, BSTR* tftp, int16_t* dhcp, BSTR* dns, BSTR* sixth) {
  if (dhcp == nullptr) return 0;
  *dhcp = 0;
  bool ok = Replace(ip, u"192.0.2.30") && Replace(subnetMask, u"255.255.255.0") && Replace(tftp, u"") &&
            Replace(dns, u"192.0.2.53") && Replace(sixth, u"");
  return ok ? 1 : 0;
}

int32_t GetBoardName(BSTR* boardName) { return Replace(boardName, u"VENDORBOARD") ? 1 : 0; }

int32_t SetIPConfig(BSTR ip, BSTR subnetMask, BSTR, int32_t dhcp, BSTR dns) {
  CStr address = Text(ip);
  CStr mask = Text(subnetMask);
  CStr server = Text(dns);
  if (!LengthWithin(address, 7, 15) || !LengthWithin(mask, 7, 15) || !LengthWithin(server, 7, 15)) return 0;
  bool ok = Append("IP", address) && Append("SubnetMask", mask) && Append("DNS", server) &&
            Append("DHCP", CStr(dhcp != 0 ? u"1" : u"0", 1));
  return ok ? 1 : 0;
}

int32_t SetBoardName(BSTR boardName) {
  CStr name = Text(boardName);
  if (!LengthWithin(name, 1, 15)) return 0;
  return Append("BoardName", name) ? 1 : 0;
}
