// The board's keeper: a small process forked from vqboard that ends the board's programs when
// vqboard itself ends without stopping them (killed with SIGKILL, say). Every program of the
// board runs in a process group of its own and writes the group's id into the keeper's pipe
// before it runs; the board writes the negated id once it has reaped the group's leader. When
// the pipe's last writer (vqboard) is gone, the keeper kills every group still listed, waits
// (bounded) until none of their processes runs, and ends. It holds whatever vqboard held when
// it was forked (the board's lock among it), so a second board on the same root cannot start
// before the first board's programs are gone.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>

// Forks the keeper; its pid, and the pipe's write end (close-on-exec) in writeFd. -1 with why.
pid_t StartKeeper(int& writeFd, std::string& why);

// Writes one record (a group's id, or its negation once it has ended). Async-signal-safe.
bool TellKeeper(int writeFd, int32_t record);

// One process's line in /proc: its state letter, parent and process group. False when the
// process is gone or its line cannot be read. `pid` is the process's id as text.
struct ProcessStat {
  char state = 0;
  int parent = 0;
  int group = 0;
};
bool ReadProcessStat(const char* pid, ProcessStat& stat);
