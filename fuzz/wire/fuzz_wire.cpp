// libFuzzer target: arbitrary bytes into the server's request handling (CConnection, after
// a proper logon, fed in pieces), into the client's reply decoder for every call, and into
// the state-file reader. Neither side may crash, overrun or hang; decoding is checked to be
// exact (a body that decodes encodes back to the same bytes) and a station that parses must
// survive being written and read back.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CConnection.h"
#include "StationFile.h"
#include "WireCalls.h"
#include "WireFormat.h"
#include "WireReply.h"

namespace {

// The sample station (sim/server/stations/sample.station), built in: the server half runs on
// it, so that requests reach records that exist and the dispatcher's successful paths are
// fuzzed too. A fixture that does not load stops the target at once, with the reason.
const unsigned char kSampleStation[] = {
#include "SampleStation.inc"
};

const CStation& SampleStation() {
  static const CStation station = [] {
    CStation s;
    s.strict = true;
    std::string error;
    std::string text(reinterpret_cast<const char*>(kSampleStation), sizeof kSampleStation);
    if (!ParseStation(text, s, error) || s.records[kPort].empty()) {
      std::fprintf(stderr, "fuzz_wire: the sample station does not load: %s\n",
                   error.empty() ? "it holds no port" : error.c_str());
      std::abort();
    }
    return s;
  }();
  return station;
}

void FuzzServer(const uint8_t* data, size_t size) {
  CStation station = SampleStation();
  ServerContext context;
  context.station = &station;
  CConnection connection(context, 1);

  WireMessage logon;
  logon.call = kCallClientLogonEx;
  logon.sequence = 1;
  for (int v : {kWireProtocolVersion, 110, 5, 5124, 10000, 0, 0, 1024}) {
    logon.values.push_back(WireValue::Int32(v));
  }
  std::vector<uint8_t> frame;
  WireEncode(logon, frame);
  if (!connection.Feed(frame.data(), frame.size())) __builtin_trap();

  // The first byte sets the piece size, so frames arrive split at every place.
  if (size == 0) return;
  size_t piece = static_cast<size_t>(data[0]) + 1;
  ++data;
  --size;
  while (size > 0) {
    size_t n = size < piece ? size : piece;
    if (!connection.Feed(data, n)) return;
    data += n;
    size -= n;
    // Every answer the server writes must itself be a well-formed response.
    std::vector<uint8_t>& out = connection.Output();
    size_t pos = 0;
    uint32_t body = 0;
    while (pos < out.size()) {
      if (WirePeekFrame(out.data() + pos, out.size() - pos, &body) != 1) __builtin_trap();
      WireMessage m;
      if (WireDecode(out.data() + pos + 4, body, m) != WireStatus::Ok) __builtin_trap();
      pos += 4 + body;
    }
    out.clear();
  }
}

void FuzzReply(const uint8_t* data, size_t size) {
  WireMessage m;
  if (WireDecode(data, size, m) == WireStatus::Ok) {
    std::vector<uint8_t> again;
    if (!WireEncode(m, again)) __builtin_trap();
    if (again.size() != size + 4 || std::memcmp(again.data() + 4, data, size) != 0) {
      __builtin_trap();
    }
  }
  for (uint16_t call = 1; call < kCallEnd; ++call) {
    int32_t result = 0;
    std::vector<WireValue> values;
    ReplyStatus s = WireDecodeReply(data, size, call, 7, &result, values);
    if (s == ReplyStatus::Ok && result == 0 &&
        !WireMatches(values, WireFindCall(call)->response)) {
      __builtin_trap();
    }
  }
}

void FuzzStationFile(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  for (bool strict : {false, true}) {
    CStation s;
    s.strict = strict;
    std::string error;
    if (!ParseStation(text, s, error)) continue;
    CStation back;
    back.strict = strict;
    if (!ParseStation(FormatStation(s), back, error)) __builtin_trap();
    if (FormatStation(back) != FormatStation(s)) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  switch (data[0] % 3) {
    case 0: FuzzServer(data + 1, size - 1); break;
    case 1: FuzzReply(data + 1, size - 1); break;
    default: FuzzStationFile(data + 1, size - 1); break;
  }
  return 0;
}
