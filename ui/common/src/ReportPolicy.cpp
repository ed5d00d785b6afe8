/*
 * Chooses how the end of a run is told: failures or several output folders bring the report box,
 * else a message.
 */
#include "ui/ReportPolicy.h"

#include "ui/QueueTexts.h"

namespace norvale {

RunEndNotice RunEndNoticeOf(const RunReport& report, std::size_t held) {
  RunEndNotice notice;
  notice.failed = !report.notWritten.empty();
  notice.headline = ReportHeadline(report);
  // The box says whether files dropped meanwhile were left out.
  if (held > 0) notice.headline += "\n" + HeldNote(held);
  if (notice.failed || report.outputFolders.size() > 1) {
    notice.reportBox = true;
    notice.kind = MessageKind::Warning;
    notice.details = ReportDetails(report);
  } else {
    // Files held back still warn: all written but 2 held gives Warning, not Plain.
    notice.kind =
        report.everyFileWritten() && held == 0 ? MessageKind::Plain : MessageKind::Warning;
  }
  return notice;
}

}  // namespace norvale
