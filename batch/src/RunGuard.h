#pragma once

// What every kind of run shares: the mark of a run in progress, and the flush of what it wrote.

#include <optional>
#include <string>
#include <vector>

#include "io/Failure.h"

namespace norvale::batch {

// Marks a run in progress, on this thread and in the process, for as long as it lives. A Decode
// click handled during a pump must not start a second run inside the first; the details window's
// rebuild, on a thread of its own, waits for the run's end too.
class RunGuard {
 public:
  RunGuard();
  ~RunGuard();
  RunGuard(const RunGuard&) = delete;
  RunGuard& operator=(const RunGuard&) = delete;

  // True while a run is going on on this thread: a run started then runs nothing.
  static bool onThisThread();
};

// Users take the card out, or format it, once the run says "Completed": what it wrote into
// `folders` must be on the disk by then. The failure, when the flush failed.
std::optional<Failure> FlushWritten(const std::vector<std::string>& folders);

}  // namespace norvale::batch
