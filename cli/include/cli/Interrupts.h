#pragma once

namespace norvale {

// The status of a run that Ctrl-C ended: what POSIX shells report for a program that SIGINT ended,
// and on Windows an errorlevel that `if errorlevel 1` takes for a failure.
inline constexpr int ExitInterrupted = 130;

// Makes Ctrl-C (SIGINT; on Windows Ctrl+C and Ctrl+Break), SIGTERM and SIGHUP end the program at
// once, by the signal itself (a shell reports 128 + its number; on Windows status 130), leaving no
// temporary file of the output in progress. Ignores SIGXFSZ, so a file-size limit fails the write
// of that one file (EFBIG) and the run goes on. A signal that was ignored when the program started
// stays ignored, as under nohup.
void InstallInterruptHandlers();

// From here on the first Ctrl-C only asks the run to stop after the file in progress
// (InterruptRequested turns true), so that it can say what it has done; a second one ends the
// program at once as above. SIGTERM and SIGHUP still end it at once.
void StopAfterFileOnInterrupt();

// True once a Ctrl-C has asked the run to stop.
bool InterruptRequested();

#ifdef _WIN32
// The console output code page to put back when Ctrl-C ends the program at once: the console
// belongs to the shell, which expects its own code page back.
void RestoreCodePageOnInterrupt(unsigned codePage);
#else
// Ends the program by SIGINT itself, once the stopped run has reported: the shell sees status 130
// and, seeing a program that SIGINT ended, stops the script or loop that ran it too.
[[noreturn]] void EndByInterrupt();
#endif

}  // namespace norvale
