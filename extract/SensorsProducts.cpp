// Sensors and products: the export blocks that write [SensorNN] and [ProductNNN], and their
// importers. ImportProduct also serves card clients whose parent is a product.
#include <cstdint>
#include <string>

#include <windows.h>

#include "CIniFile.h"
#include "CStr.h"
#include "Extract.h"
#include "ImportSink.h"
#include "SectionKeys.h"
#include "VQClient.h"

namespace {

// The product calls' six further arguments, which select every product.
constexpr int32_t kGroupFilter = -1;
// Passed together with kGroupFilter to both GetProductsCount and GetProductByOrdinal; the two
// calls must agree, or the ordinals would run over a different selection than the one counted.
constexpr int32_t kEnabledFilter = -1;

// Turns an ordinal into a sensor id, reads all properties, and only then selects a section. Either
// failed call returns -1 before anything is written, so a sensor never leaves a half-filled
// section.
int ExportSensor(CRun& run, CIniFile& ini, int32_t ordinal) {
  int32_t sensorId = -1;
  if (!run.CheckResult("GetSensorByOrdinal failed.", GetSensorByOrdinal(ordinal, &sensorId))) {
    return -1;
  }

  int32_t number = 0;
  // Frees the library's string on every way out, the early return after a failed read included.
  CBstr name;
  int32_t portId = -1;
  int16_t type = 0, address = 0, sensorNo = 0;
  int32_t slotZigBeeId = -1;
  int32_t sensorSerialNo = 0;
  int32_t result = GetSensorPropertiesEx(sensorId, &number, name.Out(), &portId, &type, &address,
                                         &sensorNo, &slotZigBeeId, &sensorSerialNo);
  if (!run.CheckResult("GetSensorProperties failed.", result)) return -1;

  // The section carries the id, not the ordinal, because ImportSensor hands the same number back
  // to SetSensorPropertiesEx. Two digits is a minimum width: id 7 gives Sensor07, id 123 gives
  // Sensor123. The selection must come before the Put calls, which write into the current section.
  run.SelectSection(ini, "Sensor%02d", static_cast<int>(sensorId));
  PutInt(ini, "Number", number);
  PutText(run, ini, "Name", name.Get());
  PutInt(ini, "PortID", portId);
  // The 16-bit fields widen with their sign, so -1 is written as "-1" and ReadShort brings back
  // -1.
  PutInt(ini, "Type", type);
  PutInt(ini, "Address", address);
  PutInt(ini, "SensorNo", sensorNo);
  PutInt(ini, "SlotZigBeeID", slotZigBeeId);
  PutInt(ini, "SensorSerialNo", sensorSerialNo);
  return 0;
}

// Follows the same path as ExportSensor: ordinal to id, id to properties, then the section, with
// -1 returned before any line is written if a call fails. Id 7 becomes Product007.
int ExportProduct(CRun& run, CIniFile& ini, int32_t ordinal) {
  int32_t productId = -1;
  int32_t result =
      GetProductByOrdinal(ordinal, &productId, kGroupFilter, 0, 0, 0, 0, kEnabledFilter);
  if (!run.CheckResult("GetProductByOrdinal failed.", result)) return -1;

  int32_t number = 0;
  CBstr name, tag, shortName, barcode;
  int16_t enabled = 0;
  double price1 = 0.0, price2 = 0.0;
  int32_t productGroup = 0;
  result = GetProductProperties(productId, &number, name.Out(), tag.Out(), &enabled,
                                shortName.Out(), barcode.Out(), &price1, &price2, &productGroup);
  if (!run.CheckResult("GetProductProperties failed.", result)) return -1;

  // QuickCode, Price3 and Price4 belong to the file's shape; the server has no such fields.
  run.SelectSection(ini, "Product%03d", static_cast<int>(productId));
  PutInt(ini, "Number", number);
  PutText(run, ini, "Name", name.Get());
  PutText(run, ini, "Tag", tag.Get());
  PutInt(ini, "Enabled", enabled);
  PutText(run, ini, "ShortName", shortName.Get());
  PutText(run, ini, "Barcode", barcode.Get());
  // These placeholder keys are constants, and ImportProduct does not read them back.
  PutInt(ini, "QuickCode", 0);
  // Three decimals are fixed here, so 2.5 is written as 2.500 and 1.23456 as 1.235; finer digits
  // do not survive the file.
  PutDecimals(ini, "Price1", price1, 3);
  PutDecimals(ini, "Price2", price2, 3);
  PutDecimals(ini, "Price3", 0.0, 3);
  PutDecimals(ini, "Price4", 0.0, 3);
  PutInt(ini, "ProductGroup", productGroup);
  return 0;
}

}  // namespace

int ExportSensors(CRun& run, CIniFile& ini) {
  int32_t count = 0;
  if (!run.CheckResult("GetSensorsCount failed.", GetSensorsCount(&count))) return -1;
  // The count is still requested in this mode, so a failing call returns -1 even then; only the
  // objects are left out.
  if (run.VersionOnly()) return 0;
  return ExportObjects(count, "Sensors", Summary::kWhenAny,
                       [&run, &ini](int32_t ordinal) { return ExportSensor(run, ini, ordinal); });
}

int ExportProducts(CRun& run, CIniFile& ini) {
  int32_t count = 0;
  // Uses the same filter arguments as ExportProduct, so the count matches the set its ordinals
  // index.
  int32_t result = GetProductsCount(&count, kGroupFilter, 0, 0, 0, 0, kEnabledFilter);
  if (!run.CheckResult("GetProductsCount failed.", result)) return -1;
  if (run.VersionOnly()) return 0;
  return ExportObjects(count, "Products", Summary::kWhenAny,
                       [&run, &ini](int32_t ordinal) { return ExportProduct(run, ini, ordinal); });
}

namespace {

// One set of sensor fields, used both for what the file asks for and for what the library holds.
// Its CBstr member makes it non-copyable, so it is filled in place.
struct SensorValues {
  int32_t number = 0;
  CBstr name;
  int32_t portId = -1;
  int16_t type = 0, address = 0, sensorNo = 0;
  int32_t slotZigBeeId = -1;
  int32_t sensorSerialNo = 0;

  // Both sides of a record pass through this one list, so their field names and order agree. A
  // field added to the struct belongs here as well as in Send, Read and ImportSensor.
  void Describe(CFields& f) const {
    f.Int("Number", number);
    f.Text("Name", name.Get());
    f.Int("PortID", portId);
    f.Short("Type", type);
    f.Short("Address", address);
    f.Short("SensorNo", sensorNo);
    f.Int("SlotZigBeeID", slotZigBeeId);
    f.Int("SensorSerialNo", sensorSerialNo);
  }
};

// Binds the file's values to sensor id n. Describe reports the wanted values, Send sets them, and
// Read fetches the present ones under the same field names.
struct SensorRecord : CRecordCall {
  int32_t n = 0;
  SensorValues v;

  std::string Identity() const override { return "sensor " + std::to_string(n); }
  std::string Label() const override { return "[" + SectionName("Sensor%02d", n) + "]"; }
  void Describe(CFields& f) const override { v.Describe(f); }
  int32_t Send() const override {
    return SetSensorPropertiesEx(n, v.number, v.name.Get(), v.portId, v.type, v.address,
                                 v.sensorNo, v.slotZigBeeId, v.sensorSerialNo);
  }
  const char* SendFailed() const override { return "SetSensorPropertiesEx failed."; }
  // Reads into a separate SensorValues, leaving v untouched. On failure the library's code is
  // returned and held receives nothing.
  int32_t Read(CFields& held) const override {
    SensorValues h;
    int32_t result = GetSensorPropertiesEx(n, &h.number, h.name.Out(), &h.portId, &h.type,
                                           &h.address, &h.sensorNo, &h.slotZigBeeId,
                                           &h.sensorSerialNo);
    if (result != VQ_OK) return result;
    h.Describe(held);
    return VQ_OK;
  }
  const char* ReadFailed() const override { return "GetSensorProperties failed."; }
};

// The export writes product prices with three decimals.
constexpr int kProductPriceDecimals = 3;

struct ProductValues {
  int32_t number = 0;
  CBstr name, tag, shortName, barcode;
  int16_t enabled = 0;
  double price1 = 0.0, price2 = 0.0;
  int32_t productGroup = 0;

  void Describe(CFields& f) const {
    f.Int("Number", number);
    f.Text("Name", name.Get());
    f.Text("Tag", tag.Get());
    f.Short("Enabled", enabled);
    f.Text("ShortName", shortName.Get());
    f.Text("Barcode", barcode.Get());
    // Described to the file's precision, since a price that went through the export has no more
    // than three decimals.
    f.Real("Price1", price1, kProductPriceDecimals);
    f.Real("Price2", price2, kProductPriceDecimals);
    f.Int("ProductGroup", productGroup);
  }
};

// The product counterpart of SensorRecord, with n as the product id that both library calls take.
struct ProductRecord : CRecordCall {
  int32_t n = 0;
  ProductValues v;

  std::string Identity() const override { return "product " + std::to_string(n); }
  std::string Label() const override { return "[" + SectionName("Product%03d", n) + "]"; }
  void Describe(CFields& f) const override { v.Describe(f); }
  int32_t Send() const override {
    return SetProductProperties(n, v.number, v.name.Get(), v.tag.Get(), v.enabled,
                                v.shortName.Get(), v.barcode.Get(), v.price1, v.price2,
                                v.productGroup);
  }
  const char* SendFailed() const override { return "SetProductProperties failed."; }
  int32_t Read(CFields& held) const override {
    // Owns the four strings the call returns and frees them when Read ends, whatever the result.
    ProductValues h;
    int32_t result = GetProductProperties(n, &h.number, h.name.Out(), h.tag.Out(), &h.enabled,
                                          h.shortName.Out(), h.barcode.Out(), &h.price1,
                                          &h.price2, &h.productGroup);
    if (result != VQ_OK) return result;
    h.Describe(held);
    return VQ_OK;
  }
  const char* ReadFailed() const override { return "GetProductProperties failed."; }
};

}  // namespace

// Fills a record from [SensorNN] and hands it to the sink, whose answer is the result in both
// outcomes.
bool ImportSensor(CRun& run, CIniFile& ini, CImportSink& sink, int32_t n) {
  run.SelectSection(ini, "Sensor%02d", static_cast<int>(n));
  SensorRecord sensor;
  sensor.n = n;
  SensorValues& v = sensor.v;
  v.number = ini.ReadInt("Number");
  // An absent section or key reads as 0, so this test also catches a sensor the file does not
  // describe. It comes before the other reads, so a skipped section allocates no strings.
  if (v.number < 1) return sink.Skipped(run.Section(), kNoNumber);

  *v.name.Out() = ReadBstr(ini, "Name");
  // Overwrites the struct's preset -1 even when the key is absent, in which case the value becomes
  // 0.
  v.portId = ini.ReadInt("PortID");
  // Values beyond 16 bits wrap instead of being refused: 65537 becomes 1.
  v.type = ReadShort(ini, "Type");
  v.address = ReadShort(ini, "Address");
  v.sensorNo = ReadShort(ini, "SensorNo");
  v.slotZigBeeId = ini.ReadInt("SlotZigBeeID");
  v.sensorSerialNo = ini.ReadInt("SensorSerialNo");
  return sink.Write(sensor);
}

// Remembers nothing: a product named by several card clients is written for each of them.
bool ImportProduct(CRun& run, CIniFile& ini, CImportSink& sink, int32_t n) {
  run.SelectSection(ini, "Product%03d", static_cast<int>(n));
  ProductRecord product;
  // The id comes from the caller; the Number key is a separate property and does not choose which
  // product is set.
  product.n = n;
  ProductValues& v = product.v;
  v.number = ini.ReadInt("Number");
  if (v.number < 1) return sink.Skipped(run.Section(), kNoNumber);

  // In the order of the export's lines, which the reader finds fastest.
  *v.name.Out() = ReadBstr(ini, "Name");
  *v.tag.Out() = ReadBstr(ini, "Tag");
  v.enabled = ReadShort(ini, "Enabled");
  *v.shortName.Out() = ReadBstr(ini, "ShortName");
  *v.barcode.Out() = ReadBstr(ini, "Barcode");
  // Commas are skipped, not taken as a decimal point: "1,250.5" reads as 1250.5, but "1,50" reads
  // as 150.
  v.price1 = ini.ReadDecimal("Price1");
  v.price2 = ini.ReadDecimal("Price2");
  v.productGroup = ini.ReadInt("ProductGroup");
  return sink.Write(product);
}
