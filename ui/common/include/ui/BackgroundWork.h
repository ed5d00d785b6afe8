#pragma once

// Work that would freeze a window if it ran on the window's thread, such as reading a large file:
// each piece runs on a thread of its own and reports back through the window's message queue. The
// program waits for the pieces still running before it ends, so that none outlives what it
// reports to.
#include <functional>

namespace norvale {

// Runs `work` on a new thread.
void StartBackgroundWork(std::function<void()> work);
// Waits for every piece started so far; the program's last step before it ends.
void WaitForBackgroundWork();

}  // namespace norvale
