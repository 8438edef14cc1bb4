// Sensors and products: the export blocks that write [SensorNN] and [ProductNNN], and their
// importers. ImportProduct also serves card clients whose parent is a product.
#include <cstdint>

#include <windows.h>

#include "CIniFile.h"
#include "CStr.h"
#include "Extract.h"
#include "SectionKeys.h"
#include "VQClient.h"

namespace {

// The product calls' six further arguments, which select every product.
constexpr int32_t kGroupFilter = -1;
constexpr int32_t kEnabledFilter = -1;

int ExportSensor(CIniFile& ini, int32_t ordinal) {
  int32_t sensorId = -1;
  if (!CheckResult("GetSensorByOrdinal failed.", GetSensorByOrdinal(ordinal, &sensorId))) {
    return -1;
  }

  int32_t number = 0;
  CBstr name;
  int32_t portId = -1;
  int16_t type = 0, address = 0, sensorNo = 0;
  int32_t slotZigBeeId = -1;
  int32_t sensorSerialNo = 0;
  int32_t result = GetSensorPropertiesEx(sensorId, &number, name.Out(), &portId, &type, &address,
                                         &sensorNo, &slotZigBeeId, &sensorSerialNo);
  if (!CheckResult("GetSensorProperties failed.", result)) return -1;

  SelectSection(ini, "Sensor%02d", static_cast<int>(sensorId));
  PutInt(ini, "Number", number);
  PutText(ini, "Name", name.Get());
  PutInt(ini, "PortID", portId);
  PutInt(ini, "Type", type);
  PutInt(ini, "Address", address);
  PutInt(ini, "SensorNo", sensorNo);
  PutInt(ini, "SlotZigBeeID", slotZigBeeId);
  PutInt(ini, "SensorSerialNo", sensorSerialNo);
  return 0;
}

int ExportProduct(CIniFile& ini, int32_t ordinal) {
  int32_t productId = -1;
  int32_t result =
      GetProductByOrdinal(ordinal, &productId, kGroupFilter, 0, 0, 0, 0, kEnabledFilter);
  if (!CheckResult("GetProductByOrdinal failed.", result)) return -1;

  int32_t number = 0;
  CBstr name, tag, shortName, barcode;
  int16_t enabled = 0;
  double price1 = 0.0, price2 = 0.0;
  int32_t productGroup = 0;
  result = GetProductProperties(productId, &number, name.Out(), tag.Out(), &enabled,
                                shortName.Out(), barcode.Out(), &price1, &price2, &productGroup);
  if (!CheckResult("GetProductProperties failed.", result)) return -1;

  // QuickCode, Price3 and Price4 belong to the file's shape; the server has no such fields.
  SelectSection(ini, "Product%03d", static_cast<int>(productId));
  PutInt(ini, "Number", number);
  PutText(ini, "Name", name.Get());
  PutText(ini, "Tag", tag.Get());
  PutInt(ini, "Enabled", enabled);
  PutText(ini, "ShortName", shortName.Get());
  PutText(ini, "Barcode", barcode.Get());
  PutInt(ini, "QuickCode", 0);
  PutValue(ini, "Price1", "%.3f", price1);
  PutValue(ini, "Price2", "%.3f", price2);
  PutValue(ini, "Price3", "%.3f", 0.0);
  PutValue(ini, "Price4", "%.3f", 0.0);
  PutInt(ini, "ProductGroup", productGroup);
  return 0;
}

}  // namespace

int ExportSensors(CIniFile& ini) {
  int32_t count = 0;
  if (!CheckResult("GetSensorsCount failed.", GetSensorsCount(&count))) return -1;
  if (versionOnly) return 0;
  return ExportObjects(count, "Sensors", Summary::kWhenAny,
                       [&ini](int32_t ordinal) { return ExportSensor(ini, ordinal); });
}

int ExportProducts(CIniFile& ini) {
  int32_t count = 0;
  int32_t result = GetProductsCount(&count, kGroupFilter, 0, 0, 0, 0, kEnabledFilter);
  if (!CheckResult("GetProductsCount failed.", result)) return -1;
  if (versionOnly) return 0;
  return ExportObjects(count, "Products", Summary::kWhenAny,
                       [&ini](int32_t ordinal) { return ExportProduct(ini, ordinal); });
}

bool ImportSensor(CIniFile& ini, int32_t n) {
  SelectSection(ini, "Sensor%02d", static_cast<int>(n));
  int32_t number = ini.ReadInt("Number");
  if (number < 1) return false;

  CBstr name(ReadBstr(ini, "Name"));
  int32_t portId = ini.ReadInt("PortID");
  int16_t type = ReadShort(ini, "Type");
  int16_t address = ReadShort(ini, "Address");
  int16_t sensorNo = ReadShort(ini, "SensorNo");
  int32_t slotZigBeeId = ini.ReadInt("SlotZigBeeID");
  int32_t sensorSerialNo = ini.ReadInt("SensorSerialNo");

  int32_t result = SetSensorPropertiesEx(n, number, name.Get(), portId, type, address, sensorNo,
                                         slotZigBeeId, sensorSerialNo);
  return CheckResult("SetSensorPropertiesEx failed.", result);
}

// Remembers nothing: a product named by several card clients is written for each of them.
bool ImportProduct(CIniFile& ini, int32_t n) {
  SelectSection(ini, "Product%03d", static_cast<int>(n));
  int32_t number = ini.ReadInt("Number");
  if (number < 1) return false;

  CBstr name(ReadBstr(ini, "Name"));
  CBstr tag(ReadBstr(ini, "Tag"));
  CBstr shortName(ReadBstr(ini, "ShortName"));
  CBstr barcode(ReadBstr(ini, "Barcode"));
  int16_t enabled = ReadShort(ini, "Enabled");
  int32_t productGroup = ini.ReadInt("ProductGroup");
  double price1 = ini.ReadDecimal("Price1");
  double price2 = ini.ReadDecimal("Price2");

  int32_t result = SetProductProperties(n, number, name.Get(), tag.Get(), enabled,
                                        shortName.Get(), barcode.Get(), price1, price2,
                                        productGroup);
  return CheckResult("SetProductProperties failed.", result);
}
