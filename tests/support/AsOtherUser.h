#pragma once

// Runs a check as an unprivileged user, so that permission bits mean something when the tests run
// as root (as they do in CI).

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace norvale::test {

// The uid and gid of "nobody" on Debian.
inline constexpr uid_t NobodyId = 65534;

struct OtherUserRun {
  bool ran = false;  // false: the check could not be run as another user (see `why`)
  bool passed = false;
  std::string why;
};

// Runs `check` in a child process that has dropped root for "nobody"; when the tests do not run as
// root, it runs in a child as the current user, whose permissions already apply. `check` returns
// true for a pass; the child never returns into the test framework.
inline OtherUserRun RunAsOtherUser(const std::function<bool()>& check) {
  OtherUserRun run;
  const pid_t child = ::fork();
  if (child < 0) {
    run.why = "fork failed";
    return run;
  }
  if (child == 0) {
    if (::geteuid() == 0 && (::setresgid(NobodyId, NobodyId, NobodyId) != 0 ||
                             ::setresuid(NobodyId, NobodyId, NobodyId) != 0))
      ::_exit(3);
    ::_exit(check() ? 0 : 1);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
    run.why = "the child process did not end normally";
    return run;
  }
  if (WEXITSTATUS(status) == 3) {
    run.why = "cannot switch to the user nobody";
    return run;
  }
  run.ran = true;
  run.passed = WEXITSTATUS(status) == 0;
  return run;
}

}  // namespace norvale::test
