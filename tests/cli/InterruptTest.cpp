// A signal that arrives while an output is being written: the program ends by that signal, the old
// output stays as it was and no temporary file is left. Once the run has started, the first Ctrl-C
// only asks it to stop.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "CiffBuilder.h"
#include "TempDir.h"
#include "cli/Interrupts.h"
#include "io/FileIO.h"

namespace norvale {
namespace {

namespace fs = std::filesystem;

struct Ending {
  bool signaled = false;
  int code = -1;        // the signal that ended the child, or its exit status
  std::string answers;  // per signal the child lived through: 'y' when a stop was asked, else 'n'
};

// Starts writing `target` in a child with the console's handlers (deferred: as during a run), and
// with the temporary file half-written, sends it `signals` one after another: from this process
// while the child waits (`fromOutside`), or from the child itself, each handled before the next.
Ending InterruptWrite(const fs::path& target, bool unnamed, bool deferred,
                      const std::vector<int>& signals, bool fromOutside) {
  int ready[2], hold[2];
  if (pipe(ready) != 0 || pipe(hold) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    close(ready[0]);
    InstallInterruptHandlers();
    if (deferred) StopAfterFileOnInterrupt();
    OutputSettings settings;
    settings.unnamedTemporary = unnamed;
    AtomicOutputFile output(target, settings);
    const std::vector<std::uint8_t> bytes = test::RandomBytes(100'000);
    output.write(ByteView(bytes.data(), bytes.size()));
    char c = 'r';
    if (fromOutside) {
      if (write(ready[1], &c, 1) != 1) _exit(120);
      // Waits here, the temporary file half-written, until the signal ends the process.
      if (read(hold[0], &c, 1) >= 0) _exit(121);
      _exit(121);
    }
    for (const int signal : signals) {
      raise(signal);
      c = InterruptRequested() ? 'y' : 'n';
      if (write(ready[1], &c, 1) != 1) _exit(120);
    }
    _exit(121);
  }
  close(ready[1]);
  Ending ending;
  char c = 0;
  if (fromOutside && pid > 0 && read(ready[0], &c, 1) == 1) kill(pid, signals.at(0));
  while (read(ready[0], &c, 1) == 1) ending.answers += c;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid) {
    ending.signaled = WIFSIGNALED(status);
    ending.code = ending.signaled ? WTERMSIG(status) : WEXITSTATUS(status);
  }
  for (const int fd : {ready[0], hold[0], hold[1]}) close(fd);
  return ending;
}

// Each signal ends the program by itself, so that a shell that ran it stops too (and reports
// 128 + its number); the output in progress leaves nothing behind.
TEST(Interrupt, TheOutputInProgressLeavesNothingBehind) {
  const std::vector<std::uint8_t> old = test::RandomBytes(500, 2);
  for (const bool unnamed : {true, false}) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") + " temporary, signal " +
                   std::to_string(signal));
      const test::TempDir dir;
      test::WriteFile(dir / "out.crw", old);
      const Ending ending = InterruptWrite(dir / "out.crw", unnamed, false, {signal}, true);
      EXPECT_TRUE(ending.signaled) << "exited with " << ending.code;
      EXPECT_EQ(ending.code, signal);
      EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
      EXPECT_EQ(test::ReadFile(dir / "out.crw"), old);
    }
  }
  // No handler runs for SIGKILL; the file without a name is gone with the process all the same.
  const test::TempDir dir;
  const Ending killed = InterruptWrite(dir / "out.crw", true, false, {SIGKILL}, true);
  EXPECT_TRUE(killed.signaled);
  EXPECT_EQ(killed.code, SIGKILL);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 0);
}

// During a run the first Ctrl-C only asks it to stop, and the output goes on; a second Ctrl-C ends
// the program at once, as SIGTERM and SIGHUP still do, and leaves nothing behind.
TEST(Interrupt, DuringARunTheFirstCtrlCOnlyAsksToStop) {
  struct Case {
    std::vector<int> signals;
    std::string answers;  // what the child saw after each signal it lived through
    int endedBy;
  };
  const Case cases[] = {
      {{SIGINT, SIGINT}, "y", SIGINT},
      {{SIGTERM}, "", SIGTERM},
      {{SIGHUP}, "", SIGHUP},
  };
  for (const bool unnamed : {true, false}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") + " temporary, first signal " +
                   std::to_string(c.signals[0]));
      const test::TempDir dir;
      const Ending ending = InterruptWrite(dir / "out.crw", unnamed, true, c.signals, false);
      EXPECT_EQ(ending.answers, c.answers);
      EXPECT_TRUE(ending.signaled) << "exited with " << ending.code;
      EXPECT_EQ(ending.code, c.endedBy);
      EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 0);
    }
  }
}

}  // namespace
}  // namespace norvale
