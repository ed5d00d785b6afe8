/*
 * Turns the report and tally of a card run into the words shown at its end, and a failure into one
 * sentence. CardRunEndNoticeOf takes its first lines from CardHeadline, then adds the held files,
 * a detail line for each shot cut short and the kind of box. The functions build their texts from
 * their arguments and keep no state.
 */
#include "ui/CardRunTexts.h"

#include "batch/CardTexts.h"
#include "ui/QueueTexts.h"

namespace norvale {
namespace {

// "Recovery completed. - 3 shots found: 2 whole, 1 cut short." and where they went.
std::string CardHeadline(const RunReport& report, const CardTally& tally) {
  const std::size_t cut = tally.cutShort.size();
  const std::size_t failed = report.notWritten.size();
  if (!report.stopped && report.total == 0) return "No shots were found on the card.";
  std::string text;
  // Stopped before any shot was found: the stop text stands alone, with no row of zero counts
  // after it.
  if (report.stopped && report.processed == 0 && report.total == 0) {
    text = CardStoppedText(report);
  } else {
    text = report.stopped ? CardStoppedText(report) + ": "
                          : std::string(report.dryRun ? "Dry run completed. - " : "Recovery completed. - ") +
                                ShotsText(report.total) + " found: ";
    // Shots cut short are counted among the written: 3 written with 1 cut short gives "2 whole, 1
    // cut short". The subtraction is unsigned, so cut must not exceed report.written.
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
  // Overwritten shots and held files do not set failed, yet either one makes the notice a warning.
  const bool allWell = !notice.failed && !report.stopped && held == 0 && tally.overwritten == 0;
  notice.kind = allWell ? MessageKind::Plain : MessageKind::Warning;
  return notice;
}

}  // namespace norvale
