#include "ui/ReportPolicy.h"

#include <gtest/gtest.h>

#include <string>

#include "ui/QueueTexts.h"

namespace norvale {
namespace {

// Which box ends a run: the report box wherever files were not written or went into several
// folders, a plain message only when everything was written into one folder and nothing waits.
TEST(ReportPolicy, TheBoxFollowsWhatTheRunLeft) {
  const struct {
    const char* name;
    bool stopped;
    std::size_t notWritten, folders, held;
    bool reportBox;
    MessageKind kind;  // of the message box
  } cases[] = {
      {"all written", false, 0, 1, 0, false, MessageKind::Plain},
      {"all written, a drop waits", false, 0, 1, 1, false, MessageKind::Warning},
      {"stopped", true, 0, 1, 0, false, MessageKind::Warning},
      {"nothing written anywhere", false, 0, 0, 0, false, MessageKind::Plain},
      {"one not written", false, 1, 1, 0, true, MessageKind::Plain},
      {"two folders", false, 0, 2, 0, true, MessageKind::Plain},
      {"stopped, two folders", true, 0, 2, 0, true, MessageKind::Plain},
      {"not written, drops wait", false, 2, 1, 3, true, MessageKind::Plain},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    RunReport report;
    report.stopped = c.stopped;
    report.total = 4;
    report.processed = c.stopped ? 2 : 4;
    report.written = report.processed - c.notWritten;
    report.lastFolder = report.lastWrittenFolder = "/card/PostProcessed/";
    for (std::size_t i = 0; i < c.notWritten; ++i)
      report.notWritten.push_back({"/card/f" + std::to_string(i) + ".crw", "no tail"});
    for (std::size_t i = 0; i < c.folders; ++i)
      report.outputFolders.push_back("/card/" + std::to_string(i) + "/PostProcessed/");

    const RunEndNotice notice = RunEndNoticeOf(report, c.held);
    EXPECT_EQ(notice.reportBox, c.reportBox);
    if (!c.reportBox) {
      EXPECT_EQ(notice.kind, c.kind);
    }
    EXPECT_EQ(notice.failed, c.notWritten > 0);
    EXPECT_EQ(notice.details, c.reportBox ? ReportDetails(report) : "");
    const std::string held = c.held > 0 ? "\n" + HeldNote(c.held) : "";
    EXPECT_EQ(notice.headline, ReportHeadline(report) + held);
  }
}

}  // namespace
}  // namespace norvale
