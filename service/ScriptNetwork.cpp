// The script's network commands: set and get work on the loaded record, save writes it.
#include "CSetupScript.h"

#include "CStr.h"

namespace {

struct Parameter {
  const char* name;
  CNetworkSettings::Text text;  // kTextCount: the DHCP flag
  const WCHAR* setLine;         // wide; DHCP's is narrow and written apart
  const WCHAR* getLine;
};

constexpr Parameter kParameters[] = {
    {"BoardName", CNetworkSettings::kBoardName, u"Setting network name[%s]", u"Network name        [%s]"},
    {"DHCP", CNetworkSettings::kTextCount, nullptr, u"DHCP                [%s]"},
    {"IP", CNetworkSettings::kIp, u"Setting IP Address  [%s]", u"IP address          [%s]"},
    {"SUBNETMASK", CNetworkSettings::kSubnetMask, u"Setting SubNet mask [%s]", u"SubNet mask         [%s]"},
    {"DNS", CNetworkSettings::kDns, u"Setting DNS         [%s]", u"DNS                 [%s]"},
    {"TFTP", CNetworkSettings::kTftp, u"Setting TFTP Address[%s]", u"TFTP address        [%s]"},
};

const Parameter* FindParameter(const char* name) {
  for (const Parameter& parameter : kParameters) {
    if (NarrowCompareNoCase(name, parameter.name) == 0) return &parameter;
  }
  return nullptr;
}

}  // namespace

void CSetupScript::Set(const char* cursor) {
  Word name, value;
  if (!NextToken(cursor, name)) {
    reporter_.ReportLine(false, "invalid set!!");
    return;
  }
  if (!NextToken(cursor, value)) {
    reporter_.ReportLine(false, "set parameter invalid!!");
    return;
  }
  const Parameter* parameter = FindParameter(name);
  if (parameter == nullptr) {
    reporter_.ReportLine(false, "unknown set!!");
    return;
  }
  if (parameter->text == CNetworkSettings::kTextCount) {
    settings_.dhcp = NarrowCompareNoCase(value, "yes") == 0 ? 1 : 0;
    reporter_.ReportLine(true, "Setting DHCP        [%s]", value);
    return;
  }
  WideText wide;
  Widen(value, wide);
  settings_.Set(parameter->text, wide);
  reporter_.ReportLineW(true, parameter->setLine, settings_.Get(parameter->text));
}

void CSetupScript::Get(const char* cursor) {
  Word name;
  if (!NextToken(cursor, name)) {
    reporter_.ReportLine(false, "invalid get!!");
    return;
  }
  const Parameter* parameter = FindParameter(name);
  if (parameter == nullptr) {
    reporter_.ReportLine(false, "unknown get!!");
    return;
  }
  const WCHAR* shown = parameter->text == CNetworkSettings::kTextCount
                           ? (settings_.dhcp != 0 ? u"Yes" : u"No")
                           : settings_.Get(parameter->text);
  reporter_.ReportLineW(true, parameter->getLine, shown);
}

void CSetupScript::Save(const char* cursor) {
  Word any;
  if (!NextToken(cursor, any)) {
    reporter_.ReportLine(false, "save parameter invalid!!");
    return;
  }
  for (int i = 0; i < kSaveTries; ++i) {
    if (settings_.Store()) {
      reporter_.ReportLine(true, "IP Address updated successfully.");
      return;
    }
  }
  reporter_.ReportLine(true, "IP Address updated  failed !!");
}
