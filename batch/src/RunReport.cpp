/*
 * Turns a run's counts and lists into the text for the user. ReportText puts the headline above
 * one line per unwritten file, and the headline is just ClosingText when every file was written.
 * Wording follows dryRun, so a dry run tells what would happen.
 */
#include "batch/RunReport.h"

#include <cstdint>

#include "batch/BatchTexts.h"

namespace norvale {
namespace {

std::string Files(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " file" : " files");
}

}  // namespace

// Tries the widest form first: 5 of 20 gives "5 / 20", then "5/20", then "25%", which is returned
// without asking `fits`. An empty `fits` sets no limit. Percentages round down, so 2 of 3 gives
// "66%".
std::string CounterText(std::size_t n, std::size_t total,
                        const std::function<bool(std::string_view)>& fits) {
  std::string text = std::to_string(n) + " / " + std::to_string(total);
  if (!fits || fits(text)) return text;
  text = std::to_string(n) + "/" + std::to_string(total);
  if (fits(text)) return text;
  // At most four characters: "100%".
  return std::to_string(total == 0 ? 0 : std::uint64_t{n} * 100 / total) + "%";
}

std::string ReportHeadline(const RunReport& report) {
  if (report.everyFileWritten()) return ClosingText(report);
  const bool anyWritten = report.written > 0;
  std::string text;
  if (report.stopped) {
    // Stopped after 3 of 10, this reads "3 of 10 files processed; 7 not." The subtraction is
    // unsigned, so processed must not exceed total.
    text = std::string(report.dryRun ? "Dry run stopped. - " : "Post-Process Stopped. - ") +
           std::to_string(report.processed) + " of " + Files(report.total) +
           (report.dryRun ? " examined; " : " processed; ") +
           std::to_string(report.total - report.processed) + " not.";
    if (anyWritten) {
      text += std::string(report.dryRun ? "\nNew CRW Files would be Saved at "
                                        : "\nNew CRW Files were Saved at ") +
              report.lastWrittenFolder;
    }
  } else if (anyWritten) {
    // The closing message, naming a folder that did receive files.
    text =
        std::string(report.dryRun ? DryRunCompletedText : CompletedText) + report.lastWrittenFolder;
  } else {
    text = report.dryRun
               ? "Dry run completed. - Nothing was written; no New CRW Files would be Saved."
               : "Post-Process Completed. - No New CRW Files were Saved.";
  }
  if (!report.notWritten.empty()) {
    const std::size_t n = report.notWritten.size();
    // The verb follows the unwritten count, the noun the processed count: "1 of 5 files was not
    // written:".
    text += "\n" + std::to_string(n) + " of " + Files(report.processed) +
            (report.stopped ? " processed" : "") +
            (report.dryRun ? std::string(" would not be written:")
                           : std::string(n == 1 ? " was not written:" : " were not written:"));
  }
  return text;
}

std::string ReportDetails(const RunReport& report) {
  std::string text;
  for (const NotWrittenFile& file : report.notWritten) {
    if (!text.empty()) text += '\n';
    text += file.input + ": " + file.reason;
  }
  return text;
}

std::string ReportText(const RunReport& report) {
  const std::string details = ReportDetails(report);
  return details.empty() ? ReportHeadline(report) : ReportHeadline(report) + "\n" + details;
}

// Names the last file's folder even if that file failed, so ReportHeadline uses lastWrittenFolder
// for partial runs.
std::string ClosingText(const RunReport& report) {
  return std::string(report.dryRun ? DryRunCompletedText : CompletedText) + report.lastFolder;
}

// Works on a copy, so the caller's report keeps its paths. Reasons stay unchanged, and `shown`
// must not be empty.
RunReport WithNamesShown(RunReport report,
                         const std::function<std::string(const std::string&)>& shown) {
  report.lastFolder = shown(report.lastFolder);
  report.lastWrittenFolder = shown(report.lastWrittenFolder);
  for (NotWrittenFile& file : report.notWritten) file.input = shown(file.input);
  for (std::string& folder : report.outputFolders) folder = shown(folder);
  if (report.flushFailure) report.flushFailure->path = shown(report.flushFailure->path);
  return report;
}

}  // namespace norvale
