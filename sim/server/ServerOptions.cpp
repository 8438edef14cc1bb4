/*
 * Turns the command line into a ServerOptions and holds the text that --help prints. One pass over
 * argv splits an argument into a name and an optional value, checks the value and stores it, and
 * stops at the first mistake with the reason in error. Checks that compare two options wait until
 * the pass is over, so those options may come in either order. The caller's struct is filled in
 * along the way, so after a failure it keeps what was read before the mistake.
 */
#include "ServerOptions.h"

#include <arpa/inet.h>

#include <charconv>
#include <cstring>

const char kServerUsage[] =
    "Usage: vqserver (--state FILE | --empty) [options]\n"
    "Stand-in for the controller server: holds a whole station and serves the calls of\n"
    "libVQClient.so on the call port.\n"
    "\n"
    "  --listen ADDR        IPv4 address to listen on (default 127.0.0.1)\n"
    "  --port N             call port (default 5123)\n"
    "  --events-port N      events port (default 5124; 0: none). Connections there are\n"
    "                       accepted and kept open; no events are sent.\n"
    "  --state FILE         load the station from FILE (format: see the stations/ folder)\n"
    "  --empty              start with an empty station\n"
    "  --save FILE          write the station to FILE at start, after every successful\n"
    "                       write call and at exit (SIGTERM, SIGINT); each save replaces the\n"
    "                       file whole. A save that fails is said on standard error; the\n"
    "                       server serves on from memory, the write whose save failed\n"
    "                       answers code 5 (it is kept) and the next change saves again.\n"
    "  --strict             refuse records that name missing records (a tank's grade, a\n"
    "                       hose's pump and tank, a card client's parent) and parent loops,\n"
    "                       in the state file and in write calls (code 2, loops code 3)\n"
    "  --fail CALL=CODE[@N] answer CALL with CODE instead of serving it; with @N only the\n"
    "                       N-th time the server receives CALL (counted over the whole run)\n"
    "  --drop CALL[@N]      close the connection when CALL arrives, without answering\n"
    "  --silent CALL[@N]    never answer CALL (later calls are served again)\n"
    "  --log                log every call served to standard error\n"
    "  --ready-file FILE    once listening, write \"ready\" and the process id to FILE\n"
    "  --help               show this text\n"
    "\n"
    "CALL is a call name of VQClient.h (ClientLogonEx, GetPortsCount, ...; letter case\n"
    "ignored); --fail, --drop and --silent may be repeated, the first matching rule counts.\n"
    "Once listening, vqserver prints \"vqserver ready ADDR PORT\" on standard output.\n"
    "Exit status: 0 after SIGTERM or SIGINT, 1 when it cannot listen or its save at exit\n"
    "fails, 2 for a bad command line or state file.\n";

namespace {

// Takes the whole string or nothing: from_chars accepts neither a sign nor blanks for an unsigned
// number, and r.ptr != e refuses "80x". The range is tested before the cast, which would turn
// 65536 into 0.
bool ParsePort(const std::string& s, bool allowZero, uint16_t& out) {
  unsigned v = 0;
  const char* b = s.data();
  const char* e = b + s.size();
  auto r = std::from_chars(b, e, v);
  if (s.empty() || r.ec != std::errc() || r.ptr != e || v > 65535 || (v == 0 && !allowZero)) {
    return false;
  }
  out = static_cast<uint16_t>(v);
  return true;
}

}  // namespace

bool ParseServerOptions(int argc, char** argv, ServerOptions& o, std::string& error) {
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    std::string value;
    bool hasValue = false;
    size_t eq = arg.find('=');
    // Splits at the first = so that "--fail=ClientLogonEx=5" gives the name --fail and the value
    // "ClientLogonEx=5".
    if (arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg.resize(eq);
      hasValue = true;
    }
    auto needValue = [&]() -> bool {
      if (hasValue) return true;
      if (i + 1 >= argc) {
        error = arg + " needs a value";
        return false;
      }
      // Takes the next argument as it stands, even one that starts with dashes; ++i keeps the loop
      // from reading it again as an option.
      value = argv[++i];
      return true;
    };
    // Refuses "--log=1" instead of dropping the value silently.
    auto flag = [&]() -> bool {
      if (hasValue) error = arg + " takes no value";
      return !hasValue;
    };
    if (arg == "--help" || arg == "-h") {
      if (!flag()) return false;
      o.help = true;
    } else if (arg == "--listen") {
      if (!needValue()) return false;
      in_addr a{};
      // inet_pton serves as the check here: the parsed address is dropped and the text itself is
      // kept.
      if (inet_pton(AF_INET, value.c_str(), &a) != 1) {
        error = "--listen needs a dotted IPv4 address, not \"" + value + "\"";
        return false;
      }
      o.listen = value;
    } else if (arg == "--port") {
      if (!needValue()) return false;
      if (!ParsePort(value, false, o.port)) {
        error = "--port needs a port from 1 to 65535";
        return false;
      }
    } else if (arg == "--events-port") {
      if (!needValue()) return false;
      if (!ParsePort(value, true, o.eventsPort)) {
        error = "--events-port needs a port from 0 to 65535";
        return false;
      }
    } else if (arg == "--state") {
      if (!needValue()) return false;
      o.state = value;
    } else if (arg == "--save") {
      if (!needValue()) return false;
      o.save = value;
    } else if (arg == "--ready-file") {
      if (!needValue()) return false;
      o.readyFile = value;
    } else if (arg == "--empty") {
      if (!flag()) return false;
      o.empty = true;
    } else if (arg == "--strict") {
      if (!flag()) return false;
      o.strict = true;
    } else if (arg == "--log") {
      if (!flag()) return false;
      o.log = true;
    } else if (arg == "--fail" || arg == "--drop" || arg == "--silent") {
      if (!needValue()) return false;
      FaultAction a = arg == "--fail"   ? FaultAction::Fail
                      : arg == "--drop" ? FaultAction::Drop
                                        : FaultAction::Silent;
      // Rules are added in command line order. On failure the option's name goes in front of the
      // reason that Add left in error.
      if (!o.faults.Add(a, value, error)) {
        error = arg + " " + error;
        return false;
      }
    } else {
      error = "unknown argument \"" + arg + "\"";
      return false;
    }
  }
  // Comes before the checks below so that --help works without --state or --empty.
  if (o.help) return true;
  // Equal means wrong: with both given the test reads false == false, with neither true == true.
  if (o.state.empty() == !o.empty) {
    error = "give either --state FILE or --empty";
    return false;
  }
  // The defaults take part too: "--port 5124" alone is refused because eventsPort is still 5124.
  // An events port of 0 passes, since --port refuses 0.
  if (o.eventsPort == o.port) {
    error = "the events port must differ from the call port";
    return false;
  }
  return true;
}
