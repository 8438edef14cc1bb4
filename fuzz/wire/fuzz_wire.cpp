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
#include <algorithm>
#include <map>
#include <utility>
#include <string>
#include <vector>

#include "CConnection.h"
#include "CFaultPlan.h"
#include "VQClient.h"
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

// ---- a model of the frames, read apart from the wire decoder

// One body as the format says it is: "VQ", kind, call, sequence, a result for responses, a
// field count (at most 64) and the fields, ending exactly after the last. Fills what the
// checks need; false for any defect.
struct ModelMessage {
  uint8_t kind = 0;
  uint16_t call = 0;
  uint32_t sequence = 0;
  int32_t result = 0;
  std::vector<WireValue> values;
};

bool ModelDecode(const uint8_t* p, size_t size, ModelMessage& m) {
  size_t pos = 0;
  auto take = [&](size_t n, uint64_t& v) {
    if (size - pos < n) return false;
    v = 0;
    for (size_t i = 0; i < n; ++i) v |= static_cast<uint64_t>(p[pos + i]) << (8 * i);
    pos += n;
    return true;
  };
  uint64_t v = 0;
  if (size < 2 || p[0] != 'V' || p[1] != 'Q') return false;
  pos = 2;
  if (!take(1, v) || (v != kWireRequest && v != kWireResponse)) return false;
  m.kind = static_cast<uint8_t>(v);
  if (!take(2, v)) return false;
  m.call = static_cast<uint16_t>(v);
  if (!take(4, v)) return false;
  m.sequence = static_cast<uint32_t>(v);
  if (m.kind == kWireResponse) {
    if (!take(4, v)) return false;
    m.result = static_cast<int32_t>(static_cast<uint32_t>(v));
  }
  uint64_t count = 0;
  if (!take(1, count) || count > 64) return false;
  for (uint64_t i = 0; i < count; ++i) {
    uint64_t tag = 0;
    if (!take(1, tag)) return false;
    WireValue f;
    f.type = static_cast<char>(tag);
    switch (tag) {
      case 'i':
        if (!take(4, v)) return false;
        f.integer = static_cast<int32_t>(static_cast<uint32_t>(v));
        break;
      case 'h':
        if (!take(2, v)) return false;
        f.integer = static_cast<int16_t>(static_cast<uint16_t>(v));
        break;
      case 'q':
        if (!take(8, v)) return false;
        f.integer = static_cast<int64_t>(v);
        break;
      case 'd':
        if (!take(8, v)) return false;
        std::memcpy(&f.real, &v, 8);
        break;
      case 's': {
        uint64_t units = 0;
        // The units themselves matter to no check here (the field's type does).
        if (!take(4, units) || units > 65535 || (size - pos) / 2 < units) return false;
        pos += 2 * units;
        break;
      }
      case 'n':
        f.type = 's';
        f.isNull = true;
        break;
      default:
        return false;
    }
    m.values.push_back(f);
  }
  return pos == size;
}

// The fault rules an input asks for: up to two, each from 4 bytes (action, call, n, code).
struct ModelRule {
  FaultAction action;
  uint16_t call;
  uint64_t nth;
  int32_t code;
};

// What the connection must do with one well-framed request, and what must come out.
struct Expected {
  bool answered = true;
  bool ends = false;
  bool logged = true;
  int32_t code = 0;
  bool codeKnown = false;
};

uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_wire: %s\n", what);
  std::abort();
}

// The server half: after a proper logon, the input's frames arrive in pieces (the first byte
// sets their size). With a first selector byte from 128 up, the input's last 8 bytes set up to
// two fault rules. Every request the model reads as well-framed gets exactly one answer, in
// order, with its call and sequence (none for a --silent rule), the connection ends exactly
// where the model says (broken framing, a malformed body, a --drop rule), the codes of
// unknown calls, mismatched fields and --fail rules are theirs, every answer's fields are
// those of its call, and the connection log holds one line per logged event, with the code
// the answer carries.
void FuzzServer(const uint8_t* data, size_t size, bool withRules) {
  CStation station = SampleStation();
  std::vector<ModelRule> rules;
  CFaultPlan plan;
  if (withRules && size >= 9) {
    size -= 8;
    size_t table = 0;
    const WireCallInfo* calls = WireCallTable(&table);
    for (int r = 0; r < 2; ++r) {
      const uint8_t* b = data + size + 4 * r;
      FaultAction action = static_cast<FaultAction>(b[0] % 4);
      if (action == FaultAction::None) continue;
      const WireCallInfo& info = calls[b[1] % table];
      uint64_t nth = b[2] % 4;
      int32_t code = static_cast<int8_t>(b[3]) != 0 ? static_cast<int8_t>(b[3]) : 1;
      std::string text = info.name;
      if (action == FaultAction::Fail) text += "=" + std::to_string(code);
      if (nth != 0) text += "@" + std::to_string(nth);
      std::string error;
      if (plan.Add(action, text, error)) {
        rules.push_back({action, info.call, nth, code});
      } else if (error.empty()) {
        Fail("a refused fault rule gives no reason");
      }
    }
  }
  char* logText = nullptr;
  size_t logSize = 0;
  FILE* log = open_memstream(&logText, &logSize);
  if (log == nullptr) std::abort();
  ServerContext context;
  context.station = &station;
  context.faults = &plan;
  context.log = log;
  CConnection connection(context, 1);

  WireMessage logon;
  logon.call = kCallClientLogonEx;
  logon.sequence = 1;
  for (int v : {kWireProtocolVersion, 110, 5, 5124, 10000, 0, 0, 1024}) {
    logon.values.push_back(WireValue::Int32(v));
  }
  std::vector<uint8_t> frame;
  WireEncode(logon, frame);
  // The logon is served as any request is; the rules may make it fail, but it still gets its
  // answer or ends the connection: it goes through the model with the rest.
  std::vector<uint8_t> stream = frame;
  size_t piece = 1;
  if (size > 0) {
    piece = static_cast<size_t>(data[0]) + 1;
    stream.insert(stream.end(), data + 1, data + size);
  }

  // The model's walk over the whole stream.
  std::vector<std::pair<ModelMessage, Expected>> expected;
  bool modelEnds = false;
  int modelLogLines = 0;
  std::map<uint16_t, uint64_t> counts;
  for (size_t pos = 0; stream.size() - pos >= 4;) {
    uint32_t body = Le32(stream.data() + pos);
    if (body == 0 || body > (1u << 20)) {
      modelEnds = true;
      ++modelLogLines;
      break;
    }
    if (stream.size() - pos - 4 < body) break;
    ModelMessage m;
    if (!ModelDecode(stream.data() + pos + 4, body, m) || m.kind != kWireRequest) {
      modelEnds = true;
      ++modelLogLines;
      break;
    }
    pos += 4 + body;
    Expected e;
    const WireCallInfo* info = WireFindCall(m.call);
    std::vector<WireValue> values = m.values;
    if (info == nullptr) {
      e.code = VQ_E_UNKNOWN_CALL;
      e.codeKnown = true;
      e.logged = false;
    } else if (!WireMatches(values, info->request)) {
      e.code = VQ_E_BAD_ARGUMENT;
      e.codeKnown = true;
    } else {
      uint64_t n = ++counts[m.call];
      for (const ModelRule& r : rules) {
        if (r.call != m.call || (r.nth != 0 && r.nth != n)) continue;
        if (r.action == FaultAction::Drop) {
          e.answered = false;
          e.ends = true;
        } else if (r.action == FaultAction::Silent) {
          e.answered = false;
        } else {
          e.code = r.code;
          e.codeKnown = true;
        }
        break;
      }
    }
    if (e.logged) ++modelLogLines;
    expected.emplace_back(m, e);
    if (e.ends) {
      modelEnds = true;
      break;
    }
  }

  // The connection, fed in pieces; its answers collected after every piece.
  std::vector<uint8_t> answers;
  bool ended = false;
  for (size_t pos = 0; pos < stream.size() && !ended;) {
    size_t n = std::min(piece, stream.size() - pos);
    ended = !connection.Feed(stream.data() + pos, n);
    pos += n;
    std::vector<uint8_t>& out = connection.Output();
    answers.insert(answers.end(), out.begin(), out.end());
    out.clear();
  }
  if (ended != modelEnds) Fail(ended ? "the connection ended where the model goes on" : "the connection went on where the model ends");

  // What every logged request's line must say: its call's name and the code its answer
  // carries (0 for a request that a rule drops or leaves unanswered).
  size_t pos = 0;
  std::vector<std::pair<std::string, int32_t>> logged;
  for (const auto& [request, e] : expected) {
    int32_t code = 0;
    if (e.answered) {
      if (answers.size() - pos < 4) Fail("a request got no answer");
      uint32_t body = Le32(answers.data() + pos);
      ModelMessage a;
      if (body > answers.size() - pos - 4 || !ModelDecode(answers.data() + pos + 4, body, a)) {
        Fail("an answer is not a well-formed frame");
      }
      pos += 4 + body;
      if (a.kind != kWireResponse || a.call != request.call || a.sequence != request.sequence) {
        Fail("an answer does not answer its request");
      }
      if (e.codeKnown && a.result != e.code) Fail("an answer carries another code than the model's");
      if (a.result != 0 && !a.values.empty()) Fail("a failed answer carries fields");
      const WireCallInfo* info = WireFindCall(request.call);
      if (a.result == 0 && (info == nullptr || !WireMatches(a.values, info->response))) {
        Fail("an answer's fields are not its call's");
      }
      code = a.result;
    }
    if (e.logged) logged.emplace_back(WireFindCall(request.call)->name, code);
  }
  if (pos != answers.size()) Fail("the connection sent more answers than requests");

  std::fclose(log);
  std::string text(logText, logSize);
  std::free(logText);
  int lines = 0;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) Fail("the connection log ends inside a line");
    std::string line = text.substr(at, end - at);
    at = end + 1;
    const std::string prefix = "vqserver: client 1: ";
    if (line.rfind(prefix, 0) != 0) Fail("a connection log line without its prefix");
    if (static_cast<size_t>(lines) < logged.size()) {
      const auto& [name, code] = logged[static_cast<size_t>(lines)];
      size_t arrow = line.rfind(") -> ");
      if (line.compare(prefix.size(), name.size() + 1, name + "(") != 0 || arrow == std::string::npos ||
          std::strtol(line.c_str() + arrow + 5, nullptr, 10) != code) {
        Fail("a connection log line does not name its request's call and code");
      }
    }
    ++lines;
  }
  if (lines != modelLogLines) Fail("the connection log does not hold one line per logged request");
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
  // Every call's reply decoder on a short body; a long one (up to the 1 MiB limit) only for
  // the call it names, which keeps the long inputs' runs short.
  const bool isLong = size > 4096;
  const uint16_t named = size >= 5 ? static_cast<uint16_t>(data[3] | data[4] << 8) : 0;
  for (uint16_t call = 1; call < kCallEnd; ++call) {
    if (isLong && call != named) continue;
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
    case 0: FuzzServer(data + 1, size - 1, data[0] >= 128); break;
    case 1: FuzzReply(data + 1, size - 1); break;
    default: FuzzStationFile(data + 1, size - 1); break;
  }
  return 0;
}
