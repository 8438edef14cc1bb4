// Ports, their tank gauges and the ZigBee radio devices: the export blocks that write
// [PortNN], [TankGaugeNN] and [ZigBeeNN], and the importers of ports and ZigBee devices.
// Both blocks also run for VERSION, whose file carries the devices' firmware versions.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

#include <windows.h>

#include "CIniFile.h"
#include "CStr.h"
#include "Extract.h"
#include "ImportSink.h"
#include "SectionKeys.h"
#include "VQClient.h"

namespace {

// Bits 11 to 26 of the mask are the 2.4 GHz channels 11 to 26: " 11,15,20", or "" when none
// of them is set.
CStr ChannelList(int32_t channels) {
  CStr list("");
  // The tests below work on an unsigned copy, so a negative channels value is treated as a plain
  // bit pattern.
  const uint32_t mask = static_cast<uint32_t>(channels);
  bool first = true;
  for (int bit = 11; bit <= 26; ++bit) {
    if (((mask >> bit) & 1u) == 0) continue;
    CStr item;
    // The first item brings a space and the later ones a comma, so the text always starts with a
    // space unless it is empty. The mask 0x00108800 has bits 11, 15 and 20 set; the loop appends "
    // 11", ",15" and ",20".
    item.Format("%c%d", first ? ' ' : ',', bit);
    list.Append(item);
    first = false;
  }
  return list;
}

// The device's firmware version, the third text of its details, into the section of the
// device. A failure is reported and leaves the key out; the export goes on.
void WriteFirmwareVersion(CRun& run, CIniFile& ini, const char* section, int32_t portId,
                          int32_t zigBeeId) {
  // The call fills three texts at once; hardware and boot are received for its sake and are not
  // written to the file.
  CBstr hardware, boot, firmware;
  int32_t result = GetDeviceDetails(portId, zigBeeId, hardware.Out(), boot.Out(), firmware.Out());
  // Returning before the section is chosen means that a failed call opens no second [PortNN] after
  // a tank gauge.
  if (!run.CheckResult("GetDeviceDetails failed.", result)) return;
  // The caller may have moved on to [TankGaugeNN] by now. Without this choice the key would land
  // in the tank gauge's section.
  run.SelectSection(ini, section);
  PutText(run, ini, "FirmwareVersion", firmware.Get());
}

// One port: [PortNN], for PAM a [TankGaugeNN] of ports above 4, then the firmware version,
// which after a tank gauge opens a second [PortNN].
int ExportPort(CRun& run, CIniFile& ini, bool pam, int32_t ordinal) {
  int32_t portId = -1;
  // The ordinal serves just to find the identifier. The later calls and the section names use
  // portId, which need not equal the ordinal or the port's Number.
  if (!run.CheckResult("GetPortByOrdinal failed.", GetPortByOrdinal(ordinal, &portId))) return -1;

  int32_t number = 0;
  CBstr name, serialNo;
  int32_t protocolId = -1;
  int16_t deviceType = 0;
  int32_t result =
      GetPortProperties(portId, &number, name.Out(), &protocolId, &deviceType, serialNo.Out());
  if (!run.CheckResult("GetPortProperties failed.", result)) return -1;

  uint64_t panId = 0;
  int32_t channels = 0;
  uint64_t keyA = 0;
  uint64_t keyB = 0;
  // The network settings are read before the section is chosen. If this call or the one above
  // fails, the port leaves no half-filled section behind.
  result = GetZB2GConfig(portId, &panId, &channels, &keyA, &keyB);
  if (!run.CheckResult("GetZB2GConfig failed.", result)) return -1;

  char section[CIniFile::kHeaderSize];
  // Two digits are a minimum: identifier 3 gives "Port03" and 120 gives "Port120". The name is
  // kept in a local buffer because the firmware version needs it again after the tank gauge has
  // replaced the current section.
  snprintf(section, sizeof section, "Port%02d", static_cast<int>(portId));
  run.SelectSection(ini, section);
  PutInt(ini, "Number", number);
  PutText(run, ini, "Name", name.Get());
  PutText(run, ini, "SerialNo", serialNo.Get());
  PutInt(ini, "ProtocolID", protocolId);
  PutInt(ini, "DeviceType", deviceType);
  PutValue(ini, "PanID", "0x%04X", static_cast<unsigned>(static_cast<uint32_t>(panId)));
  CStr list = ChannelList(channels);
  ini.AppendString("Channels", list);
  // Sixteen digits with leading zeros keep the width the same for small values: 0x1F is written as
  // 0x000000000000001F.
  PutValue(ini, "KeyA", "0x%016" PRIX64, keyA);
  PutValue(ini, "KeyB", "0x%016" PRIX64, keyB);

  // Both conditions must hold: with pam set, port 4 gets no tank gauge section and port 5 gets
  // [TankGauge05]. Its Port key holds the port's name, not the identifier.
  if (portId > 4 && pam) {
    run.SelectSection(ini, "TankGauge%02d", static_cast<int>(portId));
    PutText(run, ini, "Port", name.Get());
    PutInt(ini, "Protocol", protocolId);
  }

  // The -1 stands in the place of a ZigBee identifier, as the question is about the port itself. A
  // failure in there does not change the result, so the port still counts as exported.
  WriteFirmwareVersion(run, ini, section, portId, -1);
  return 0;
}

// Writes one [ZigBeeNN], named after the server's identifier and not after the ordinal or Number.
// The properties are read before the section is chosen, so a failed read returns -1 without
// leaving a partial section.
int ExportZigBee(CRun& run, CIniFile& ini, int32_t ordinal) {
  int32_t zigBeeId = -1;
  if (!run.CheckResult("GetZigBeeByOrdinal failed.", GetZigBeeByOrdinal(ordinal, &zigBeeId))) {
    return -1;
  }

  int32_t number = 0;
  CBstr name, serialNumber, nodeIdentifier;
  int16_t deviceType = 0;
  int32_t portId = -1;
  int32_t result = GetZigBeeProperties(zigBeeId, &number, name.Out(), &deviceType,
                                       serialNumber.Out(), nodeIdentifier.Out(), &portId);
  if (!run.CheckResult("GetZigBeeProperties failed.", result)) return -1;

  char section[CIniFile::kHeaderSize];
  snprintf(section, sizeof section, "ZigBee%02d", static_cast<int>(zigBeeId));
  run.SelectSection(ini, section);
  PutInt(ini, "Number", number);
  PutText(run, ini, "Name", name.Get());
  PutInt(ini, "DeviceType", deviceType);
  PutText(run, ini, "SerialNumber", serialNumber.Get());
  PutText(run, ini, "NodeIdentifier", nodeIdentifier.Get());
  PutInt(ini, "PortID", portId);

  // Here the port comes from the device's own properties, so the call names both the port and the
  // device on it.
  WriteFirmwareVersion(run, ini, section, portId, zigBeeId);
  return 0;
}

}  // namespace

// Unlike ExportPumps, this has no early return for a version-only run, because the firmware
// versions are written along with the ports. A failed count ends the export before the first port.
int ExportPorts(CRun& run, CIniFile& ini, bool pam) {
  int32_t count = 0;
  if (!run.CheckResult("GetPortsCount failed.", GetPortsCount(&count))) return -1;
  return ExportObjects(count, "ports", Summary::kAlways,
                       [&run, &ini, pam](int32_t ordinal) {
                         return ExportPort(run, ini, pam, ordinal);
                       });
}

// Follows the same path as ExportPorts, and likewise runs in full for VERSION.
int ExportZigBees(CRun& run, CIniFile& ini) {
  int32_t count = 0;
  if (!run.CheckResult("GetZigBeeCount failed.", GetZigBeeCount(&count))) return -1;
  return ExportObjects(count, "ZigBee devices", Summary::kWhenAny,
                       [&run, &ini](int32_t ordinal) { return ExportZigBee(run, ini, ordinal); });
}

namespace {

// One port on its way back to the server. Describe lists the values to be sent and Read those the
// server holds; both go through Values, so the two lists have the same keys in the same order.
struct PortRecord : CRecordCall {
  // The identifier from the section name, which addresses the port in both calls; number is a
  // property of the port and is sent as a value.
  int32_t n = 0;
  int32_t number = 0;
  CBstr name, serialNo;
  int16_t protocolId = 0;
  int16_t deviceType = 0;

  std::string Identity() const override { return "port " + std::to_string(n); }
  std::string Label() const override { return "[" + SectionName("Port%02d", n) + "]"; }
  void Describe(CFields& f) const override {
    Values(f, number, name.Get(), serialNo.Get(), protocolId, deviceType);
  }
  // The protocol is 16 bits wide in the record and 32 bits in the read call. The wider parameter
  // takes either without loss.
  static void Values(CFields& f, int32_t number, BSTR name, BSTR serialNo, int32_t protocolId,
                     int32_t deviceType) {
    f.Int("Number", number);
    f.Text("Name", name);
    f.Text("SerialNo", serialNo);
    f.Short("ProtocolID", protocolId);
    f.Short("DeviceType", deviceType);
  }
  // The call wants the serial number last, while the file has it third. The order here must follow
  // the call, not Values.
  int32_t Send() const override {
    return SetPortProperties(n, number, name.Get(), protocolId, deviceType, serialNo.Get());
  }
  const char* SendFailed() const override { return "SetPortProperties failed"; }
  // The held fields are filled after a successful call. On failure the library's code goes back
  // unchanged and the list stays as it was passed in.
  int32_t Read(CFields& held) const override {
    int32_t heldNumber = 0;
    CBstr heldName, heldSerialNo;
    int32_t heldProtocolId = -1;
    int16_t heldDeviceType = 0;
    int32_t result = GetPortProperties(n, &heldNumber, heldName.Out(), &heldProtocolId,
                                       &heldDeviceType, heldSerialNo.Out());
    if (result != VQ_OK) return result;
    Values(held, heldNumber, heldName.Get(), heldSerialNo.Get(), heldProtocolId, heldDeviceType);
    return VQ_OK;
  }
  const char* ReadFailed() const override { return "GetPortProperties failed."; }
};

// The ZigBee counterpart of PortRecord, with the same split: Values is shared by Describe and
// Read, so a field added there shows up on both sides.
struct ZigBeeRecord : CRecordCall {
  int32_t n = 0;
  int32_t number = 0;
  CBstr name, serialNumber, nodeIdentifier;
  int16_t deviceType = 0;
  int32_t portId = 0;

  std::string Identity() const override { return "zigbee " + std::to_string(n); }
  std::string Label() const override { return "[" + SectionName("ZigBee%02d", n) + "]"; }
  void Describe(CFields& f) const override {
    Values(f, number, name.Get(), deviceType, serialNumber.Get(), nodeIdentifier.Get(),
                   portId);
  }
  // The keys and their order are those ExportZigBee writes. A renamed key must be changed there,
  // here and in ImportZigBee together.
  static void Values(CFields& f, int32_t number, BSTR name, int16_t deviceType,
                             BSTR serialNumber, BSTR nodeIdentifier, int32_t portId) {
    f.Int("Number", number);
    f.Text("Name", name);
    f.Short("DeviceType", deviceType);
    f.Text("SerialNumber", serialNumber);
    f.Text("NodeIdentifier", nodeIdentifier);
    f.Int("PortID", portId);
  }
  int32_t Send() const override {
    return SetZigBeeProperties(n, number, name.Get(), deviceType, serialNumber.Get(),
                               nodeIdentifier.Get(), portId);
  }
  const char* SendFailed() const override { return "SetZigBeeProperties failed."; }
  int32_t Read(CFields& held) const override {
    int32_t heldNumber = 0;
    CBstr heldName, heldSerialNumber, heldNodeIdentifier;
    int16_t heldDeviceType = 0;
    int32_t heldPortId = -1;
    int32_t result = GetZigBeeProperties(n, &heldNumber, heldName.Out(), &heldDeviceType,
                                         heldSerialNumber.Out(), heldNodeIdentifier.Out(),
                                         &heldPortId);
    if (result != VQ_OK) return result;
    Values(held, heldNumber, heldName.Get(), heldDeviceType, heldSerialNumber.Get(),
                   heldNodeIdentifier.Get(), heldPortId);
    return VQ_OK;
  }
  const char* ReadFailed() const override { return "GetZigBeeProperties failed."; }
};

}  // namespace

// The identifier in the section name goes back to the server as the port's identifier;
// Number travels as an ordinary field. Network settings and firmware are never written back.
bool ImportPort(CRun& run, CIniFile& ini, CImportSink& sink, int32_t n) {
  run.SelectSection(ini, "Port%02d", static_cast<int>(n));
  PortRecord port;
  port.n = n;
  port.number = ini.ReadInt("Number");
  // A Number of 0 or less ends the import of this section before anything is sent; 1 is the lowest
  // that goes on. The sink records the reason and supplies the return value.
  if (port.number < 1) return sink.Skipped(run.Section(), kNoNumber);

  *port.name.Out() = ReadBstr(ini, "Name");
  *port.serialNo.Out() = ReadBstr(ini, "SerialNo");
  port.protocolId = ReadShort(ini, "ProtocolID");
  port.deviceType = ReadShort(ini, "DeviceType");
  return sink.Write(port);
}

bool ImportZigBee(CRun& run, CIniFile& ini, CImportSink& sink, int32_t n) {
  run.SelectSection(ini, "ZigBee%02d", static_cast<int>(n));
  ZigBeeRecord device;
  device.n = n;
  device.number = ini.ReadInt("Number");
  if (device.number < 1) return sink.Skipped(run.Section(), kNoNumber);

  *device.name.Out() = ReadBstr(ini, "Name");
  device.deviceType = ReadShort(ini, "DeviceType");
  *device.serialNumber.Out() = ReadBstr(ini, "SerialNumber");
  *device.nodeIdentifier.Out() = ReadBstr(ini, "NodeIdentifier");
  // The port is sent just as the file names it. This function does not import that port, whereas
  // ImportHose brings in the tank it refers to.
  device.portId = ini.ReadInt("PortID");
  return sink.Write(device);
}
