// Bounded waits. Every wait of the tests for a file, a process or a condition goes through
// WaitFor, so that its back-off (a first look at once, then pauses growing from 1 ms to
// 20 ms) is chosen in this one place.
#pragma once

#include <functional>
#include <string>

namespace vqkit {

// Looks until check() holds or ms pass; the last result of check().
bool WaitFor(const std::function<bool()>& check, int ms = 10000);

// Waits until path exists (a ready file, say). stillRunning, when given, ends the wait early
// once it turns false (the process that was to write the file has ended).
bool WaitForFile(const std::string& path, int ms,
                 const std::function<bool()>& stillRunning = nullptr);

// Waits until path is gone.
bool WaitGone(const std::string& path, int ms);

}  // namespace vqkit
