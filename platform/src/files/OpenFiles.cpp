/*
 * Counts this process's opens per device and inode under one mutex, so a file opened twice stays
 * listed until both opens are forgotten.
 */
#include "files/OpenFiles.h"

#include <map>
#include <mutex>
#include <utility>

namespace vq {

namespace {

struct Registry {
  std::mutex lock;
  std::map<std::pair<dev_t, ino_t>, long> opens;
};

// Never destroyed: streams and handles may close during the process's exit.
Registry& TheRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

}  // namespace

void NoteOpenFile(dev_t dev, ino_t ino) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  ++r.opens[{dev, ino}];
}

void ForgetOpenFile(dev_t dev, ino_t ino) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto found = r.opens.find({dev, ino});
  // A file with no entry is ignored. The entry must go at zero because IsFileOpen tests for its
  // presence, not its count.
  if (found != r.opens.end() && --found->second <= 0) r.opens.erase(found);
}

bool IsFileOpen(dev_t dev, ino_t ino) {
  Registry& r = TheRegistry();
  std::lock_guard<std::mutex> guard(r.lock);
  return r.opens.count({dev, ino}) != 0;
}

}  // namespace vq
