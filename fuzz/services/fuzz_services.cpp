// libFuzzer target of the service host: requests of the services channel, decoded and run on a
// host whose registry names a few services of a test library (FuzzService.cpp), some of which
// load and some of which fail to, and the host's registry reader on arbitrary files.
//
// Input, first byte 0xF0 or more: the rest is a registry file; every entry read must be usable.
// Otherwise: a run of requests, each a 16-bit little-endian length and that many bytes, run in
// turn on a fresh host (FuzzA loaded at start). Ids change from one host to the next, so no
// input could name a loaded service by its id: in a request to deregister or control, a first
// id byte under 0x40 picks one of the ids this run has seen (answers of activations and
// look-ups, refused and unloaded ones too) and the other three id bytes are ignored; any other
// first byte leaves the id as written.
//
// Every request is decoded a second time here, by a model of the channel's format written apart
// from the host's reader, and run against a model of the host and of the library: a request
// the model finds malformed must get no answer, and every answer must be, byte for byte, the
// one the model expects (ids: nonzero and never given twice; those of failed loads unchecked).
// At the end the host's log must hold one line per load, failed load and unload, and an unload
// of everything must leave nothing loaded.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "HostLog.h"
#include "Registry.h"
#include "RequestHandler.h"
#include "ServiceHost.h"

namespace fs = std::filesystem;

namespace {

// ---- what the registry holds and what each entry's load must give

struct Entry {
  const char* name;
  const char* device;
  DWORD loadError;     // ERROR_SUCCESS when it loads
  uint64_t context;    // the context its Init returns, when it loads
  bool program = false;  // a service program (its control codes are the host's own answers)
};

const Entry kEntries[] = {
    {"FuzzA", "FZA1:", ERROR_SUCCESS, 0x1010},
    {"fuzzb", "FZA2:", ERROR_SUCCESS, 0x1021},
    {"FuzzTwin", "FZA1:", ERROR_SUCCESS, 0x1032},
    {"FuzzDead", "FZA3:", ERROR_GEN_FAILURE, 0},
    {"FuzzRefused", "FZR1:", ERROR_GEN_FAILURE, 0},
    {"FuzzMissing", "FZM1:", ERROR_PROC_NOT_FOUND, 0},
    {"FuzzNoLibrary", "FZN1:", ERROR_MOD_NOT_FOUND, 0},
    {"FuzzNoProgram", "FZP1:", ERROR_FILE_NOT_FOUND, 0},
    {"FuzzProgram", "FZP2:", ERROR_SUCCESS, 0, true},
};

// The program of FuzzProgram, started with 30 (seconds): it runs until it is stopped (every
// input unloads it long before it would end by itself; one left by a crashed run ends soon).
constexpr const char* kProgram = "/bin/sleep";
constexpr size_t kEntryCount = sizeof kEntries / sizeof kEntries[0];

std::string RegistryText(const std::string& library, const std::string& folder) {
  std::string lib = "Library=" + library + "\n";
  return "; services of the fuzz target\n"
         "[FuzzA]\nPrefix=FZA\nInstance=1\n" + lib + "Context=0x10\nLoad=1\n"
         "[fuzzb]\nprefix=FZA\ninstance=2\n" + lib + "context=33\n"
         "[FuzzTwin]\nPrefix=FZA\nInstance=1\n" + lib + "Context=0x32\r\n"
         "[FuzzDead]\nPrefix=FZA\nInstance=3\n" + lib + "Context=0xDEAD\n"
         "[FuzzRefused]\nPrefix=FZR\nInstance=1\n" + lib +
         "[FuzzMissing]\nPrefix=FZM\nInstance=1\n" + lib +
         "[FuzzNoLibrary]\nPrefix=FZN\nInstance=1\nLibrary=" + folder + "/absent.so\n"
         "[FuzzNoProgram]\nPrefix=FZP\nInstance=1\nProgram=" + folder + "/absent\n"
         "[FuzzProgram]\nPrefix=FZP\nInstance=2\nProgram=" + kProgram + "\nArguments=30\nStopTimeout=2000\n";
}

struct Scratch {
  std::string folder;
  std::string registry;
  std::string log;
  std::string library;
};

const Scratch& Folders() {
  static const Scratch& scratch = *[] {
    std::string pattern = (fs::temp_directory_path() / "vq-fuzz-services-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    auto* s = new Scratch{pattern, pattern + "/services.ini", pattern + "/host.log", VQ_FUZZ_SERVICE};
    std::ofstream(s->registry, std::ios::binary) << RegistryText(s->library, s->folder);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(Folders().folder, ec);
    });
    return s;
  }();
  return scratch;
}

[[noreturn]] void Fail(const char* what) {
  fprintf(stderr, "fuzz_services: %s\n", what);
  std::abort();
}

void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// ---- the model's own reading of a request

struct Reader {
  const uint8_t* p;
  size_t size;
  size_t pos = 0;
  bool ok = true;

  bool Take(size_t n) {
    if (!ok || size - pos < n) ok = false;
    return ok;
  }
  uint32_t Le(int bytes) {
    if (!Take(static_cast<size_t>(bytes))) return 0;
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(p[pos + static_cast<size_t>(i)]) << (8 * i);
    pos += static_cast<size_t>(bytes);
    return v;
  }
  std::u16string Text() {
    std::u16string t;
    uint32_t n = Le(2);
    if (n > 260 || !Take(2 * static_cast<size_t>(n))) {
      ok = false;
      return t;
    }
    for (uint32_t i = 0; i < n; ++i) t.push_back(static_cast<char16_t>(Le(2)));
    return t;
  }
  std::vector<uint8_t> Bytes() {
    std::vector<uint8_t> b;
    uint32_t n = Le(4);
    if (n > 65536 || !Take(n)) {
      ok = false;
      return b;
    }
    b.assign(p + pos, p + pos + n);
    pos += n;
    return b;
  }
  bool End() const { return ok && pos == size; }
};

struct Expect {
  std::vector<uint8_t> bytes;
  void Le(uint32_t v, int n) {
    for (int i = 0; i < n; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void Head(uint16_t op, uint32_t result, uint32_t error) {
    Le(0x56535156, 4);
    Le(1, 2);
    Le(op, 2);
    Le(result, 4);
    Le(error, 4);
  }
  void Text(const std::string& t) {
    Le(static_cast<uint32_t>(t.size()), 2);
    for (unsigned char c : t) Le(c, 2);
  }
  void Bytes(const std::vector<uint8_t>& b) {
    Le(static_cast<uint32_t>(b.size()), 4);
    bytes.insert(bytes.end(), b.begin(), b.end());
  }
};

uint32_t AnswerU32(const std::vector<uint8_t>& a, size_t at);

// Stands in the model's list for a process id.
constexpr const char* kPid = "\x01pid\x01";

// Whether an answer is the expected one, where the list text of the expected answer (from
// listAt, after its block count) may hold kPid for any run of digits.
bool SameAnswer(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want, size_t listAt) {
  if (listAt == 0 || want.size() < listAt) return got == want;
  if (got.size() < listAt || !std::equal(want.begin(), want.begin() + static_cast<std::ptrdiff_t>(listAt) - 4, got.begin())) {
    return false;
  }
  const std::string g(got.begin() + static_cast<std::ptrdiff_t>(listAt), got.end());
  const std::string w(want.begin() + static_cast<std::ptrdiff_t>(listAt), want.end());
  const std::string pid = kPid;
  size_t gi = 0, wi = 0;
  while (wi < w.size()) {
    if (w.compare(wi, pid.size(), pid) == 0) {
      size_t digits = gi;
      while (gi < g.size() && g[gi] >= '0' && g[gi] <= '9') ++gi;
      if (gi == digits) return false;
      wi += pid.size();
    } else {
      if (gi >= g.size() || g[gi] != w[wi]) return false;
      ++gi;
      ++wi;
    }
  }
  // The block's count is the text's length.
  return gi == g.size() && AnswerU32(got, listAt - 4) == g.size();
}

// ---- the model of the host and the library

struct Loaded {
  size_t entry;
  uint32_t id;
  uint64_t sequence;
};

struct Model {
  std::vector<Loaded> loaded;   // in load order
  std::set<uint32_t> given;     // every id an answer carried
  std::vector<uint32_t> seen;   // the ids a request may pick, in the order first seen
  int started[16] = {};         // the library's state, per context slot
  uint64_t sequence = 0;
  int loads = 0, failedLoads = 0, unloads = 0;

  const Loaded* ById(uint32_t id) const {
    for (const Loaded& l : loaded) {
      if (l.id == id) return &l;
    }
    return nullptr;
  }
  const Loaded* ByDevice(const std::string& device) const {
    for (const Loaded& l : loaded) {
      if (device == kEntries[l.entry].device) return &l;
    }
    return nullptr;
  }
  void See(uint32_t id) {
    if (std::find(seen.begin(), seen.end(), id) == seen.end()) seen.push_back(id);
  }
  void Load(size_t entry, uint32_t id) {
    loaded.push_back({entry, id, ++sequence});
    if (!kEntries[entry].program) started[kEntries[entry].context & 0xF] = 1;
    ++loads;
  }
  void Unload(uint32_t id) {
    for (size_t i = 0; i < loaded.size(); ++i) {
      if (loaded[i].id == id) {
        if (!kEntries[loaded[i].entry].program) started[kEntries[loaded[i].entry].context & 0xF] = 0;
        loaded.erase(loaded.begin() + static_cast<std::ptrdiff_t>(i));
        ++unloads;
        return;
      }
    }
  }
};

std::string FileName(const std::string& path) {
  size_t cut = path.find_last_of('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

// A new id from an answer: nonzero and never given before by this host.
void NewId(Model& m, uint32_t id) {
  Check(id != 0, "an id of 0 was given");
  Check(m.given.insert(id).second, "an id was given twice");
  m.See(id);
}

uint32_t AnswerU32(const std::vector<uint8_t>& a, size_t at) {
  if (a.size() < at + 4) return 0;
  return static_cast<uint32_t>(a[at]) | static_cast<uint32_t>(a[at + 1]) << 8 |
         static_cast<uint32_t>(a[at + 2]) << 16 | static_cast<uint32_t>(a[at + 3]) << 24;
}

// The library's answer to a control code, as FuzzService.cpp documents it.
BOOL Control(Model& m, uint64_t context, uint32_t code, const std::vector<uint8_t>* in, uint32_t inSize,
             std::vector<uint8_t>* out, uint32_t outSize, uint32_t* returned, uint32_t& lastError) {
  int& started = m.started[context & 0xF];
  switch (code) {
    case IOCTL_SERVICE_START:
      started = 1;
      return TRUE;
    case IOCTL_SERVICE_STOP:
      started = 0;
      return TRUE;
    case IOCTL_SERVICE_STATUS:
      if (out == nullptr || outSize < 4) {
        lastError = ERROR_INVALID_USER_BUFFER;
        return FALSE;
      }
      for (int i = 0; i < 4; ++i) (*out)[static_cast<size_t>(i)] = i == 0 ? static_cast<uint8_t>(started) : 0;
      if (returned != nullptr) *returned = 4;
      return TRUE;
    case 0x00F00000: {
      uint32_t n = 0;
      if (in != nullptr && out != nullptr) {
        n = std::min(inSize, outSize);
        for (uint32_t i = 0; i < n; ++i) (*out)[i] = (*in)[inSize - 1 - i];
      }
      if (returned != nullptr) *returned = n;
      return TRUE;
    }
    case 0x00F00004:
      lastError += 1;
      return FALSE;
    case 0x00F00008:
      if (out == nullptr || outSize < 8) {
        lastError = ERROR_INSUFFICIENT_BUFFER;
        return FALSE;
      }
      for (size_t i = 0; i < 8; ++i) (*out)[i] = static_cast<uint8_t>(context >> (8 * i));
      if (returned != nullptr) *returned = 8;
      return TRUE;
    case 0x00F0000C: {
      uint32_t sum = 0xFFFFFFFFu;
      if (in != nullptr) {
        sum = 0;
        for (uint8_t b : *in) sum += b;
      }
      if (out != nullptr && outSize >= 4) {
        for (size_t i = 0; i < 4; ++i) (*out)[i] = static_cast<uint8_t>(sum >> (8 * i));
      }
      if (returned != nullptr) *returned = inSize;
      return TRUE;
    }
    default:
      lastError = ERROR_INVALID_PARAMETER;
      return FALSE;
  }
}

// What the host must answer to request (nothing when it is malformed). Updates the model; an
// activation's new id is taken from the answer, so it is filled in afterwards (idAt).
bool Predict(Model& m, const Scratch& s, const std::vector<uint8_t>& request, Expect& e, size_t& idAt,
             size_t& activated, size_t& listAt) {
  idAt = 0;
  listAt = 0;
  activated = kEntryCount;
  Reader r{request.data(), request.size()};
  uint32_t magic = r.Le(4);
  uint32_t version = r.Le(2);
  uint32_t op = r.Le(2);
  if (!r.ok || magic != 0x56535156 || version != 1) return false;
  switch (op) {
    case 1: {  // activate: name, client information
      std::u16string name = r.Text();
      r.Le(4);
      if (!r.End()) return false;
      std::string narrow;
      bool isNarrow = true;
      for (char16_t c : name) {
        if (c == 0 || c >= 0x100) isNarrow = false;
        narrow.push_back(static_cast<char>(c));
      }
      DWORD error = ERROR_SERVICE_DOES_NOT_EXIST;
      size_t entry = kEntryCount;
      for (size_t i = 0; isNarrow && i < kEntryCount; ++i) {
        if (SameNoCase(narrow, kEntries[i].name)) entry = i;
      }
      if (entry < kEntryCount) {
        bool running = false;
        for (const Loaded& l : m.loaded) running = running || l.entry == entry;
        if (running) {
          error = ERROR_SERVICE_ALREADY_RUNNING;
        } else if (m.ByDevice(kEntries[entry].device) != nullptr) {
          error = ERROR_ALREADY_EXISTS;
        } else {
          error = kEntries[entry].loadError;
          activated = entry;
          if (error != ERROR_SUCCESS) ++m.failedLoads;
        }
      }
      e.Head(1, error == ERROR_SUCCESS, error);
      idAt = e.bytes.size();
      e.Le(0, 4);
      return true;
    }
    case 2: {  // look-up: device name
      std::u16string name = r.Text();
      if (!r.End()) return false;
      size_t n = name.size() == 5 && name[4] == u':' ? 4 : name.size();
      std::string device;
      bool good = n == 4;
      for (size_t i = 0; good && i < 4; ++i) {
        char16_t c = name[i];
        if (c >= u'a' && c <= u'z') c = static_cast<char16_t>(c - 32);
        bool digit = c >= u'0' && c <= u'9', letter = c >= u'A' && c <= u'Z';
        good = i < 3 ? digit || letter : digit;
        device.push_back(static_cast<char>(c));
      }
      device += ':';
      const Loaded* l = good ? m.ByDevice(device) : nullptr;
      DWORD error = !good ? ERROR_INVALID_PARAMETER : l != nullptr ? ERROR_SUCCESS : ERROR_SERVICE_NOT_ACTIVE;
      e.Head(2, error == ERROR_SUCCESS, error);
      e.Le(l != nullptr ? l->id : 0, 4);
      e.Text(l == nullptr ? "" : kEntries[l->entry].program ? FileName(kProgram) : FileName(s.library));
      if (l != nullptr) m.See(l->id);
      return true;
    }
    case 3: {  // deregister: id
      uint32_t id = r.Le(4);
      if (!r.End()) return false;
      DWORD error = m.ById(id) != nullptr ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
      m.Unload(id);
      e.Head(3, error == ERROR_SUCCESS, error);
      return true;
    }
    case 4: {  // control code
      uint32_t id = r.Le(4);
      uint32_t code = r.Le(4);
      uint32_t lastError = r.Le(4);
      uint32_t flags = r.Le(1);
      uint32_t inSize = r.Le(4);
      std::vector<uint8_t> in = r.Bytes();
      uint32_t outSize = r.Le(4);
      std::vector<uint8_t> out = r.Bytes();
      uint32_t returned = r.Le(4);
      if (!r.End()) return false;
      bool hasIn = (flags & 1) != 0, hasOut = (flags & 2) != 0, hasReturned = (flags & 4) != 0;
      if ((hasIn && in.size() != inSize) || (hasOut && out.size() != outSize)) return false;
      BOOL result = FALSE;
      const Loaded* l = m.ById(id);
      if (l == nullptr) {
        lastError = ERROR_INVALID_HANDLE;
      } else if (kEntries[l->entry].program) {
        // A program has no entry points: the host answers the status query (it runs) and
        // refuses the rest.
        if (code != IOCTL_SERVICE_STATUS) {
          lastError = ERROR_NOT_SUPPORTED;
        } else if (!hasOut || outSize < 4) {
          lastError = ERROR_INVALID_USER_BUFFER;
        } else {
          out[0] = 1;
          out[1] = out[2] = out[3] = 0;
          if (hasReturned) returned = 4;
          result = TRUE;
        }
      } else {
        result = Control(m, kEntries[l->entry].context, code, hasIn ? &in : nullptr, inSize, hasOut ? &out : nullptr,
                         outSize, hasReturned ? &returned : nullptr, lastError);
      }
      e.Head(4, static_cast<uint32_t>(result), lastError);
      e.Bytes(hasOut ? out : std::vector<uint8_t>());
      e.Le(returned, 4);
      return true;
    }
    case 5: {  // list
      if (!r.End()) return false;
      std::string text;
      for (const Loaded& l : m.loaded) {
        char context[32];
        snprintf(context, sizeof context, "0x%llx", static_cast<unsigned long long>(kEntries[l.entry].context));
        // A program's line ends with its process id, which the model cannot know: kPid stands
        // for it (see SameList).
        text += std::string(kEntries[l.entry].device) + " " + kEntries[l.entry].name +
                (kEntries[l.entry].program ? std::string(" program=") + kProgram + " pid=" + kPid
                                           : " library=" + s.library + " context=" + context) +
                "\n";
      }
      e.Head(5, 1, 0);
      listAt = e.bytes.size() + 4;
      e.Bytes(std::vector<uint8_t>(text.begin(), text.end()));
      return true;
    }
    default:
      return false;
  }
}

// The events of the host's log, by name.
std::map<std::string, int> LogEvents(const std::string& path) {
  std::map<std::string, int> events;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string date, time, event;
    words >> date >> time >> event;
    ++events[event];
  }
  return events;
}

void RunRequests(const Scratch& s, const uint8_t* data, size_t size) {
  std::error_code ec;
  fs::remove(s.log, ec);
  CHostLog log(s.log, false);
  CServiceHost host(s.registry, log);
  host.LoadAtStart();
  Model m;
  uint32_t first = 0;
  std::string file;
  Check(host.Lookup("FZA1:", first, file) == ERROR_SUCCESS, "the service loaded at start is not found");
  NewId(m, first);
  m.Load(0, first);

  size_t pos = 0;
  for (int count = 0; pos + 2 <= size && count < 64; ++count) {
    size_t length = std::min<size_t>(data[pos] | data[pos + 1] << 8, size - pos - 2);
    std::vector<uint8_t> request(data + pos + 2, data + pos + 2 + length);
    pos += 2 + length;
    if (request.size() >= 12 && (request[6] == 3 || request[6] == 4) && request[7] == 0 && request[8] < 0x40 &&
        !m.seen.empty()) {
      uint32_t id = m.seen[request[8] % m.seen.size()];
      for (size_t i = 0; i < 4; ++i) request[8 + i] = static_cast<uint8_t>(id >> (8 * i));
    }
    Expect e;
    size_t idAt = 0, activated = kEntryCount, listAt = 0;
    bool wellFormed = Predict(m, s, request, e, idAt, activated, listAt);
    vq::services::CWireWriter answer;
    bool answered = HandleRequest(host, request.data(), request.size(), answer);
    Check(answered == wellFormed, wellFormed ? "a well-formed request got no answer" : "a malformed request got an answer");
    if (!answered) continue;
    const std::vector<uint8_t>& got = answer.Bytes();
    if (activated < kEntryCount) {
      uint32_t id = AnswerU32(got, idAt);
      if (kEntries[activated].loadError == ERROR_SUCCESS) {
        NewId(m, id);
        m.Load(activated, id);
      } else if (id != 0) {
        m.See(id);  // a refused load's id must name nothing afterwards
      }
      for (size_t i = 0; i < 4; ++i) e.bytes[idAt + i] = static_cast<uint8_t>(id >> (8 * i));
    }
    if (!SameAnswer(got, e.bytes, listAt)) {
      fprintf(stderr, "request %d:", count);
      for (uint8_t b : request) fprintf(stderr, " %02x", b);
      fprintf(stderr, "\nanswer:  ");
      for (uint8_t b : got) fprintf(stderr, " %02x", b);
      fprintf(stderr, "\nexpected:");
      for (uint8_t b : e.bytes) fprintf(stderr, " %02x", b);
      fprintf(stderr, "\n");
      Fail("an answer differs from the model's");
    }
  }

  std::map<std::string, int> events = LogEvents(s.log);
  Check(events["load"] == m.loads, "the log's loads differ from the model's");
  Check(events["load-failed"] == m.failedLoads, "the log's failed loads differ from the model's");
  Check(events["unload"] == m.unloads, "the log's unloads differ from the model's");
  int stillLoaded = static_cast<int>(m.loaded.size());
  host.UnloadAll();
  Check(host.List().empty(), "services remain loaded after the unload of everything");
  Check(LogEvents(s.log)["unload"] == m.unloads + stillLoaded, "the unload of everything logged other unloads");
}

void ReadRegistryFile(const Scratch& s, const uint8_t* data, size_t size) {
  const std::string registry = s.folder + "/any.ini";
  FILE* f = fopen(registry.c_str(), "wb");
  if (f == nullptr) return;
  fwrite(data, 1, size, f);
  fclose(f);
  std::vector<ServiceConfig> services;
  std::vector<std::string> problems;
  ReadRegistry(registry, services, problems);
  for (const ServiceConfig& c : services) {
    bool prefixOk = c.prefix.size() == 3;
    for (char ch : c.prefix) prefixOk = prefixOk && ((ch >= '0' && ch <= '9') || (Lower(ch) >= 'a' && Lower(ch) <= 'z'));
    Check(prefixOk && c.instance >= 0 && c.instance <= 9 && c.library.empty() != c.program.empty(),
          "the registry reader gave an entry that cannot work");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Scratch& s = Folders();
  if (size > 0 && data[0] >= 0xF0) {
    ReadRegistryFile(s, data + 1, size - 1);
  } else {
    RunRequests(s, data + (size > 0 ? 1 : 0), size > 0 ? size - 1 : 0);
  }
  return 0;
}
