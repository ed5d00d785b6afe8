// A signal that arrives while an output is being written: the program ends with 128 + the signal,
// the old output stays as it was and no temporary file is left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "CiffBuilder.h"
#include "TempDir.h"
#include "cli/Interrupts.h"
#include "io/FileIO.h"

namespace norvale {
namespace {

namespace fs = std::filesystem;

struct Ending {
  bool exited = false;
  int code = -1;  // the exit status, or the signal that killed the child
};

// Starts writing `target` in a child with the console's handlers, stops it half-way until the
// signal comes, and returns how the child ended.
Ending InterruptWrite(const fs::path& target, bool unnamed, int signal) {
  int ready[2], hold[2];
  if (pipe(ready) != 0 || pipe(hold) != 0) return {};
  const pid_t pid = fork();
  if (pid == 0) {
    InstallInterruptHandlers();
    OutputSettings settings;
    settings.unnamedTemporary = unnamed;
    AtomicOutputFile output(target, settings);
    const std::vector<std::uint8_t> bytes = test::RandomBytes(100'000);
    output.write(ByteView(bytes.data(), bytes.size()));
    char c = 'r';
    if (write(ready[1], &c, 1) != 1) _exit(120);
    // Waits here, the temporary file half-written, until the signal ends the process.
    (void)read(hold[0], &c, 1);
    _exit(121);
  }
  char c = 0;
  const bool started = pid > 0 && read(ready[0], &c, 1) == 1;
  if (started) kill(pid, signal);
  int status = 0;
  Ending ending;
  if (pid > 0 && waitpid(pid, &status, 0) == pid) {
    ending.exited = WIFEXITED(status);
    ending.code = ending.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  }
  for (const int fd : {ready[0], ready[1], hold[0], hold[1]}) close(fd);
  if (!started) return {};
  return ending;
}

TEST(Interrupt, TheOutputInProgressLeavesNothingBehind) {
  const std::vector<std::uint8_t> old = test::RandomBytes(500, 2);
  for (const bool unnamed : {true, false}) {
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
      SCOPED_TRACE(std::string(unnamed ? "unnamed" : "named") + " temporary, signal " +
                   std::to_string(signal));
      const test::TempDir dir;
      test::WriteFile(dir / "out.crw", old);
      const Ending ending = InterruptWrite(dir / "out.crw", unnamed, signal);
      EXPECT_TRUE(ending.exited) << "killed by signal " << ending.code;
      EXPECT_EQ(ending.code, 128 + signal);
      EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1);
      EXPECT_EQ(test::ReadFile(dir / "out.crw"), old);
    }
  }
  // No handler runs for SIGKILL; the file without a name is gone with the process all the same.
  const test::TempDir dir;
  const Ending killed = InterruptWrite(dir / "out.crw", true, SIGKILL);
  EXPECT_FALSE(killed.exited);
  EXPECT_EQ(killed.code, SIGKILL);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 0);
}

}  // namespace
}  // namespace norvale
