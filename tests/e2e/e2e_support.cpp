// The end-to-end fixture (see e2e_support.h) on the test kit.
#include "e2e_support.h"

#include <sys/stat.h>

#include <atomic>

#include "vqkit/Files.h"

namespace e2e {

// Runs VQExtract as a child process and prepares both sides of the comparisons made on its
// console, its files and the server's state. RunImport writes its input file, goes through
// RunExtract and cuts off the logon lines that ConsoleStart predicts. MaskDate and StateRecord
// reduce longer texts to the parts that can be compared, while CServer owns one server process
// with its own folder.
RunResult RunExtract(const CTempDir& dir, const std::vector<std::string>& args,
                     const std::vector<std::string>& env) {
  std::vector<std::string> all = {"VQ_ROOT=" + dir.Path()};
  all.insert(all.end(), env.begin(), env.end());
  return RunProgram(vqkit::Bin("VQExtract"), args, all);
}

RunResult RunImport(const CTempDir& dir, const CServer& server, const std::string& text,
                    const std::string& name) {
  const std::string file = dir.Path(name);
  if (!WriteFile(file, text)) {
    RunResult failed;
    failed.output = "cannot write " + file;
    return failed;
  }
  RunResult run = RunExtract(dir, {"import", file, server.Address()});
  const std::string start = ConsoleStart(server.Address(), "import");
  if (run.output.starts_with(start))
    run.output.erase(0, start.size());
  else
    run.output = "unexpected start: " + run.output;
  return run;
}

std::string MaskDate(const std::string& text) {
  const std::string key = "DateGenerated=";
  std::string masked;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(pos, end - pos);
    if (line.compare(0, key.size(), key) == 0) {
      // Stopping at "\r" or "\n" keeps the line ending: "DateGenerated=x\r\n" becomes
      // "DateGenerated=*\r\n".
      size_t valueEnd = line.find_first_of("\r\n", key.size());
      if (valueEnd == std::string::npos) valueEnd = line.size();
      if (valueEnd > key.size()) line = key + "*" + line.substr(valueEnd);
    }
    masked += line;
    pos = end;
  }
  return masked;
}

int CountOf(const std::string& text, const std::string& needle) {
  // An empty needle matches everywhere and would move the search on by zero, so the loop would
  // never end.
  if (needle.empty()) return 0;
  int count = 0;
  for (size_t at = text.find(needle); at != std::string::npos;
       at = text.find(needle, at + needle.size()))
    ++count;
  return count;
}

std::string ConsoleStart(const std::string& address, const std::string& mode) {
  return "VQExtract 25.61\n\nConnecting to " + address + " for " + mode + ".\nTry 1, Connecting to " +
         address + " for " + mode + ".\n";
}

std::string ApplicationSection(const std::string& serverVersion) {
  return "\r\n[Application]\r\nName=VQ2Serial service configuration\r\nIniVersion=23.01\r\n"
         "DateGenerated=*\r\nClientVersion=VQClient 1.0\r\nServerVersion=" +
         serverVersion + "\r\n";
}

std::string StationHeader() { return "[station]\nServerVersion = \"VQServer 1.0 (stand-in)\"\n"; }

std::string StateRecord(const std::string& state, const std::string& record) {
  const std::string header = "[" + record + "]\n";
  // The header counts only at the start of a line, and its closing bracket keeps "grade 1" from
  // finding "[grade 10]".
  size_t start = state.rfind(header, 0) == 0 ? 0 : state.find("\n" + header);
  if (start == std::string::npos) return "";
  if (start != 0) ++start;
  size_t end = state.find("\n[", start);
  // The end is one past the newline before the next header, so the record keeps its own last
  // newline.
  std::string text =
      state.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
  while (text.ends_with("\n\n")) text.pop_back();
  return text;
}

CServer::CServer(const CTempDir& dir, const std::string& stateText,
                 const std::vector<std::string>& options, bool saveState) {
  // Each server of the folder keeps its files in a folder of its own.
  static std::atomic<int> servers{0};
  // The count runs through the whole process, so two servers on one dir get different folders,
  // such as server-1 and server-2.
  folder_ = dir.Path("server-" + std::to_string(++servers));
  mkdir(folder_.c_str(), 0755);
  // Created before anything can fail: Running, Address and Stop use server_ even after the early
  // return below.
  server_ = std::make_unique<vqkit::CServerStandIn>(folder_);
  std::string statePath = folder_ + "/station.txt";
  if (!WriteFile(statePath, stateText)) {
    problem_ = "cannot write " + statePath;
    return;
  }
  // An empty statePath_ is what tells State that nothing is saved.
  if (saveState) statePath_ = folder_ + "/saved.txt";
  std::vector<std::string> args = {"--state", statePath, "--log"};
  if (saveState) {
    args.push_back("--save");
    args.push_back(statePath_);
  }
  args.insert(args.end(), options.begin(), options.end());
  server_->Start(args);
}

CServer::~CServer() { Stop(); }

// Runs again from the destructor after an explicit stop, so stopping twice has to stay harmless.
void CServer::Stop() { server_->Stop(); }

std::string CServer::State() const { return statePath_.empty() ? "" : ReadFile(statePath_); }

std::string CServer::Log() const { return server_->Stderr(); }

}  // namespace e2e
