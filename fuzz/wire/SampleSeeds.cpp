// Writes the wire target's seeds for the sample station, at build time:
//   station_sample   the station file itself, for the state-file reader
//   server_sample    requests that the server answers with success on that station: every
//                    count, every ordinal, the properties of every record, a write of each
//                    record back with what was read, hoses, prices, device details and
//                    product filters, so that fuzzing starts from the dispatcher's good paths
//   server_text      a request whose text has the most units a text may have (65,535), then
//                    one whose text has one more (which ends the connection)
//   server_body      a request whose body has the most bytes a body may have (1 MiB), then
//                    the prefix of a body one byte longer (which ends the connection)
//   reply_text       a response with a text of 65,535 units, for the reply decoder
//
//   vqfuzz_wire_seeds <sample.station> <output folder>
#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "CConnection.h"
#include "CStation.h"
#include "Dispatcher.h"
#include "StationFile.h"
#include "VQClient.h"
#include "WireCalls.h"
#include "WireFormat.h"

namespace {

bool Write(const std::string& path, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

// Values to try for one integer argument: every identifier and ordinal of the station and a
// few small numbers (-1 is the library's "any" and "none").
std::vector<int64_t> Candidates(const CStation& station) {
  std::set<int64_t> values = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  for (int k = 0; k < kKindCount; ++k) {
    for (const auto& entry : station.records[k]) values.insert(entry.first);
    for (int64_t i = 1; i <= static_cast<int64_t>(station.records[k].size()); ++i) values.insert(i);
  }
  return {values.begin(), values.end()};
}

WireValue Argument(char type, int64_t v) {
  switch (type) {
    case 'h': return WireValue::Int16(static_cast<int16_t>(v));
    case 'q': return WireValue::Int64(static_cast<uint64_t>(v));
    case 'd': return WireValue::Real(1.25);
    case 's': return WireValue::Text(u"seed", 4);
    default: return WireValue::Int32(static_cast<int32_t>(v));
  }
}

// A text field of n units, encoded by hand: the encoder refuses texts over the limit.
void PutText(std::vector<uint8_t>& body, uint32_t units) {
  body.push_back('s');
  for (int i = 0; i < 4; ++i) body.push_back(static_cast<uint8_t>(units >> (8 * i)));
  for (uint32_t u = 0; u < units; ++u) {
    body.push_back(static_cast<uint8_t>('a' + u % 26));
    body.push_back(0);
  }
}

// A whole frame of kind, call and sequence whose fields are texts of the given sizes.
std::vector<uint8_t> TextFrame(uint8_t kind, uint16_t call, uint32_t sequence, const std::vector<uint32_t>& texts) {
  std::vector<uint8_t> body = {'V', 'Q', kind, static_cast<uint8_t>(call), static_cast<uint8_t>(call >> 8)};
  for (int i = 0; i < 4; ++i) body.push_back(static_cast<uint8_t>(sequence >> (8 * i)));
  if (kind == kWireResponse) body.insert(body.end(), 4, 0);
  body.push_back(static_cast<uint8_t>(texts.size()));
  for (uint32_t units : texts) PutText(body, units);
  std::vector<uint8_t> frame;
  const uint32_t size = static_cast<uint32_t>(body.size());
  for (int i = 0; i < 4; ++i) frame.push_back(static_cast<uint8_t>(size >> (8 * i)));
  frame.insert(frame.end(), body.begin(), body.end());
  return frame;
}

// The seeds at the format's limits.
bool WriteLimitSeeds(const std::string& folder) {
  // A call that takes one text and nothing else, so that the longest text is a good request.
  size_t table = 0;
  const WireCallInfo* calls = WireCallTable(&table);
  uint16_t textCall = kCallServerVersion;
  for (size_t c = 0; c < table; ++c) {
    if (std::string(calls[c].request) == "s") textCall = calls[c].call;
  }
  std::vector<uint8_t> text = {0, 255};
  for (uint32_t units : {kWireMaxText, kWireMaxText + 1}) {
    std::vector<uint8_t> frame = TextFrame(kWireRequest, textCall, 2 + units % 2, {units});
    text.insert(text.end(), frame.begin(), frame.end());
  }
  // Seven of the longest texts and one that fills the body to exactly kWireMaxBody bytes: the
  // header (9 bytes), the count (1) and 5 bytes of tag and count per text.
  const uint32_t full = 5 + 2 * kWireMaxText;
  const uint32_t last = (kWireMaxBody - 10 - 7 * full - 5) / 2;
  std::vector<uint8_t> body = {0, 255};
  std::vector<uint8_t> frame = TextFrame(kWireRequest, kCallServerVersion, 2, {kWireMaxText, kWireMaxText,
      kWireMaxText, kWireMaxText, kWireMaxText, kWireMaxText, kWireMaxText, last});
  if (frame.size() != 4 + kWireMaxBody) {
    std::fprintf(stderr, "the body seed has %zu bytes, not %u\n", frame.size() - 4, kWireMaxBody);
    return false;
  }
  body.insert(body.end(), frame.begin(), frame.end());
  for (int i = 0; i < 4; ++i) body.push_back(static_cast<uint8_t>((kWireMaxBody + 1) >> (8 * i)));
  std::vector<uint8_t> reply = {1};
  frame = TextFrame(kWireResponse, kCallServerVersion, 7, {kWireMaxText});
  reply.insert(reply.end(), frame.begin() + 4, frame.end());
  return Write(folder + "/server_text", text) && Write(folder + "/server_body", body) &&
         Write(folder + "/reply_text", reply);
}

// Serves one request as a connection would (its frame decoded in place), with the answer's
// fields copied out.
int32_t Serve(CStation& station, ClientSession& session, const WireMessage& m,
              std::vector<WireValue>& out, bool* wrote) {
  out.clear();
  *wrote = false;
  std::vector<uint8_t> frame;
  WireView view;
  if (!WireEncode(m, frame) || WireDecodeView(frame.data() + 4, frame.size() - 4, view) != WireStatus::Ok) {
    return VQ_E_BAD_ARGUMENT;
  }
  CAnswerFields answer;
  int32_t code = ServeCall(station, session, view, answer, wrote);
  for (size_t i = 0; i < answer.Count(); ++i) out.push_back(answer[i]);
  return code;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <sample.station> <output folder>\n", argv[0]);
    return 2;
  }
  CStation station;
  station.strict = true;
  std::string error;
  if (!LoadStation(argv[1], station, error)) {
    std::fprintf(stderr, "%s: %s does not load: %s\n", argv[0], argv[1], error.c_str());
    return 1;
  }
  std::string folder = argv[2];

  FILE* f = std::fopen(argv[1], "rb");
  std::vector<uint8_t> stationSeed = {2};  // the target's selector for the state-file reader
  if (f != nullptr) {
    int c;
    while ((c = std::fgetc(f)) != EOF) stationSeed.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
  }

  // The server seed: selector 0, then a piece size of 256 bytes, then the frames.
  std::vector<uint8_t> serverSeed = {0, 255};
  ClientSession session;
  session.loggedOn = true;
  CStation scratch = station;
  const std::vector<int64_t> candidates = Candidates(station);
  uint32_t sequence = 2;
  size_t table = 0;
  const WireCallInfo* calls = WireCallTable(&table);
  for (size_t c = 0; c < table; ++c) {
    const WireCallInfo& info = calls[c];
    if (info.call == kCallClientLogonEx || info.call == kCallClientLogoff) continue;
    std::string request = info.request;
    std::string name = info.name;
    bool isSet = name.rfind("Set", 0) == 0;
    const WireCallInfo* get = isSet ? WireFindCallByName(("Get" + name.substr(3)).c_str()) : nullptr;
    // Integer arguments from the candidates: the first (and for two-argument calls the second)
    // runs over all of them; of the product filters' six, the reserved four stay 0 and
    // "enabled" is -1 (any). At most a dozen successful requests of each call are kept.
    const bool writeBack = get != nullptr && request[0] == 'i' && std::string(get->request) == "i";
    const size_t most = 12;
    size_t kept = 0;
    for (int64_t first : candidates) {
      for (int64_t second : request.size() >= 2 && !writeBack ? candidates : std::vector<int64_t>{0}) {
        if (kept >= most) break;
        WireMessage m;
        m.call = info.call;
        m.sequence = sequence;
        if (writeBack) {
          // A write of a record back with what its read gives.
          WireMessage read;
          read.call = get->call;
          read.values.push_back(WireValue::Int32(static_cast<int32_t>(first)));
          std::vector<WireValue> out;
          bool wrote = false;
          if (Serve(scratch, session, read, out, &wrote) != VQ_OK) continue;
          m.values.push_back(WireValue::Int32(static_cast<int32_t>(first)));
          for (size_t i = 0; i < out.size() && i + 1 < request.size(); ++i) {
            WireValue v = out[i];
            v.type = request[i + 1];
            m.values.push_back(v);
          }
        } else {
          for (size_t i = 0; i < request.size(); ++i) {
            int64_t v = i == 0 ? first : i == 1 ? second : (request.size() == 6 ? -1 : 0);
            if (request.size() == 6 && i > 0 && i < 5) v = 0;  // reserved filter values
            m.values.push_back(Argument(request[i], v));
          }
        }
        std::vector<WireValue> out;
        bool wrote = false;
        if (Serve(scratch, session, m, out, &wrote) != VQ_OK) continue;
        std::vector<uint8_t> frame;
        if (!WireEncode(m, frame)) continue;
        serverSeed.insert(serverSeed.end(), frame.begin(), frame.end());
        ++sequence;
        ++kept;
        if (request.empty()) break;
      }
      if (request.empty() || kept >= most) break;
    }
  }
  // The seed must do what it is for: replayed through a connection as the target feeds it,
  // after the target's logon, every request is answered with success.
  {
    CStation replay = station;
    ServerContext context;
    context.station = &replay;
    CConnection connection(context, 1);
    WireMessage logon;
    logon.call = kCallClientLogonEx;
    logon.sequence = 1;
    for (int v : {kWireProtocolVersion, 110, 5, 5124, 10000, 0, 0, 1024}) logon.values.push_back(WireValue::Int32(v));
    std::vector<uint8_t> frame;
    WireEncode(logon, frame);
    frame.insert(frame.end(), serverSeed.begin() + 2, serverSeed.end());
    if (!connection.Feed(frame.data(), frame.size())) {
      std::fprintf(stderr, "%s: the server closed the connection on the seed\n", argv[0]);
      return 1;
    }
    std::vector<uint8_t>& out = connection.Output();
    size_t pos = 0, answers = 0;
    uint32_t body = 0;
    while (pos < out.size() && WirePeekFrame(out.data() + pos, out.size() - pos, &body) == 1) {
      WireMessage m;
      if (WireDecode(out.data() + pos + 4, body, m) != WireStatus::Ok || m.result != VQ_OK) {
        std::fprintf(stderr, "%s: call %u of the seed failed (%d)\n", argv[0], m.call, m.result);
        return 1;
      }
      pos += 4 + body;
      ++answers;
    }
    std::printf("server seed: %zu requests answered with success\n", answers - 1);
  }
  if (!Write(folder + "/station_sample", stationSeed) || !Write(folder + "/server_sample", serverSeed) ||
      !WriteLimitSeeds(folder)) {
    std::fprintf(stderr, "%s: cannot write the seeds in %s\n", argv[0], folder.c_str());
    return 1;
  }
  return 0;
}
