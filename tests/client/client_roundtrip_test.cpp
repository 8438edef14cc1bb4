// Every write call of libVQClient.so against vqserver, read back field by field; counts and
// ordinals; the sample station's values as the library delivers them.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "ClientTestSupport.h"

using test::CBstr;

namespace {

class RoundTrip : public ::testing::Test {
 protected:
  void StartServer(std::vector<std::string> args = {"--empty"}) {
    ASSERT_TRUE(server_.Start(args)) << server_.Stderr();
    ASSERT_EQ(VQ_OK, test::Logon(server_.Address()));
    loggedOn_ = true;
  }
  void TearDown() override {
    if (loggedOn_) ClientLogoff();
    // A server that crashed (or had a sanitizer report) does not end with 0.
    EXPECT_EQ(0, server_.Stop()) << server_.Stderr();
  }
  test::CServerProcess server_;
  bool loggedOn_ = false;
};

// Bitwise equality, so that -0.0, denormals and NaN payloads count.
bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST_F(RoundTrip, PortsAndZigBeeDevicesReadBackAsWritten) {
  StartServer();
  CBstr name(u"COM\u00e97"), empty(u"");
  // ProtocolID travels as 16 bits and comes back sign-extended in 32.
  ASSERT_EQ(VQ_OK, SetPortProperties(7, 70, name.get(), int16_t(-25536), int16_t(-2), nullptr));
  int32_t number = 0, protocol = 0;
  int16_t deviceType = 0;
  CBstr gotName, gotSerial;
  ASSERT_EQ(VQ_OK, GetPortProperties(7, &number, gotName.out(), &protocol, &deviceType,
                                     gotSerial.out()));
  EXPECT_EQ(70, number);
  EXPECT_EQ(u"COM\u00e97", gotName.text());
  EXPECT_EQ(-25536, protocol);
  EXPECT_EQ(-2, deviceType);
  EXPECT_TRUE(gotSerial.isNull()) << "a null text comes back null";

  // A second write replaces every field it carries; an empty text comes back empty.
  ASSERT_EQ(VQ_OK, SetPortProperties(7, 71, empty.get(), int16_t(32767), int16_t(-32768),
                                     empty.get()));
  ASSERT_EQ(VQ_OK, GetPortProperties(7, &number, gotName.out(), &protocol, &deviceType,
                                     gotSerial.out()));
  EXPECT_EQ(71, number);
  EXPECT_FALSE(gotName.isNull());
  EXPECT_EQ(u"", gotName.text());
  EXPECT_FALSE(gotSerial.isNull()) << "an empty text comes back empty, not null";
  EXPECT_EQ(32767, protocol);
  EXPECT_EQ(-32768, deviceType);

  // A new port's network settings and device texts start at 0 and empty.
  uint64_t pan = 1, keyA = 1, keyB = 1;
  int32_t channels = 1;
  ASSERT_EQ(VQ_OK, GetZB2GConfig(7, &pan, &channels, &keyA, &keyB));
  EXPECT_EQ(0u, pan);
  EXPECT_EQ(0, channels);

  CBstr zbName(u"Node \"7\""), zbSerial(u"S-1"), zbNode(u"0013A200");
  ASSERT_EQ(VQ_OK, SetZigBeeProperties(3, 30, zbName.get(), int16_t(-25536), zbSerial.get(),
                                       zbNode.get(), 7));
  int32_t portId = 0;
  CBstr a, b, c;
  ASSERT_EQ(VQ_OK, GetZigBeeProperties(3, &number, a.out(), &deviceType, b.out(), c.out(),
                                       &portId));
  EXPECT_EQ(30, number);
  EXPECT_EQ(u"Node \"7\"", a.text());
  EXPECT_EQ(-25536, deviceType);
  EXPECT_EQ(u"S-1", b.text());
  EXPECT_EQ(u"0013A200", c.text());
  EXPECT_EQ(7, portId);
  ASSERT_EQ(VQ_OK, SetZigBeeProperties(3, 30, nullptr, 0, nullptr, nullptr, -1));
  ASSERT_EQ(VQ_OK, GetZigBeeProperties(3, &number, a.out(), &deviceType, b.out(), c.out(),
                                       &portId));
  EXPECT_TRUE(a.isNull() && b.isNull() && c.isNull());
  EXPECT_EQ(-1, portId);
}

TEST_F(RoundTrip, GradesAndAllEightPriceLevels) {
  StartServer();
  CBstr name(u"Unleaded"), shortName(u"U"), code(u"");
  ASSERT_EQ(VQ_OK, SetGradePropertiesEx(4, 40, name.get(), shortName.get(), code.get(),
                                        int16_t(-25536)));
  const double prices[8] = {1.23456, 0.0, 2.5, -1.0, 1e-300, 99999.9999, DBL_MAX, -0.0};
  for (int16_t level = 1; level <= 8; ++level) {
    ASSERT_EQ(VQ_OK, SetGradePrice(4, level, prices[level - 1])) << level;
  }
  int32_t number = 0;
  int16_t type = 0;
  CBstr a, b, c;
  ASSERT_EQ(VQ_OK, GetGradePropertiesEx(4, &number, a.out(), b.out(), c.out(), &type));
  EXPECT_EQ(40, number);
  EXPECT_EQ(u"Unleaded", a.text());
  EXPECT_EQ(u"U", b.text());
  EXPECT_EQ(u"", c.text());
  EXPECT_FALSE(c.isNull());
  EXPECT_EQ(-25536, type);
  for (int16_t level = 1; level <= 8; ++level) {
    double p = 12345.0;
    ASSERT_EQ(VQ_OK, GetGradePrice(4, level, &p)) << level;
    EXPECT_TRUE(SameBits(prices[level - 1], p)) << "level " << level << ": " << p;
  }
  // Writing the properties again keeps the prices.
  ASSERT_EQ(VQ_OK, SetGradePropertiesEx(4, 41, name.get(), shortName.get(), code.get(), 1));
  double p = 0;
  ASSERT_EQ(VQ_OK, GetGradePrice(4, 1, &p));
  EXPECT_EQ(1.23456, p);

  struct Case {
    int32_t grade;
    int16_t level;
    int32_t expected;
  } cases[] = {{4, 0, VQ_E_BAD_ARGUMENT}, {4, 9, VQ_E_BAD_ARGUMENT}, {4, -1, VQ_E_BAD_ARGUMENT},
               {5, 1, VQ_E_UNKNOWN_RECORD}};
  for (const Case& k : cases) {
    double untouched = 7.5;
    EXPECT_EQ(k.expected, GetGradePrice(k.grade, k.level, &untouched)) << k.grade << "/" << k.level;
    EXPECT_EQ(7.5, untouched);
    EXPECT_EQ(k.expected, SetGradePrice(k.grade, k.level, 1.0)) << k.grade << "/" << k.level;
  }
}

TEST_F(RoundTrip, TankWithItsEightFurtherReals) {
  StartServer();
  CBstr name(u"Tank \\ 1");
  const double reals[10] = {30000.5, 2.5, -1.5, 1e300, 4.9406564584124654e-324, -0.0,
                            0.1, 1.0 / 3.0, -123456.789, std::numeric_limits<double>::infinity()};
  ASSERT_EQ(VQ_OK, SetTankPropertiesEx2(9, 90, name.get(), 4, int16_t(-25536), reals[0], reals[1],
                                        reals[2], reals[3], reals[4], reals[5], reals[6],
                                        reals[7], reals[8], reals[9], 11, int16_t(-3),
                                        int32_t(0x80000001), 12, int16_t(13), -25536));
  int32_t number = 0, grade = 0, gauge = 0, mask = 0, slot = 0, serial = 0;
  int16_t type = 0, probe = 0, probeType = 0;
  double r[10] = {};
  CBstr got;
  ASSERT_EQ(VQ_OK, GetTankPropertiesEx2(9, &number, got.out(), &grade, &type, &r[0], &r[1],
                                        &r[2], &r[3], &r[4], &r[5], &r[6], &r[7], &r[8], &r[9],
                                        &gauge, &probe, &mask, &slot, &probeType, &serial));
  EXPECT_EQ(90, number);
  EXPECT_EQ(u"Tank \\ 1", got.text());
  EXPECT_EQ(4, grade);
  EXPECT_EQ(-25536, type);
  for (int i = 0; i < 10; ++i) EXPECT_TRUE(SameBits(reals[i], r[i])) << "real " << i;
  EXPECT_EQ(11, gauge);
  EXPECT_EQ(-3, probe);
  EXPECT_EQ(int32_t(0x80000001), mask);
  EXPECT_EQ(12, slot);
  EXPECT_EQ(13, probeType);
  EXPECT_EQ(-25536, serial);
}

TEST_F(RoundTrip, PumpAndItsHosesInHoseNumberOrder) {
  StartServer();
  CBstr name(u"Pump 3");
  // Every field a value of its own, so a swap of two fields shows.
  ASSERT_EQ(VQ_OK, SetPumpPropertiesEx(3, 30, name.get(), 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13,
                                       14, 15, int16_t(-25536), 17, 18, 19, 20));
  int32_t number = 0, portId = 0, attendantId = 0, slot = 0, mux = 0;
  int16_t h[15] = {};
  CBstr got;
  ASSERT_EQ(VQ_OK, GetPumpPropertiesEx(3, &number, got.out(), &h[0], &h[1], &h[2], &h[3], &h[4],
                                       &h[5], &h[6], &h[7], &h[8], &portId, &attendantId, &h[9],
                                       &h[10], &h[11], &h[12], &slot, &mux, &h[13], &h[14]));
  EXPECT_EQ(30, number);
  EXPECT_EQ(u"Pump 3", got.text());
  const int16_t expected16[15] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, -25536, 19, 20};
  for (int i = 0; i < 15; ++i) EXPECT_EQ(expected16[i], h[i]) << "16-bit field " << i;
  EXPECT_EQ(11, portId);
  EXPECT_EQ(12, attendantId);
  EXPECT_EQ(17, slot);
  EXPECT_EQ(18, mux);

  // Hoses numbered 4, 1 and 2 (written in that order, identifiers not in number order).
  struct Hose {
    int32_t id, number;
  } hoses[] = {{31, 4}, {35, 1}, {33, 2}};
  for (const Hose& x : hoses) {
    ASSERT_EQ(VQ_OK, SetHosePropertiesEx2(x.id, x.number, 3, 7, 100 + x.number, 0.25 * x.number,
                                          -1.5, 1e-3, 2.0, int16_t(-25536), 1.23456, 0.1,
                                          int16_t(x.number)));
  }
  int32_t count = 0;
  ASSERT_EQ(VQ_OK, GetPumpHosesCount(3, &count));
  EXPECT_EQ(3, count);
  const int32_t byNumber[3] = {35, 33, 31};
  for (int32_t n = 1; n <= 3; ++n) {
    int32_t hoseId = -1;
    ASSERT_EQ(VQ_OK, GetPumpHoseByNumber(3, n, &hoseId));
    EXPECT_EQ(byNumber[n - 1], hoseId) << n;
  }
  int32_t hn = 0, pump = 0, tank = 0, physical = 0;
  double r1 = 0, r2 = 0, r3 = 0, r4 = 0, p1 = 0, p2 = 0;
  int16_t reader = 0, enabled = 0;
  ASSERT_EQ(VQ_OK, GetHosePropertiesEx2(31, &hn, &pump, &tank, &physical, &r1, &r2, &r3, &r4,
                                        &reader, &p1, &p2, &enabled));
  EXPECT_EQ(4, hn);
  EXPECT_EQ(3, pump);
  EXPECT_EQ(7, tank);
  EXPECT_EQ(104, physical);
  EXPECT_EQ(1.0, r1);
  EXPECT_EQ(-1.5, r2);
  EXPECT_EQ(1e-3, r3);
  EXPECT_EQ(2.0, r4);
  EXPECT_EQ(-25536, reader);
  EXPECT_EQ(1.23456, p1);
  EXPECT_EQ(0.1, p2);
  EXPECT_EQ(4, enabled);

  // Moving a hose to another pump takes it from the first one's list.
  ASSERT_EQ(VQ_OK, SetPumpPropertiesEx(4, 40, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                       0, 0, 0, 0, 0));
  ASSERT_EQ(VQ_OK, SetHosePropertiesEx2(33, 1, 4, 7, 1, 0, 0, 0, 0, 0, 0, 0, 1));
  ASSERT_EQ(VQ_OK, GetPumpHosesCount(3, &count));
  EXPECT_EQ(2, count);
  ASSERT_EQ(VQ_OK, GetPumpHosesCount(4, &count));
  EXPECT_EQ(1, count);

  int32_t untouched = -9;
  EXPECT_EQ(VQ_E_UNKNOWN_RECORD, GetPumpHoseByNumber(3, 3, &untouched));
  EXPECT_EQ(VQ_E_UNKNOWN_RECORD, GetPumpHoseByNumber(3, 0, &untouched));
  EXPECT_EQ(VQ_E_UNKNOWN_RECORD, GetPumpHosesCount(99, &untouched));
  EXPECT_EQ(-9, untouched);
}

TEST_F(RoundTrip, SensorsProductsAttendantsAndCardClients) {
  StartServer();
  CBstr t1(u"one"), t2(u"two"), t3(u"three"), t4(u"four"), t5(u"five"), empty(u"");

  ASSERT_EQ(VQ_OK, SetSensorPropertiesEx(6, 60, t1.get(), 61, int16_t(-25536), 62, 63, 64, -65));
  {
    int32_t number = 0, portId = 0, slot = 0, serial = 0;
    int16_t type = 0, address = 0, sensorNo = 0;
    CBstr n;
    ASSERT_EQ(VQ_OK, GetSensorPropertiesEx(6, &number, n.out(), &portId, &type, &address,
                                           &sensorNo, &slot, &serial));
    EXPECT_EQ(60, number);
    EXPECT_EQ(u"one", n.text());
    EXPECT_EQ(61, portId);
    EXPECT_EQ(-25536, type);
    EXPECT_EQ(62, address);
    EXPECT_EQ(63, sensorNo);
    EXPECT_EQ(64, slot);
    EXPECT_EQ(-65, serial);
  }

  ASSERT_EQ(VQ_OK, SetProductProperties(8, 80, t1.get(), nullptr, int16_t(-25536), t3.get(),
                                        empty.get(), 1.5, 2.0, 81));
  {
    int32_t number = 0, group = 0;
    int16_t enabled = 0;
    double p1 = 0, p2 = 0;
    CBstr a, b, c, d;
    ASSERT_EQ(VQ_OK, GetProductProperties(8, &number, a.out(), b.out(), &enabled, c.out(),
                                          d.out(), &p1, &p2, &group));
    EXPECT_EQ(80, number);
    EXPECT_EQ(u"one", a.text());
    EXPECT_TRUE(b.isNull());
    EXPECT_EQ(-25536, enabled);
    EXPECT_EQ(u"three", c.text());
    EXPECT_FALSE(d.isNull());
    EXPECT_EQ(u"", d.text());
    EXPECT_EQ(1.5, p1);
    EXPECT_EQ(2.0, p2);
    EXPECT_EQ(81, group);
  }

  ASSERT_EQ(VQ_OK, SetAttendantPropertiesEx2(2, 20, t1.get(), t2.get(), t3.get(), t4.get(),
                                             t5.get(), 600, 1400, int16_t(-25536), 2200, 2));
  {
    int32_t number = 0;
    int16_t s[5] = {};
    CBstr a, b, c, d, e;
    ASSERT_EQ(VQ_OK, GetAttendantPropertiesEx2(2, &number, a.out(), b.out(), c.out(), d.out(),
                                               e.out(), &s[0], &s[1], &s[2], &s[3], &s[4]));
    EXPECT_EQ(20, number);
    EXPECT_EQ(u"one", a.text());
    EXPECT_EQ(u"two", b.text());
    EXPECT_EQ(u"three", c.text());
    EXPECT_EQ(u"four", d.text());
    EXPECT_EQ(u"five", e.text());
    const int16_t expected[5] = {600, 1400, -25536, 2200, 2};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(expected[i], s[i]) << i;
  }

  ASSERT_EQ(VQ_OK, SetCardClientPropertiesEx4(12, 120, t1.get(), t2.get(), 1, 2, t3.get(),
                                              t4.get(), t5.get(), nullptr, 3, 4,
                                              int16_t(-25536), 1250.75, 5, 43831.123456, 11,
                                              empty.get(), 12345.67, 7));
  {
    int32_t number = 0, parent = 0, factor = 0;
    int16_t enabled = 0, priceLevel = 0, gradeType = 0, cardType = 0, limitType = 0,
            entryType = 0;
    double limit = 0, expires = 0, odometer = 0;
    CBstr a, b, c, d, e, f, g;
    ASSERT_EQ(VQ_OK, GetCardClientPropertiesEx4(12, &number, a.out(), b.out(), &enabled,
                                                &priceLevel, c.out(), d.out(), e.out(), f.out(),
                                                &gradeType, &cardType, &limitType, &limit,
                                                &entryType, &expires, &parent, g.out(),
                                                &odometer, &factor));
    EXPECT_EQ(120, number);
    EXPECT_EQ(u"one", a.text());
    EXPECT_EQ(u"two", b.text());
    EXPECT_EQ(1, enabled);
    EXPECT_EQ(2, priceLevel);
    EXPECT_EQ(u"three", c.text());
    EXPECT_EQ(u"four", d.text());
    EXPECT_EQ(u"five", e.text());
    EXPECT_TRUE(f.isNull());
    EXPECT_EQ(3, gradeType);
    EXPECT_EQ(4, cardType);
    EXPECT_EQ(-25536, limitType);
    EXPECT_EQ(1250.75, limit);
    EXPECT_EQ(5, entryType);
    EXPECT_EQ(43831.123456, expires);
    EXPECT_EQ(11, parent);
    EXPECT_FALSE(g.isNull());
    EXPECT_EQ(12345.67, odometer);
    EXPECT_EQ(7, factor);
  }
}

// Each kind's count, by-ordinal and a write that creates a record.
struct Kind {
  const char* name;
  std::function<int32_t(int32_t*)> count;
  std::function<int32_t(int32_t, int32_t*)> byOrdinal;
  std::function<int32_t(int32_t)> create;
};

std::vector<Kind> Kinds() {
  return {
      {"port", GetPortsCount, GetPortByOrdinal,
       [](int32_t id) { return SetPortProperties(id, 1, nullptr, 0, 0, nullptr); }},
      {"zigbee", GetZigBeeCount, GetZigBeeByOrdinal,
       [](int32_t id) { return SetZigBeeProperties(id, 1, nullptr, 0, nullptr, nullptr, -1); }},
      {"grade", GetGradesCount, GetGradeByOrdinal,
       [](int32_t id) { return SetGradePropertiesEx(id, 1, nullptr, nullptr, nullptr, 0); }},
      {"tank", GetTanksCount, GetTankByOrdinal,
       [](int32_t id) {
         return SetTankPropertiesEx2(id, 1, nullptr, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                     0, 0, 0);
       }},
      {"pump", GetPumpsCount, GetPumpByOrdinal,
       [](int32_t id) {
         return SetPumpPropertiesEx(id, 1, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                    0, 0, 0);
       }},
      {"sensor", GetSensorsCount, GetSensorByOrdinal,
       [](int32_t id) { return SetSensorPropertiesEx(id, 1, nullptr, 0, 0, 0, 0, 0, 0); }},
      {"product", [](int32_t* c) { return GetProductsCount(c, -1, 0, 0, 0, 0, -1); },
       [](int32_t o, int32_t* id) { return GetProductByOrdinal(o, id, -1, 0, 0, 0, 0, -1); },
       [](int32_t id) {
         return SetProductProperties(id, 1, nullptr, nullptr, 0, nullptr, nullptr, 0, 0, 0);
       }},
      {"attendant", GetAttendantsCount, GetAttendantByOrdinal,
       [](int32_t id) {
         return SetAttendantPropertiesEx2(id, 1, nullptr, nullptr, nullptr, nullptr, nullptr, 0, 0,
                                          0, 0, 0);
       }},
      {"card client", GetCardClientsCount, GetCardClientByOrdinal,
       [](int32_t id) {
         return SetCardClientPropertiesEx4(id, 1, nullptr, nullptr, 0, 0, nullptr, nullptr,
                                           nullptr, nullptr, 0, 1, 0, 0, 0, 0, -1, nullptr, 0, 1);
       }},
  };
}

TEST_F(RoundTrip, CountsAndOrdinalsRunOverAscendingIdentifiers) {
  StartServer();
  for (const Kind& k : Kinds()) {
    SCOPED_TRACE(k.name);
    int32_t count = -1;
    ASSERT_EQ(VQ_OK, k.count(&count));
    EXPECT_EQ(0, count);
    for (int32_t id : {30, 4, 1700, 17, 4}) ASSERT_EQ(VQ_OK, k.create(id));
    ASSERT_EQ(VQ_OK, k.count(&count));
    EXPECT_EQ(4, count) << "a second write to 4 creates nothing";
    const int32_t ascending[4] = {4, 17, 30, 1700};
    for (int32_t o = 1; o <= 4; ++o) {
      int32_t id = -1;
      ASSERT_EQ(VQ_OK, k.byOrdinal(o, &id));
      EXPECT_EQ(ascending[o - 1], id) << "ordinal " << o;
    }
    for (int32_t o : {0, 5, -1}) {
      int32_t id = -7;
      EXPECT_EQ(VQ_E_UNKNOWN_RECORD, k.byOrdinal(o, &id)) << "ordinal " << o;
      EXPECT_EQ(-7, id);
    }
    EXPECT_EQ(VQ_E_BAD_ARGUMENT, k.create(0)) << "identifiers run from 1";
    EXPECT_EQ(VQ_E_BAD_ARGUMENT, k.create(-1));
  }
}

TEST_F(RoundTrip, ProductFiltersSelectByGroupAndEnabled) {
  StartServer();
  struct P {
    int32_t id;
    int16_t enabled;
    int32_t group;
  } products[] = {{1, 1, 5}, {2, 0, 5}, {3, 1, 6}, {9, 1, 5}};
  for (const P& p : products) {
    ASSERT_EQ(VQ_OK, SetProductProperties(p.id, p.id, nullptr, nullptr, p.enabled, nullptr,
                                          nullptr, 0, 0, p.group));
  }
  struct Case {
    int32_t group, reserved, enabled;
    int32_t result;
    std::vector<int32_t> ids;
  } cases[] = {
      {-1, 0, -1, VQ_OK, {1, 2, 3, 9}},
      {5, 0, -1, VQ_OK, {1, 2, 9}},
      {-1, 0, 0, VQ_OK, {2}},
      {5, 0, 1, VQ_OK, {1, 9}},
      {7, 0, -1, VQ_OK, {}},
      {-1, 1, -1, VQ_E_BAD_ARGUMENT, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.group << "," << c.reserved << "," << c.enabled);
    int32_t count = -5;
    ASSERT_EQ(c.result, GetProductsCount(&count, c.group, 0, c.reserved, 0, 0, c.enabled));
    if (c.result != VQ_OK) {
      EXPECT_EQ(-5, count);
      int32_t id = -5;
      EXPECT_EQ(c.result, GetProductByOrdinal(1, &id, c.group, 0, 0, c.reserved, 0, c.enabled));
      continue;
    }
    ASSERT_EQ(static_cast<int32_t>(c.ids.size()), count);
    for (int32_t o = 1; o <= count; ++o) {
      int32_t id = -1;
      ASSERT_EQ(VQ_OK, GetProductByOrdinal(o, &id, c.group, 0, 0, c.reserved, 0, c.enabled));
      EXPECT_EQ(c.ids[static_cast<size_t>(o - 1)], id);
    }
    int32_t id = -1;
    EXPECT_EQ(VQ_E_UNKNOWN_RECORD,
              GetProductByOrdinal(count + 1, &id, c.group, 0, 0, c.reserved, 0, c.enabled));
  }
}

TEST_F(RoundTrip, SampleStationAsTheLibraryDeliversIt) {
  StartServer({"--strict", "--state", test::SampleStation()});
  CBstr version;
  ASSERT_EQ(VQ_OK, ServerVersion(version.out()));
  EXPECT_EQ(u"VQServer 4.12.3 (stand-in)", version.text());

  // Port 5: channels 11, 15 and 20, a PanID with its high bits set, 64-bit keys.
  uint64_t pan = 0, keyA = 0, keyB = 0;
  int32_t channels = 0;
  ASSERT_EQ(VQ_OK, GetZB2GConfig(5, &pan, &channels, &keyA, &keyB));
  EXPECT_EQ(0xABCD000000001234u, pan);
  EXPECT_EQ((1 << 11) | (1 << 15) | (1 << 20), channels);
  EXPECT_EQ(0x0123456789ABCDEFu, keyA);
  EXPECT_EQ(0xFEDCBA9876543210u, keyB);

  // Device details: the port's own device, a ZigBee device on that port, and the refusals.
  CBstr hw, boot, fw;
  ASSERT_EQ(VQ_OK, GetDeviceDetails(5, -1, hw.out(), boot.out(), fw.out()));
  EXPECT_EQ(u"ZC FW 2.07.113", fw.text());
  ASSERT_EQ(VQ_OK, GetDeviceDetails(5, 2, hw.out(), boot.out(), fw.out()));
  EXPECT_EQ(u"ZR HW 1", hw.text());
  EXPECT_EQ(u"ZR BL 1.1", boot.text());
  EXPECT_EQ(u"ZR FW 2.08.01", fw.text());
  CBstr untouched(u"preset");
  EXPECT_EQ(VQ_E_UNKNOWN_RECORD, GetDeviceDetails(6, 2, hw.out(), boot.out(), untouched.out()));
  EXPECT_EQ(VQ_E_UNKNOWN_RECORD, GetDeviceDetails(3, -1, hw.out(), boot.out(), untouched.out()));
  EXPECT_EQ(VQ_E_UNKNOWN_RECORD, GetDeviceDetails(5, 9, hw.out(), boot.out(), untouched.out()));

  // Port 2 has a null serial number.
  int32_t number = 0, protocol = 0;
  int16_t deviceType = 0;
  CBstr name, serial(u"preset");
  ASSERT_EQ(VQ_OK, GetPortProperties(2, &number, name.out(), &protocol, &deviceType,
                                     serial.out()));
  EXPECT_TRUE(serial.isNull());

  // Pump 1's hoses carry the numbers 1, 2 and 4; pump 2 has nine.
  int32_t count = 0;
  ASSERT_EQ(VQ_OK, GetPumpHosesCount(1, &count));
  ASSERT_EQ(3, count);
  std::vector<int32_t> numbers;
  for (int32_t n = 1; n <= count; ++n) {
    int32_t hose = 0, hn = 0, pump = 0, tank = 0, physical = 0;
    double r = 0, p1 = 0, p2 = 0;
    int16_t reader = 0, enabled = 0;
    ASSERT_EQ(VQ_OK, GetPumpHoseByNumber(1, n, &hose));
    ASSERT_EQ(VQ_OK, GetHosePropertiesEx2(hose, &hn, &pump, &tank, &physical, &r, &r, &r, &r,
                                          &reader, &p1, &p2, &enabled));
    numbers.push_back(hn);
    if (hn == 1) {
      EXPECT_EQ(1.23456, p1);
    }
  }
  EXPECT_EQ((std::vector<int32_t>{1, 2, 4}), numbers);
  ASSERT_EQ(VQ_OK, GetPumpHosesCount(2, &count));
  EXPECT_EQ(9, count);

  // Grade 2: levels 1 and 3 priced, level 2 zero.
  double price = -1;
  ASSERT_EQ(VQ_OK, GetGradePrice(2, 2, &price));
  EXPECT_EQ(0.0, price);
  ASSERT_EQ(VQ_OK, GetGradePrice(2, 3, &price));
  EXPECT_EQ(1.399, price);
}

}  // namespace
