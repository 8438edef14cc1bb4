// The stress run shared by both forms: 8 threads write 10,000 lines each through rotations of a
// 64 KiB limit, with generations enough to keep them all. Every line must be found whole and
// exactly once, each thread's lines in their order, and no generation much past the limit.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "LogTestSupport.h"

namespace logtest {

// Several threads write numbered messages through one log, and the text left on disk then shows
// whether a line was lost, torn, doubled or reordered. RunStress returns once the log is
// destroyed, so the generations can then be read and handed to CheckStress. StressMessage ties the
// two together: writer and checker build the same text from a thread and a line number.
constexpr int kStressThreads = 8;
constexpr int kStressLines = 10000;
constexpr int32_t kStressLimit = 64 * 1024;
// A line takes 29 + 10 + 18 + 1 = 58 bytes on average, so 80,000 lines make about 4.6 MB, or some
// 71 files of 64 KiB: 99 generations drop nothing.
constexpr int16_t kStressGenerations = 99;
// "dd/MM/yyyy HH:mm:ss %6dms " of mode 3
constexpr size_t kStressPrefix = 29;

inline std::string StressMessage(int thread, int line) {
  char head[32];
  std::snprintf(head, sizeof head, "T%d L%05d ", thread, line);
  return head + std::string(static_cast<size_t>(line % 37), static_cast<char>('a' + thread));
}

// Writes the lines; returns the seconds taken, the log's destruction included.
inline double RunStress() {
  auto begin = std::chrono::steady_clock::now();
  {
    CLog log("\\X", "Stress", 3, kStressLimit, kStressGenerations, true, true);
    // Holds the threads back until the last one is created, so that they compete from their first
    // line.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kStressThreads; ++t) {
      threads.emplace_back([&log, &go, t] {
        while (!go.load()) std::this_thread::yield();
        for (int i = 0; i < kStressLines; ++i) log.Print("%s", StressMessage(t, i).c_str());
      });
    }
    go = true;
    for (std::thread& thread : threads) thread.join();
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

inline bool IsDigits(const std::string& text, size_t from, size_t count, bool spaces) {
  for (size_t i = from; i < from + count; ++i) {
    char c = text[i];
    if (!(c >= '0' && c <= '9') && !(spaces && c == ' ')) return false;
  }
  return true;
}

// Checks the generations, oldest first (the current file last).
inline void CheckStress(const std::vector<std::string>& generations) {
  std::vector<std::vector<int>> seen(kStressThreads, std::vector<int>(kStressLines, 0));
  std::vector<int> last(kStressThreads, -1);
  int starts = 0;
  int stops = 0;
  int bad = 0;
  int outOfOrder = 0;
  const size_t longest = kStressPrefix + StressMessage(0, 36).size() + 1;
  for (size_t g = 0; g < generations.size(); ++g) {
    const std::string& text = generations[g];
    // A file is rotated once it has passed the limit, so a finished generation exceeds 65,536
    // bytes by at most the longest line, 29 + 46 + 1 = 76 bytes. The current file may have any
    // size.
    if (g + 1 < generations.size()) {
      EXPECT_GT(text.size(), static_cast<size_t>(kStressLimit)) << "generation " << g;
      EXPECT_LE(text.size(), kStressLimit + longest) << "generation " << g;
    }
    EXPECT_TRUE(text.empty() || text.back() == '\n') << "generation " << g;
    for (const std::string& line : Lines(text)) {
      bool dated = line.size() > kStressPrefix && IsDigits(line, 0, 2, false) && line[2] == '/' &&
                   IsDigits(line, 3, 2, false) && line[5] == '/' && IsDigits(line, 6, 4, false) &&
                   line[10] == ' ' && IsDigits(line, 11, 2, false) && line[13] == ':' &&
                   IsDigits(line, 14, 2, false) && line[16] == ':' && IsDigits(line, 17, 2, false) &&
                   line[19] == ' ';
      if (!dated) {
        ++bad;
        continue;
      }
      std::string rest = line.substr(20);
      if (rest == "***START <Stress>") {
        ++starts;
        continue;
      }
      if (rest == "****STOP <Stress>") {
        ++stops;
        continue;
      }
      int t = -1;
      int i = -1;
      // The numbers must be in range before they index seen; comparing the rebuilt message then
      // covers the tail, which sscanf does not look at.
      if (!IsDigits(line, 20, 6, true) || line.compare(26, 3, "ms ") != 0 ||
          std::sscanf(line.c_str() + kStressPrefix, "T%d L%d", &t, &i) != 2 || t < 0 ||
          t >= kStressThreads || i < 0 || i >= kStressLines ||
          line.compare(kStressPrefix, std::string::npos, StressMessage(t, i)) != 0) {
        if (bad < 5) ADD_FAILURE() << "malformed line: " << line.substr(0, 200);
        ++bad;
        continue;
      }
      ++seen[t][i];
      // last carries over from one generation to the next, so the files must come oldest first.
      // Lines of different threads may interleave freely.
      if (i <= last[t]) ++outOfOrder;
      last[t] = i;
    }
  }
  int missing = 0;
  int repeated = 0;
  for (const std::vector<int>& thread : seen) {
    for (int count : thread) {
      if (count == 0) ++missing;
      if (count > 1) ++repeated;
    }
  }
  EXPECT_EQ(bad, 0);
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(repeated, 0);
  EXPECT_EQ(outOfOrder, 0);
  EXPECT_EQ(starts, 1);
  EXPECT_EQ(stops, 1);
}

}  // namespace logtest
