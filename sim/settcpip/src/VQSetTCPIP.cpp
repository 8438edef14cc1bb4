// The four entry points. Each numbers its call, fails on purpose when a test fault says so,
// and otherwise reads (and for Set, rewrites) \VQBoard\network.ini. The Set functions check
// their values before they touch any file, so a refused value leaves the device root as it was.
#include "VQSetTCPIP.h"

#include "BstrText.h"
#include "FaultPlan.h"
#include "NetworkFile.h"
#include "NetworkValidation.h"

using namespace vqsettcpip;

namespace {

bool Faulted(Call call, uint32_t n, const CNetworkFile& file) {
  return FaultMatches(file.Fault(call), n) || FaultMatches(EnvironmentFault(call), n);
}

// An address that must be given, or (optional) may be left empty.
bool AcceptAddress(const std::string& text, bool optional) {
  return (optional && text.empty()) || IsDottedAddress(text);
}

bool AcceptMask(const std::string& text, bool optional) { return (optional && text.empty()) || IsSubnetMask(text); }

}  // namespace

int32_t GetIPConfig(BSTR* ip, BSTR* subnetMask, BSTR* tftp, int16_t* dhcp, BSTR* dns, BSTR* sixth) {
  uint32_t n = NumberCall(Call::GetIPConfig);
  CNetworkFile file;
  bool loaded = file.Load();
  if (Faulted(Call::GetIPConfig, n, file) || !loaded) return 0;
  if (ip == nullptr || subnetMask == nullptr || tftp == nullptr || dhcp == nullptr || dns == nullptr ||
      sixth == nullptr) {
    return 0;
  }
  NetworkSettings s = file.Settings();
  CBstrFill fills[5];
  if (!fills[0].Prepare(ip, s.ip) || !fills[1].Prepare(subnetMask, s.subnetMask) || !fills[2].Prepare(tftp, s.tftp) ||
      !fills[3].Prepare(dns, s.dns) || !fills[4].Prepare(sixth, s.sixth)) {
    return 0;
  }
  for (CBstrFill& fill : fills) fill.Commit();
  *dhcp = s.dhcp ? 1 : 0;
  return 1;
}

int32_t GetBoardName(BSTR* boardName) {
  uint32_t n = NumberCall(Call::GetBoardName);
  CNetworkFile file;
  bool loaded = file.Load();
  if (Faulted(Call::GetBoardName, n, file) || !loaded || boardName == nullptr) return 0;
  CBstrFill fill;
  if (!fill.Prepare(boardName, file.Settings().boardName)) return 0;
  fill.Commit();
  return 1;
}

int32_t SetIPConfig(BSTR ip, BSTR subnetMask, BSTR tftp, int32_t dhcp, BSTR dns) {
  uint32_t n = NumberCall(Call::SetIPConfig);
  std::string newIp, newMask, newTftp, newDns;
  if (!ReadBstr(ip, newIp) || !ReadBstr(subnetMask, newMask) || !ReadBstr(tftp, newTftp) || !ReadBstr(dns, newDns)) {
    return 0;
  }
  // With DHCP on, the server hands out the address and mask, so they may be left empty.
  bool dhcpOn = dhcp != 0;
  if (!AcceptAddress(newIp, dhcpOn) || !AcceptMask(newMask, dhcpOn) || !AcceptAddress(newTftp, true) ||
      !AcceptAddress(newDns, true)) {
    return 0;
  }
  CNetworkLock lock;
  CNetworkFile file;
  bool loaded = lock.Locked() && file.Load();
  if (Faulted(Call::SetIPConfig, n, file) || !loaded) return 0;
  NetworkSettings s = file.Settings();
  s.ip = newIp;
  s.subnetMask = newMask;
  s.tftp = newTftp;
  s.dhcp = dhcpOn;
  s.dns = newDns;
  return file.Save(s) ? 1 : 0;
}

int32_t SetBoardName(BSTR boardName) {
  uint32_t n = NumberCall(Call::SetBoardName);
  std::string name;
  if (!ReadBstr(boardName, name) || !IsBoardName(name)) return 0;
  CNetworkLock lock;
  CNetworkFile file;
  bool loaded = lock.Locked() && file.Load();
  if (Faulted(Call::SetBoardName, n, file) || !loaded) return 0;
  NetworkSettings s = file.Settings();
  s.boardName = name;
  return file.Save(s) ? 1 : 0;
}
