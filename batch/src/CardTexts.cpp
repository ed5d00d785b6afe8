/*
 * Turns the progress of a card scan, or the report of a stopped run, into a line of English text,
 * keeping no state between calls.
 */
#include "batch/CardTexts.h"

namespace norvale {
namespace {

const char* StepText(card::ScanProgress::Step step) {
  switch (step) {
    case card::ScanProgress::Step::Folders:
      return "reading its folders";
    case card::ScanProgress::Step::Clusters:
      return "looking through its clusters";
    case card::ScanProgress::Step::Whole:
      return "reading the files found";
    case card::ScanProgress::Step::Pieces:
      return "searching for pieces";
    case card::ScanProgress::Step::Rows:
      // Leaves the switch for the return below it, so a value outside the listed steps gets that
      // text too.
      break;
  }
  return "decoding the raw rows";
}

}  // namespace

std::string ShotsText(std::size_t n) {
  // Only 1 is singular: 0 gives "0 shots".
  return std::to_string(n) + (n == 1 ? " shot" : " shots");
}

std::string ScanningText(const card::ScanProgress& progress) {
  std::string text = std::string("Scanning the card: ") + StepText(progress.step);
  // A total of 0 shows no percentage and avoids dividing by zero. Multiplying first keeps the
  // fraction: 1 of 3 gives 33%, not 0%.
  if (progress.total > 0) text += ", " + std::to_string(progress.done * 100 / progress.total) + "%";
  return text;
}

std::string CardStoppedText(const RunReport& report) {
  const std::string stopped = report.dryRun ? "Dry run stopped" : "Recovery stopped";
  // A stop during the scan comes before the run knows of any shot.
  if (report.processed == 0 && report.total == 0)
    return stopped + " while the card was scanned: no shot was taken.";
  // The plural follows the total, not the count taken: "1 of 3 shots taken".
  return stopped + ". - " + std::to_string(report.processed) + " of " + ShotsText(report.total) +
         " taken";
}

}  // namespace norvale
