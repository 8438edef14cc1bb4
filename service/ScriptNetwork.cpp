// The script's network commands: set and get work on the loaded record, save writes it.
#include "CSetupScript.h"

#include "CStr.h"

namespace {

// One row for each name that set and get accept, tying it to its field in the settings and to the
// formats that report it.
struct Parameter {
  const char* name;
  CNetworkSettings::Text text;  // kTextCount: the DHCP flag
  const WCHAR* setLine;         // wide; DHCP's is narrow and written apart
  const WCHAR* getLine;
};

constexpr Parameter kParameters[] = {
    {"BoardName", CNetworkSettings::kBoardName, TEXT("Setting network name[%s]"), TEXT("Network name        [%s]")},
    {"DHCP", CNetworkSettings::kTextCount, nullptr, TEXT("DHCP                [%s]")},
    {"IP", CNetworkSettings::kIp, TEXT("Setting IP Address  [%s]"), TEXT("IP address          [%s]")},
    {"SUBNETMASK", CNetworkSettings::kSubnetMask, TEXT("Setting SubNet mask [%s]"), TEXT("SubNet mask         [%s]")},
    {"DNS", CNetworkSettings::kDns, TEXT("Setting DNS         [%s]"), TEXT("DNS                 [%s]")},
    {"TFTP", CNetworkSettings::kTftp, TEXT("Setting TFTP Address[%s]"), TEXT("TFTP address        [%s]")},
};

// Ignores case, so "dhcp" finds the DHCP row. An unknown name gives null, which Set and Get test
// before they use the row.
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
  // The value is required before the name is looked up, so an unknown name without a value reports
  // "set parameter invalid!!", not "unknown set!!".
  if (!NextToken(cursor, value)) {
    reporter_.ReportLine(false, "set parameter invalid!!");
    return;
  }
  const Parameter* parameter = FindParameter(name);
  if (parameter == nullptr) {
    reporter_.ReportLine(false, "unknown set!!");
    return;
  }
  // DHCP must leave here: its row has no setLine and its kTextCount marks a flag, not a text to
  // store.
  if (parameter->text == CNetworkSettings::kTextCount) {
    // Only "yes" in any case turns the flag on; every other word, "1" and "true" included, stores
    // 0.
    settings_.dhcp = NarrowCompareNoCase(value, "yes") == 0 ? 1 : 0;
    reporter_.ReportLine(true, "Setting DHCP        [%s]", value);
    return;
  }
  WideText wide;
  Widen(value, wide);
  settings_.Set(parameter->text, wide);
  // The text is read back from the settings, so the report shows what they now hold.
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
  // The flag is turned into a word, so DHCP shares the one wide report line with the texts.
  const WCHAR* shown = parameter->text == CNetworkSettings::kTextCount
                           ? (settings_.dhcp != 0 ? TEXT("Yes") : TEXT("No"))
                           : settings_.Get(parameter->text);
  reporter_.ReportLineW(true, parameter->getLine, shown);
}

void CSetupScript::Save(const char* cursor) {
  // A word must follow save, but its content is not looked at.
  Word any;
  if (!NextToken(cursor, any)) {
    reporter_.ReportLine(false, "save parameter invalid!!");
    return;
  }
  // The first successful store ends the command; the failure line is reached only after kSaveTries
  // failed attempts.
  for (int i = 0; i < kSaveTries; ++i) {
    if (settings_.Store()) {
      reporter_.ReportLine(true, "IP Address updated successfully.");
      return;
    }
  }
  reporter_.ReportLine(true, "IP Address updated  failed !!");
}
