// norvale-cli: the batch run over the paths given on the command line.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/RunBatch.h"
#include "cli/CheckFiles.h"
#include "cli/ConsoleWindow.h"
#include "cli/Interrupts.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr int ExitAllSucceeded = 0;
constexpr int ExitSomeFailed = 1;
constexpr int ExitUsage = 2;

constexpr std::string_view Usage =
    "Usage: norvale-cli [--help] [--version] [--check] [--] FILE...\n"
    "\n"
    "Cuts the surplus bytes off the end of Canon CRW raw files. Each FILE is copied, up to the\n"
    "real end of its CIFF structure, into a folder \"PostProcessed\" beside it, under its own\n"
    "name; the input is never changed.\n"
    "\n"
    "Prints one result line per file, then the closing message. Errors go to stderr.\n"
    "\n"
    "  --check     write nothing: check each FILE's CIFF structure and print one line for it,\n"
    "              \"sound\" or the first problem, then the camera and the date\n"
    "  --help      show this help and exit\n"
    "  --version   show the version and exit\n"
    "  --          treat every following argument as a file, even if it starts with '-'\n"
    "\n"
    "Exit status: 0 when every file was post-processed successfully (with --check: is sound),\n"
    "1 when any was not or the results could not be written, 2 for bad usage.\n";

bool StderrIsTerminal() {
#ifdef _WIN32
  // The console would print the line-editing escapes literally.
  return false;
#else
  return isatty(STDERR_FILENO) == 1;
#endif
}

// As GNU tools do, a failed write of the results counts as a failure and is said on stderr.
int FinishStdout(int status, int error) {
  errno = 0;
  if (std::fflush(stdout) != 0 && error == 0) error = errno;
  if (std::ferror(stdout) && error == 0) error = errno != 0 ? errno : EIO;
  if (error == 0) return status;
  std::fprintf(stderr, "norvale-cli: write error: %s\n", std::strerror(error));
  return status == ExitAllSucceeded ? ExitSomeFailed : status;
}

int Run(const std::vector<std::string>& args) {
  std::vector<std::string> paths;
  bool options = true;
  bool check = false;
  for (const std::string& arg : args) {
    if (options && arg == "--") {
      options = false;
    } else if (options && arg == "--check") {
      check = true;
    } else if (options && arg == "--help") {
      std::fputs(Usage.data(), stdout);
      return FinishStdout(ExitAllSucceeded, 0);
    } else if (options && arg == "--version") {
      std::puts("norvale-cli " NORVALE_VERSION);
      return FinishStdout(ExitAllSucceeded, 0);
    } else if (options && arg.size() > 1 && arg[0] == '-') {
      std::fprintf(stderr, "norvale-cli: unknown option '%s'\nTry 'norvale-cli --help'.\n",
                   arg.c_str());
      return ExitUsage;
    } else {
      paths.push_back(arg);
    }
  }

  norvale::InstallInterruptHandlers();
  if (check) {
    if (paths.empty()) {
      std::fputs("norvale-cli: --check needs at least one FILE\nTry 'norvale-cli --help'.\n",
                 stderr);
      return ExitUsage;
    }
    return FinishStdout(norvale::CheckFiles(paths, stdout) ? ExitAllSucceeded : ExitSomeFailed, 0);
  }

  norvale::ConsoleWindow window(std::move(paths), stdout, stderr, StderrIsTerminal());
  const norvale::BatchSummary summary = norvale::RunBatch(window);
  int status = ExitUsage;
  if (summary.ran) status = summary.succeeded == summary.files ? ExitAllSucceeded : ExitSomeFailed;
  return FinishStdout(status, window.outputError());
}

}  // namespace

#ifdef _WIN32
// The wide entry point keeps non-ASCII file names intact; the rest of the program speaks UTF-8.
int wmain(int argc, wchar_t** argv) {
  SetConsoleOutputCP(CP_UTF8);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string arg(size > 0 ? static_cast<std::size_t>(size) : 1, '\0');
    WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, arg.data(), size, nullptr, nullptr);
    arg.resize(arg.size() - 1);
    args.push_back(std::move(arg));
  }
  return Run(args);
}
#else
int main(int argc, char** argv) {
  return Run(std::vector<std::string>(argv + 1, argv + argc));
}
#endif
