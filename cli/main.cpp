// norvale-cli: the batch run over the paths given on the command line.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "batch/FolderWalk.h"
#include "batch/RunBatch.h"
#include "cli/CardRun.h"
#include "cli/CheckFiles.h"
#include "cli/ConsoleHold.h"
#include "cli/ConsoleSink.h"
#include "cli/Interrupts.h"
#include "cli/Preview.h"
#include "cli/QuoteName.h"
#include "io/Utf8Path.h"
#include "rebuild/Rebuild.h"
#ifdef _WIN32
#include "io/Win32Path.h"
#endif

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

constexpr int ExitAllSucceeded = 0;
constexpr int ExitSomeFailed = 1;
constexpr int ExitUsage = 2;

constexpr std::string_view Usage =
    "Usage: norvale-cli [OPTION]... [--] FILE...\n"
    "       norvale-cli --reference REF [OPTION]... [--] FILE...\n"
    "       norvale-cli --check [-r] [--] FILE...\n"
    "       norvale-cli --preview PNG [--] FILE\n"
    "       norvale-cli --card IMAGE -o DIR [-n] [-q] [--report FORMAT]\n"
    "\n"
    "Cuts the surplus bytes off the end of Canon CRW raw files. Each FILE is copied, up to the\n"
    "real end of its CIFF structure, into a folder \"PostProcessed\" beside it, under its own\n"
    "name; the input is never changed.\n"
    "\n"
    "Prints one result line per file, then the closing message. Errors go to stderr, and so does\n"
    "a summary line at the end.\n"
    "\n"
    "  -r, --recursive      walk folders given as FILE, all levels down, for CRW files: names\n"
    "                       ending in .crw (any case) and files without an extension that start\n"
    "                       with a CIFF header; \"PostProcessed\" folders are skipped\n"
    "  -o, --output-dir DIR write the outputs under DIR instead of beside the inputs, keeping\n"
    "                       the folder structure below each folder walked\n"
    "  -n, --dry-run        search every file and report what would be cut; write nothing\n"
    "      --report FORMAT  print one line per file on stdout instead of the result lines:\n"
    "                       'tsv' (with a header line) or 'json' (one object per line), with\n"
    "                       input, size, end, surplus, result, output, error, check,\n"
    "                       camera, date, ends, raw_kept and from_reference\n"
    "      --reference REF  rebuild the files cut short (no end found, or a cut that is not\n"
    "                       sound) from REF, a sound CRW of the same camera, into their usual\n"
    "                       output; the others are cut as without it\n"
    "  -q, --quiet          no progress line and no summary line\n"
    "      --check          write nothing: check each FILE's CIFF structure and print one line\n"
    "                       for it, \"sound\" or the first problem, then the camera and the date\n"
    "      --preview PNG    draw FILE's raw picture into PNG, in grey at half the sensor's size,\n"
    "                       the rows that did not come back as a striped magenta band\n"
    "      --card IMAGE     recover the CRW shots (and their THM files) of a card image or\n"
    "                       device, opened read-only, into DIR: one line per shot with output,\n"
    "                       camera's file name, size, pieces, result (recovered, reassembled,\n"
    "                       incomplete) and rows intact\n"
    "  -h, --help           show this help and exit\n"
    "      --version        show the version and exit\n"
    "  --                   treat every following argument as a file, even if it starts with '-'\n"
    "\n"
    "Exit status: 0 when every file was post-processed successfully (with --check: is sound),\n"
    "1 when any was not, a folder could not be walked or the results could not be written,\n"
    "2 for bad usage or a reference that is missing or not sound, 130 when Ctrl-C stopped it.\n"
    "Ctrl-C stops the run after the file in progress and prints the summary; a second Ctrl-C\n"
    "ends it at once. An output is never left half-written.\n";

#ifdef _WIN32
constexpr bool WindowsBuild = true;
#else
constexpr bool WindowsBuild = false;
#endif

// True when stdout is a console, which shows the text rather than storing it.
bool StdoutIsConsole() {
#ifdef _WIN32
  DWORD mode = 0;
  return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
#else
  return isatty(STDOUT_FILENO) == 1;
#endif
}

bool StderrIsTerminal() {
#ifdef _WIN32
  // Only a console that understands the line-editing escapes (Windows 10 and later) gets the
  // progress line; older consoles and redirected output would show them literally.
  const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (err == INVALID_HANDLE_VALUE || err == nullptr || !GetConsoleMode(err, &mode)) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
         SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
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

int UsageError(const std::string& message) {
  norvale::WriteText(stderr, "norvale-cli: " + message + "\nTry 'norvale-cli --help'.\n");
  return ExitUsage;
}

struct Options {
  bool recursive = false;
  bool dryRun = false;
  bool quiet = false;
  bool check = false;
  bool help = false;
  bool version = false;
  std::string outputDir;
  bool outputDirGiven = false;
  std::string report;
  bool reportGiven = false;
  std::string reference;
  bool referenceGiven = false;
  std::string preview;
  bool previewGiven = false;
  std::vector<std::string> paths;
};

// Parses the arguments into `options`; a status to exit with on bad usage.
std::optional<int> Parse(std::vector<std::string> args, Options& options) {
#ifdef _WIN32
  // "/?" asks for the help, as with the system's own commands; after "--" it is a file name.
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "/?") {
      options.help = true;
      return std::nullopt;
    }
  }
#endif
  CLI::App app("norvale-cli");
  // The help is this program's own text, and unknown options are told apart below.
  app.set_help_flag();
  app.allow_extras();
  app.add_flag("-h,--help", options.help);
  app.add_flag("--version", options.version);
  app.add_flag("-r,--recursive", options.recursive);
  app.add_flag("-n,--dry-run", options.dryRun);
  app.add_flag("-q,--quiet", options.quiet);
  app.add_flag("--check", options.check);
  app.add_option("-o,--output-dir", options.outputDir);
  app.add_option("--report", options.report);
  app.add_option("--reference", options.reference);
  app.add_option("--preview", options.preview);
  app.add_option("FILE", options.paths);
  // CLI11 takes the arguments last first.
  std::reverse(args.begin(), args.end());
  try {
    app.parse(args);
  } catch (const CLI::ParseError& error) {
    return UsageError(error.what());
  }
  for (const std::string& extra : app.remaining()) {
    if (extra != "--") return UsageError("unknown option '" + extra + "'");
  }
  options.outputDirGiven = app.count("--output-dir") > 0;
  options.reportGiven = app.count("--report") > 0;
  options.referenceGiven = app.count("--reference") > 0;
  options.previewGiven = app.count("--preview") > 0;
  return std::nullopt;
}

// One line on stderr: how many files the run saw and what became of them.
void PrintSummary(const norvale::BatchSummary& summary, bool dryRun, std::size_t skipped,
                  bool rebuilds = false) {
  std::string line = "norvale-cli: files: " + std::to_string(summary.files) + " seen, ";
  line += dryRun ? "0 written (dry run), " : std::to_string(summary.succeeded) + " written, ";
  line += std::to_string(summary.clean) + " already clean, ";
  line += std::to_string(summary.cut) + (dryRun ? " to cut, " : " cut, ");
  if (rebuilds) line += std::to_string(summary.rebuilt) + (dryRun ? " to rebuild, " : " rebuilt, ");
  line += std::to_string(summary.failed()) + " failed";
  if (skipped > 0) line += "; folders: " + std::to_string(skipped) + " not walked";
  std::fprintf(stderr, "%s\n", line.c_str());
}

// Options that do not go together, or lack what they need: a status to exit with. `report` gets
// the parsed --report format.
std::optional<int> RefuseBadUsage(const Options& options,
                                  std::optional<norvale::ReportFormat>& report) {
  if (options.reportGiven) {
    report = norvale::ParseReportFormat(options.report);
    if (!report) return UsageError("--report takes 'tsv' or 'json', not '" + options.report + "'");
  }
  if (options.outputDirGiven && options.outputDir.empty())
    return UsageError("--output-dir needs a folder");
  if (options.check &&
      (report || options.dryRun || !options.outputDir.empty() || options.referenceGiven))
    return UsageError("--check writes nothing and reports in its own way; it takes only -r");
  if (options.previewGiven) {
    if (options.check || report || options.dryRun || options.outputDirGiven ||
        options.referenceGiven || options.recursive || options.quiet)
      return UsageError("--preview draws one file and takes no other option");
    if (options.preview.empty()) return UsageError("--preview needs a PNG file to write");
    if (options.paths.size() != 1) return UsageError("--preview draws exactly one FILE");
  }
  if (options.referenceGiven && options.reference.empty())
    return UsageError("--reference needs a file");
  return std::nullopt;
}

// The reference, read and checked once, before any file: every rebuild of the run takes from what
// was read. A status to exit with when it cannot serve.
std::optional<int> LoadRunReference(
    const Options& options, std::shared_ptr<const norvale::rebuild::Reference>& reference) {
  if (!options.referenceGiven) return std::nullopt;
  try {
    reference = std::make_shared<const norvale::rebuild::Reference>(
        norvale::rebuild::LoadReference(norvale::PathFromUtf8(options.reference)));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "norvale-cli: reference: %s\n", e.what());
    return ExitUsage;
  }
  return std::nullopt;
}

// The files of the run: each FILE as it is, and with -r each folder as the CRW files below it;
// a folder given without -r is an error for that argument alone, as in cp and grep.
struct Queued {
  std::vector<norvale::QueuedFile> files;
  std::size_t skipped = 0;  // folders not walked, or not walked whole
  bool walked = false;      // a folder was walked
};

Queued QueueArguments(const Options& options) {
  Queued queued;
  const auto say = [](const std::string& path, const std::string& message) {
    norvale::WriteText(stderr, "norvale-cli: " + norvale::QuoteName(path) + ": " + message + "\n");
  };
  // A folder that gave nothing is said as a problem is, but fails nothing by itself.
  const auto tell = [&](const norvale::WalkProblem& p) {
    if (!p.gaveNothing) ++queued.skipped;
    say(p.path, p.message);
  };
  for (const std::string& path : options.paths) {
    if (path.empty() || !norvale::IsFolder(path)) {
      queued.files.push_back({path, {}});
    } else if (!options.recursive) {
      tell({.path = path, .message = "is a folder; -r walks it for CRW files"});
    } else {
      queued.walked = true;
      norvale::WalkOptions walk;
      if (!options.outputDir.empty()) walk.skipFolders.push_back(options.outputDir);
      for (norvale::QueuedFile& file : norvale::WalkGivenFolder(path, tell, walk))
        queued.files.push_back(std::move(file));
    }
  }
  return queued;
}

// --check: one line per file, nothing written.
int RunCheck(const Queued& queued) {
  if (queued.files.empty()) {
    if (queued.skipped > 0 || queued.walked) return ExitSomeFailed;
    return UsageError("--check needs at least one FILE");
  }
  std::vector<std::string> paths;
  for (const auto& file : queued.files) paths.push_back(file.path);
  norvale::StopAfterFileOnInterrupt();
  const bool sound = norvale::CheckFiles(paths, stdout, norvale::InterruptRequested);
  if (norvale::InterruptRequested()) return FinishStdout(norvale::ExitInterrupted, 0);
  return FinishStdout(sound && queued.skipped == 0 ? ExitAllSucceeded : ExitSomeFailed, 0);
}

// The run over the queue: the result lines (or the report), the summary, and the exit status.
int RunQueue(const Options& options, const std::optional<norvale::ReportFormat>& report,
             const std::shared_ptr<const norvale::rebuild::Reference>& reference,
             const Queued& queued) {
  const std::size_t skipped = queued.skipped;
  // Every argument was a folder that gave no file: the summary says so, no "no files" message.
  if (queued.files.empty() && (skipped > 0 || queued.walked)) {
    if (!options.quiet) PrintSummary({}, options.dryRun, skipped);
    return ExitSomeFailed;
  }
  norvale::ConsoleSink sink(queued.files, stdout, stderr, !options.quiet && StderrIsTerminal());
  if (report)
    sink.setReport(*report, norvale::ReportByteOrderMark(*report, WindowsBuild, StdoutIsConsole()));
  // Ctrl-C stops the run after the file in progress, so that the summary can tell what was done.
  norvale::StopAfterFileOnInterrupt();
  const norvale::BatchSummary summary =
      norvale::RunBatch(sink.queue(), sink, {.outputFolder = options.outputDir,
                                 .dryRun = options.dryRun,
                                 .reference = options.reference,
                                 .loadedReference = reference});
  if (!options.quiet && summary.ran)
    PrintSummary(summary, options.dryRun, skipped, options.referenceGiven);
  // Nothing to do: how to give the program something follows the apology.
  if (!summary.ran)
    std::fprintf(stderr, "%.*s\nTry 'norvale-cli --help'.\n",
                 static_cast<int>(Usage.find('\n', Usage.find('\n') + 1)), Usage.data());
  int status = ExitUsage;
  if (summary.ran) status = summary.succeeded == summary.files ? ExitAllSucceeded : ExitSomeFailed;
  if (skipped > 0) status = ExitSomeFailed;
  // Even when the run got to its last file: the user asked to stop, and a script that ran the
  // program must stop too.
  if (norvale::InterruptRequested()) status = norvale::ExitInterrupted;
  return FinishStdout(status, sink.outputError());
}

int Run(const std::vector<std::string>& args) {
  if (norvale::WantsCardRun(args)) return FinishStdout(norvale::RunCard(args, StderrIsTerminal()), 0);
  Options options;
  if (const auto status = Parse(args, options)) return *status;
#ifdef _WIN32
  // Reports and the closing line name real folders: "E:" is E:'s current folder, and "D:\Out." is
  // the "D:\Out" that any other program would make of it.
  for (std::string& path : options.paths) path = norvale::WithDriveFolder(path);
  options.reference = norvale::WithDriveFolder(options.reference);
  options.outputDir = norvale::AsSystemTakesIt(options.outputDir);
#endif
  if (options.help) {
    std::fputs(Usage.data(), stdout);
    return FinishStdout(ExitAllSucceeded, 0);
  }
  if (options.version) {
    std::puts("norvale-cli " NORVALE_VERSION);
    return FinishStdout(ExitAllSucceeded, 0);
  }
  std::optional<norvale::ReportFormat> report;
  if (const auto status = RefuseBadUsage(options, report)) return *status;
  if (options.previewGiven)
    return FinishStdout(norvale::WritePreview(options.preview, options.paths[0], stdout, stderr), 0);
  std::shared_ptr<const norvale::rebuild::Reference> reference;
  if (const auto status = LoadRunReference(options, reference)) return *status;

  // Until the run starts, Ctrl-C ends the program at once: nothing has been written yet.
  norvale::InstallInterruptHandlers();
  const Queued queued = QueueArguments(options);
  if (options.check) return RunCheck(queued);
  return RunQueue(options, report, reference, queued);
}

}  // namespace

#ifdef _WIN32
// Windows shells hand "D:\Card\*.CRW" over as typed; expanding it is the program's runtime's task,
// which MinGW's does only when asked.
extern "C" {
int _dowildcard = -1;
}

// The wide entry point keeps non-ASCII file names intact; the rest of the program speaks UTF-8.
int wmain(int argc, wchar_t** argv) {
  // The program writes UTF-8; a console shows it as such only in this code page. Redirected
  // output stays UTF-8 bytes.
  const UINT savedCodePage = GetConsoleOutputCP();
  if (savedCodePage != 0) SetConsoleOutputCP(CP_UTF8);
  norvale::RestoreCodePageOnInterrupt(savedCodePage);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    const std::wstring_view wide(argv[i]);
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string arg(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), arg.data(), size,
                          nullptr, nullptr);
    }
    args.push_back(std::move(arg));
  }
  const int status = Run(args);
  norvale::HoldOwnConsole();
  // The console belongs to the shell, which expects its own code page back.
  if (savedCodePage != 0) SetConsoleOutputCP(savedCodePage);
  return status;
}
#else
int main(int argc, char** argv) {
  const int status = Run(std::vector<std::string>(argv + 1, argv + argc));
  if (norvale::InterruptRequested()) norvale::EndByInterrupt();
  return status;
}
#endif
