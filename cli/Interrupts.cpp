#include "cli/Interrupts.h"

#include <atomic>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>

#include "io/FileIO.h"
#endif

namespace norvale {
namespace {

// Handlers read these from a signal handler or the system's control-handler thread.
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);
std::atomic<bool> stopAfterFile{false};
std::atomic<int> interrupts{0};

// True when this Ctrl-C only asks the run to stop; false when it is to end the program at once.
bool OnlyAsksToStop() {
  return interrupts.fetch_add(1) == 0 && stopAfterFile.load();
}

}  // namespace

void StopAfterFileOnInterrupt() {
  stopAfterFile.store(true);
}

bool InterruptRequested() {
  return interrupts.load() > 0;
}

#ifdef _WIN32

namespace {

std::atomic<unsigned> codePageToRestore{0};

BOOL WINAPI OnControl(DWORD event) {
  // Closing the console, logging off and shutting down keep the system's handling.
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  if (OnlyAsksToStop()) return TRUE;
  if (const unsigned codePage = codePageToRestore.load(); codePage != 0)
    SetConsoleOutputCP(codePage);
  // The temporary of the output in progress is marked for deletion, so the system removes it as
  // the process ends. TerminateProcess, not ExitProcess: the main thread may hold the runtime's
  // locks that ExitProcess's clean-up would wait for.
  TerminateProcess(GetCurrentProcess(), ExitInterrupted);
  return TRUE;
}

}  // namespace

void RestoreCodePageOnInterrupt(unsigned codePage) {
  codePageToRestore.store(codePage);
}

void InstallInterruptHandlers() {
  SetConsoleCtrlHandler(OnControl, TRUE);
}

#else

namespace {

[[noreturn]] void EndBySignal(int signal) {
  struct sigaction action {};
  action.sa_handler = SIG_DFL;
  ::sigaction(signal, &action, nullptr);
  sigset_t set;
  ::sigemptyset(&set);
  ::sigaddset(&set, signal);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(signal);
  ::_exit(128 + signal);
}

void OnSignal(int signal) {
  if (signal == SIGINT && OnlyAsksToStop()) return;
  RemovePendingTemporary();
  EndBySignal(signal);
}

}  // namespace

void InstallInterruptHandlers() {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    struct sigaction current {};
    if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    // A second signal must not interrupt the clean-up of the first, and the read or write that a
    // stop request interrupts goes on.
    ::sigfillset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(signal, &action, nullptr);
  }
  ::signal(SIGXFSZ, SIG_IGN);
}

void EndByInterrupt() {
  EndBySignal(SIGINT);
}

#endif

}  // namespace norvale
