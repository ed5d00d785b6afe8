#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/Failure.h"

// What a finished or stopped run tells the user, computed once for every window.
namespace norvale {

// A file the run looked at that got no output (in a dry run: would get none).
struct NotWrittenFile {
  std::string input;   // the queued path
  std::string reason;  // the result text or the error, without the input's path in front
};

struct RunReport {
  bool dryRun = false;
  bool stopped = false;       // ended early at the user's request
  std::size_t total = 0;      // non-blank items queued
  std::size_t processed = 0;  // of those, looked at before the run ended
  std::size_t written = 0;    // of those, written (in a dry run: would be)
  // The output folder of the last item, which the closing message of a full run names.
  std::string lastFolder{};
  std::string lastWrittenFolder{};  // the output folder of the last file written; empty if none
  std::vector<NotWrittenFile> notWritten{};  // in run order
  // Every folder that received a file, in the order of the first file written into each.
  std::vector<std::string> outputFolders{};
  // The written files could not be flushed to disk: what they hold may not be on the card yet.
  std::optional<Failure> flushFailure{};

  bool everyFileWritten() const { return !stopped && notWritten.empty(); }
};

// "3 / 9": the counter shown while file n of N is in progress. Where `fits` says a form is too wide
// for the panel, a shorter one: "218/810", then the place in the run as a share, "26%".
std::string CounterText(std::size_t n, std::size_t total,
                        const std::function<bool(std::string_view)>& fits = {});

// Asked when the user presses Escape or closes the window during a run.
inline constexpr std::string_view StopQuestionText =
    "Stop after the current file?\nThe files after it are left as they are.";

// The report's first lines: the closing message unchanged when every file was written; otherwise
// a truthful headline, then the count of files not written (and, for a stopped run, not looked at).
std::string ReportHeadline(const RunReport& report);
// One "path: reason" line for each file not written, joined with newlines; empty when none.
std::string ReportDetails(const RunReport& report);
// The headline and, when there are any, the details on the lines after it: a message box's whole
// text.
std::string ReportText(const RunReport& report);

// The closing message every full run has always shown: the completed text and the folder of the
// last item, with nothing in between.
std::string ClosingText(const RunReport& report);

// The report with every path in it as `shown` words it (a console quotes control characters).
RunReport WithNamesShown(RunReport report, const std::function<std::string(const std::string&)>& shown);

}  // namespace norvale
