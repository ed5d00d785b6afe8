#include "cli/Interrupts.h"

#ifndef _WIN32
#include <signal.h>
#include <unistd.h>

#include "io/FileIO.h"
#endif

namespace norvale {

#ifdef _WIN32

// Console control events on Windows belong to the Windows file layer's own handling.
void InstallInterruptHandlers() {}

#else

namespace {

void OnInterrupt(int signal) {
  RemovePendingTemporary();
  ::_exit(128 + signal);
}

}  // namespace

void InstallInterruptHandlers() {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    // A second signal must not interrupt the clean-up of the first.
    ::sigfillset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
  ::signal(SIGXFSZ, SIG_IGN);
}

#endif

}  // namespace norvale
