#include "ui/CardRunTexts.h"

#include "ui/QueueTexts.h"

namespace norvale {
namespace {

std::string Shots(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " shot" : " shots");
}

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
      break;
  }
  return "decoding the raw rows";
}

// "Recovery completed. - 3 shots found: 2 whole, 1 cut short." and where they went.
std::string CardHeadline(const RunReport& report, const CardTally& tally) {
  const std::size_t cut = tally.cutShort.size();
  const std::size_t failed = report.notWritten.size();
  if (!report.stopped && report.total == 0) return "No shots were found on the card.";
  std::string text;
  if (report.stopped && report.processed == 0 && report.total == 0) {
    text = std::string(report.dryRun ? "Dry run stopped" : "Recovery stopped") +
           " while the card was scanned: no shot was taken.";
  } else {
    text = report.stopped ? std::string(report.dryRun ? "Dry run stopped. - " : "Recovery stopped. - ") +
                                std::to_string(report.processed) + " of " + Shots(report.total) +
                                " taken: "
                          : std::string(report.dryRun ? "Dry run completed. - " : "Recovery completed. - ") +
                                Shots(report.total) + " found: ";
    text += std::to_string(report.written - cut) + " whole";
    if (cut > 0) text += ", " + std::to_string(cut) + " cut short";
    if (failed > 0) text += ", " + std::to_string(failed) + " not written";
    text += ".";
  }
  if (report.written > 0)
    text += std::string(report.dryRun ? "\nThe shots would be saved at " : "\nThe shots were saved at ") +
            report.lastWrittenFolder;
  if (tally.overwritten > 0)
    text += "\n" + std::to_string(tally.overwritten) +
            (tally.overwritten == 1 ? " deleted shot is" : " deleted shots are") +
            " gone: other files took its clusters.";
  return text;
}

}  // namespace

std::string ScanningText(const card::ScanProgress& progress) {
  std::string text = std::string("Scanning the card: ") + StepText(progress.step);
  if (progress.total > 0) text += ", " + std::to_string(progress.done * 100 / progress.total) + "%";
  return text;
}

std::string CardFailureText(const Failure& failure) {
  if (failure.kind == FailureKind::Clash)
    return "The shots cannot go to " + failure.path + ": it " + failure.detail +
           ". Choose a folder on another disk.";
  return Describe(failure);
}

RunEndNotice CardRunEndNoticeOf(const RunReport& report, const CardTally& tally, std::size_t held) {
  RunEndNotice notice;
  notice.headline = CardHeadline(report, tally);
  if (held > 0) notice.headline += "\n" + HeldNote(held);
  notice.failed = !report.notWritten.empty() || !tally.cutShort.empty();
  notice.details = ReportDetails(report);
  for (const std::string& output : tally.cutShort) {
    if (!notice.details.empty()) notice.details += '\n';
    notice.details += output + ": cut short, not whole; Decode with a reference can rebuild it";
  }
  // The folder the shots went to is the box's to open.
  notice.reportBox = report.written > 0 || !report.notWritten.empty();
  const bool allWell = !notice.failed && !report.stopped && held == 0 && tally.overwritten == 0;
  notice.kind = allWell ? MessageKind::Plain : MessageKind::Warning;
  return notice;
}

}  // namespace norvale
