// The main window's behaviour, once for both windows: the controller against a view that records
// what it is told and answers the boxes and the dialog as the test says. No display needed.
#include "ui/MainController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "CiffBuilder.h"
#include "TempDir.h"
#ifndef _WIN32
#include "BlockDevices.h"
#endif
#include "batch/BatchPaths.h"
#include "batch/RunReport.h"
#include "ciff/CiffFile.h"
#include "io/Utf8Path.h"
#include "trim/PostProcess.h"
#include "ui/FormLayout.h"
#include "ui/RebuildText.h"

namespace norvale {
namespace {

namespace fs = std::filesystem;
using test::MakeCrw;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

struct Box {
  std::string text;
  MessageKind kind;
  bool operator==(const Box&) const = default;
};

class FakeView : public MainView {
 public:
  std::vector<std::string> items;
  std::vector<ItemMark> marks;
  int selected = -1;
  std::string panels[3];
  std::vector<std::string> statusLog;  // every text of the status panel, in order
  std::vector<std::string> webLog;     // every text of the web line's panel
  std::vector<Box> messages;
  std::vector<Box> reports;  // headline, then the details as the text
  std::vector<std::string> questions;
  bool answer = true;  // to the stop question
  std::function<void()> onQuestion;
  std::function<void()> onPump;
  std::deque<std::optional<std::vector<std::string>>> dialogAnswers;  // none: cancelled
  int dialogFilter = 1;                                               // the filter the user picks
  std::vector<OpenRequest> dialogsShown;
  std::deque<std::optional<std::string>> folderAnswers;  // none: cancelled
  std::vector<std::string> folderDialogs;                // "title|folder shown on"
  std::vector<std::string> events;  // "focus", "message", "report", "close", in order
  std::vector<std::pair<std::size_t, std::size_t>> progress;
  std::size_t counterRoom = 100;  // characters that fit a panel
  std::vector<std::string> reportFolders;
  bool listCommands = true;  // Select and Clear
  std::vector<std::string> titles;
  bool closed = false;
  // "busy: STATUS LINE, N" and "idle: N" as the window turns busy and back, N items listed.
  std::vector<std::string> busyLog;

  void setItems(const std::vector<std::string>& paths) override {
    items = paths;
    marks.assign(paths.size(), ItemMark::None);
    selected = -1;
  }
  void appendItems(const std::vector<std::string>& paths) override {
    items.insert(items.end(), paths.begin(), paths.end());
    marks.resize(items.size(), ItemMark::None);
  }
  void removeItem(std::size_t index) override {
    items.erase(items.begin() + static_cast<std::ptrdiff_t>(index));
    marks.erase(marks.begin() + static_cast<std::ptrdiff_t>(index));
  }
  void setItemMark(std::size_t index, ItemMark mark) override { marks.at(index) = mark; }
  void selectItem(std::size_t index) override { selected = static_cast<int>(index); }
  void setPanelText(int panel, const std::string& text) override {
    if (panel == WebPanelIndex) webLog.push_back(text);
    panels[panel] = text;
    if (panel == StatusPanelIndex) statusLog.push_back(text);
  }
  bool panelFits(int, std::string_view text) const override { return text.size() <= counterRoom; }
  void showMessage(const std::string& text, MessageKind kind) override {
    events.push_back("message");
    messages.push_back({text, kind});
  }
  void showReport(const std::string& headline, const std::string& details,
                  const std::vector<std::string>& folders) override {
    events.push_back("report");
    reports.push_back({headline + "|" + details, MessageKind::Warning});
    reportFolders = folders;
  }
  bool askQuestion(const std::string& text) override {
    questions.push_back(text);
    if (onQuestion) onQuestion();
    return answer;
  }
  void focusList() override { events.push_back("focus"); }
  void closeWindow() override {
    events.push_back("close");
    closed = true;
  }
  bool showOpenDialog(OpenRequest& request) override {
    dialogsShown.push_back(request);
    const auto answer = dialogAnswers.front();
    dialogAnswers.pop_front();
    if (!answer) return false;
    request.paths = *answer;
    request.filterIndex = dialogFilter;
    return true;
  }
  bool showFolderDialog(const std::string& title, std::string& folder) override {
    folderDialogs.push_back(title + "|" + folder);
    const auto answer = folderAnswers.front();
    folderAnswers.pop_front();
    if (!answer) return false;
    folder = *answer;
    return true;
  }
  void pumpEvents() override {
    if (onPump) onPump();
  }
  void enableListCommands(bool enabled) override { listCommands = enabled; }
  void setTitle(const std::string& text) override { titles.push_back(text); }
  void showBusy(bool busy) override {
    busyLog.push_back(busy ? "busy: " + panels[StatusPanelIndex] + ", " +
                                 std::to_string(items.size())
                           : "idle: " + std::to_string(items.size()));
  }
  void showRunProgress(std::size_t done, std::size_t total) override {
    progress.emplace_back(done, total);
  }
  void showRunFailed() override { events.push_back("failed"); }
};

class MainControllerTest : public testing::Test {
 protected:
  // Queues `count` CRW files F0.CRW ... with `surplus` bytes after their end; returns their bytes
  // without it.
  std::vector<std::vector<std::uint8_t>> QueueCrws(int count, std::size_t surplus = 1000) {
    std::vector<std::vector<std::uint8_t>> inputs;
    std::vector<std::string> items;
    for (int i = 0; i < count; ++i) {
      inputs.push_back(MakeCrw(700'000, 2, ByteOrder::Little, static_cast<std::uint32_t>(i + 1)));
      auto bytes = inputs.back();
      bytes.resize(bytes.size() + surplus, 0xFF);
      WriteFile(Path("F" + std::to_string(i) + ".CRW"), bytes);
      items.push_back(Utf8(Path("F" + std::to_string(i) + ".CRW")));
    }
    controller_->SetItems(items);
    return inputs;
  }
  fs::path Path(const std::string& name) const { return dir_ / name; }
  static std::string Utf8(const fs::path& path) { return Utf8FromPath(path); }
  std::string OutputFolder() const {
    return Utf8(dir_ / std::string(OutputFolderName)) + PreferredSeparator();
  }
  // Runs `action` at the pump after the status line `line`, once.
  void AtStatus(const std::string& line, std::function<void()> action) {
    view_.onPump = [this, line, action, done = false]() mutable {
      if (done || view_.statusLog.empty() || view_.statusLog.back() != line) return;
      done = true;
      action();
    };
  }

  // A controller that pumps at every chance, so that a test can act at any status line.
  static std::unique_ptr<MainController> Controller(FakeView& view) {
    auto controller = std::make_unique<MainController>(view);
    controller->Pacer.Interval = std::chrono::milliseconds(0);
    return controller;
  }
  // A new view and a controller that has seen nothing yet.
  void Fresh() {
    view_ = FakeView();
    controller_ = Controller(view_);
  }

  TempDir dir_;
  FakeView view_;
  std::unique_ptr<MainController> controller_ = Controller(view_);
};

TEST_F(MainControllerTest, ClearEmptiesTheList) {
  controller_->SetItems({"/x/one.CRW", "/x/two.CRW"});
  EXPECT_EQ(view_.items.size(), 2u);
  view_.setPanelText(CounterPanelIndex, "2 / 2");
  view_.setPanelText(StatusPanelIndex, "2 files queued");
  for (int i = 0; i < 2; ++i) {
    controller_->Clear();
    EXPECT_TRUE(view_.items.empty());
    EXPECT_EQ(controller_->Count(), 0u);
    // The counts go with the list.
    EXPECT_EQ(view_.panels[CounterPanelIndex], "");
    EXPECT_EQ(view_.panels[StatusPanelIndex], ContactLine());
    EXPECT_EQ(view_.titles.back(), FormCaption);
  }
  EXPECT_TRUE(view_.messages.empty());
}

TEST_F(MainControllerTest, DecodeOnEmptyListOnlyApologises) {
  controller_->Decode();
  EXPECT_EQ(view_.messages, (std::vector<Box>{{"Sorry, no files selected.", MessageKind::Plain}}));
  EXPECT_TRUE(view_.statusLog.empty());
  EXPECT_FALSE(controller_->IsRunning());
}

// An error outside the work on one file ends the run in the application's error box.
TEST_F(MainControllerTest, AnErrorOutsideTheFileWorkShowsTheErrorBox) {
  class FailingList : public MainController {
   public:
    using MainController::MainController;
    void fileStarting(const FileStart& start) override {
      throw std::out_of_range("List index out of bounds (" + std::to_string(start.index) + ")");
    }
  } controller{view_};
  controller.SetItems({"/x/a.CRW"});
  controller.Decode();
  EXPECT_EQ(view_.messages,
            (std::vector<Box>{{"List index out of bounds (0)", MessageKind::Error}}));
  EXPECT_TRUE(view_.statusLog.empty());
  EXPECT_FALSE(controller.IsRunning());
}

// A mixed batch with a blank item: the counter and the selection follow the run, each item gets
// its mark and its tooltip, the list takes the focus before the report, and the report names each
// file not written with its reason. Afterwards the failed ones can be kept alone.
TEST_F(MainControllerTest, MixedBatchMarksItemsReportsFailuresAndKeepsOnlyFailed) {
  const auto crw = MakeCrw(700'000, 3);
  auto withSurplus = crw;
  withSurplus.insert(withSurplus.end(), 100, 0xEE);
  WriteFile(Path("good.CRW"), withSurplus);
  WriteFile(Path("notes.txt"), {'h', 'e', 'l', 'l', 'o'});
  const std::string good = Utf8(Path("good.CRW")), notes = Utf8(Path("notes.txt")),
                    missing = Utf8(Path("missing.CRW"));
  controller_->SetItems({good, "   ", notes, missing});
  std::vector<std::string> counter;
  view_.onPump = [&] {
    if (!view_.statusLog.back().starts_with("Processing")) return;
    // Pumped again while the file is worked on.
    const std::string entry =
        view_.panels[CounterPanelIndex] + " @" + std::to_string(view_.selected);
    if (counter.empty() || counter.back() != entry) counter.push_back(entry);
  };

  controller_->Decode();

  EXPECT_EQ(counter, (std::vector<std::string>{"1 / 3 @0", "2 / 3 @2", "3 / 3 @3"}));
  EXPECT_EQ(view_.statusLog.back(), "Ready.");
  // The counter stays until the list changes.
  EXPECT_EQ(view_.panels[CounterPanelIndex], "3 / 3");
  EXPECT_EQ(view_.progress.back(), (std::pair<std::size_t, std::size_t>{0, 0}));
  EXPECT_EQ(view_.marks, (std::vector<ItemMark>{ItemMark::Written, ItemMark::None, ItemMark::Failed,
                                                ItemMark::Failed}));
  EXPECT_EQ(ReadFile(Path("PostProcessed/good.CRW")), crw);

  ASSERT_EQ(view_.reports.size(), 1u);
  EXPECT_TRUE(view_.messages.empty());
  const std::string headline = "Post-Process Completed. - New CRW Files were Saved at" +
                               OutputFolder() + "\n2 of 3 files were not written:";
  const std::string& report = view_.reports[0].text;
  EXPECT_EQ(report.substr(0, report.find('|')), headline);
  const std::string details = report.substr(report.find('|') + 1);
  EXPECT_TRUE(details.starts_with(notes + ": " + std::string(NotCrwText) + "\n" + missing + ": "))
      << details;
  // The taskbar's error state comes up with the report.
  EXPECT_EQ(view_.events, (std::vector<std::string>{"focus", "failed", "report", "focus"}));

  EXPECT_EQ(controller_->ItemTip(0), good + "\nWritten.");
  EXPECT_EQ(controller_->ItemTip(1), "   ");
  EXPECT_EQ(controller_->ItemTip(2), notes + "\nNot written: " + std::string(NotCrwText));
  // The reason as the report gives it, without the path in front.
  const std::string reason =
      details.substr(details.find("\n" + missing + ": ") + missing.size() + 3);
  EXPECT_EQ(controller_->ItemTip(3), missing + "\nNot written: " + reason);
  // Spoken: the file name first, the reason without the result texts' common opening.
  EXPECT_EQ(controller_->ItemSpoken(0), "good.CRW, written");
  EXPECT_EQ(controller_->ItemSpoken(1), "");
  EXPECT_EQ(controller_->ItemSpoken(2), "notes.txt, not written: not a valid CRW files");
  EXPECT_TRUE(controller_->ItemSpoken(3).starts_with("missing.CRW, not written: "))
      << controller_->ItemSpoken(3);
  EXPECT_EQ(controller_->Outcome(0)->result, FileResult::Cut);
  EXPECT_EQ(controller_->Outcome(1), nullptr);
  EXPECT_EQ(controller_->Outcome(3)->result, FileResult::Failed);
  // The one sound shot sizes a whole one, for the details of a file cut short.
  EXPECT_EQ(controller_->UsualSize(), crw.size());

  // "Keep only failed files": the failed ones stay, with their marks and reasons.
  ASSERT_TRUE(controller_->CanKeepOnlyFailed());
  EXPECT_EQ(controller_->KeepOnlyFailed(), 2u);
  EXPECT_EQ(view_.items, (std::vector<std::string>{notes, missing}));
  EXPECT_EQ(view_.marks, (std::vector<ItemMark>{ItemMark::Failed, ItemMark::Failed}));
  EXPECT_EQ(view_.selected, 0);
  EXPECT_EQ(controller_->ItemTip(0), notes + "\nNot written: " + std::string(NotCrwText));
  // A file dropped afterwards has no outcome.
  EXPECT_TRUE(controller_->Drop({good}));
  EXPECT_EQ(controller_->Mark(2), ItemMark::None);
  EXPECT_EQ(controller_->ItemTip(2), good);
  EXPECT_EQ(controller_->ItemSpoken(2), "good.CRW");

  // After a run that wrote everything there is nothing to keep; a new list starts without marks.
  controller_->SetItems({good});
  EXPECT_EQ(view_.panels[CounterPanelIndex], "");
  view_.events.clear();
  controller_->Decode();
  EXPECT_EQ(std::count(view_.events.begin(), view_.events.end(), "failed"), 0);
  EXPECT_FALSE(controller_->CanKeepOnlyFailed());
  EXPECT_EQ(controller_->KeepOnlyFailed(), 0u);
  EXPECT_EQ(view_.items, (std::vector<std::string>{good}));
  EXPECT_EQ(view_.messages.back(),
            (Box{"Post-Process Completed. - New CRW Files were Saved at" + OutputFolder(),
                 MessageKind::Plain}));
}

TEST_F(MainControllerTest, CounterShortensToFitItsPanel) {
  QueueCrws(1);
  view_.counterRoom = 4;
  controller_->Decode();
  EXPECT_EQ(view_.panels[CounterPanelIndex], "1/1");
}

// Decode pressed again while the run pumps events starts nothing: one run, one closing message.
TEST_F(MainControllerTest, DecodeDuringARunStartsNothing) {
  const auto inputs = QueueCrws(2);
  AtStatus("Processing file F0.CRW...", [this] {
    EXPECT_TRUE(controller_->IsRunning());
    controller_->Decode();
  });
  controller_->Decode();
  const std::vector<std::string> expected = {
      "Processing file F0.CRW...", "F0.CRW:Post-processed successfully! - saved as F0.CRW",
      "Processing file F1.CRW...", "F1.CRW:Post-processed successfully! - saved as F1.CRW",
      "Ready."};
  EXPECT_EQ(view_.statusLog, expected);
  EXPECT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(view_.marks, (std::vector<ItemMark>{ItemMark::Written, ItemMark::Written}));
  EXPECT_FALSE(controller_->IsRunning());

  // A second run starts afresh: its marks are its own.
  fs::remove(Path("F1.CRW"));
  controller_->Decode();
  EXPECT_EQ(view_.marks, (std::vector<ItemMark>{ItemMark::Written, ItemMark::Failed}));
}

// Escape during a run asks whether to stop after the file in progress. Yes: that file is still
// written, the rest are marked as never reached, the status line says "Ready." and the report says
// what was and was not done. No: the run goes on to the end. Idle, Escape asks nothing.
TEST_F(MainControllerTest, EscapeDuringARunAsksWhetherToStopAfterTheCurrentFile) {
  EXPECT_FALSE(controller_->Escape());
  EXPECT_TRUE(view_.questions.empty());
  for (const bool stop : {true, false}) {
    SCOPED_TRACE(stop);
    fs::remove_all(Path("PostProcessed"));
    Fresh();
    view_.answer = stop;
    const auto inputs = QueueCrws(3);
    AtStatus("Processing file F1.CRW...", [this] { EXPECT_TRUE(controller_->Escape()); });
    // A second Escape while the question shows is the same request.
    view_.onQuestion = [this] { controller_->Escape(); };
    controller_->Decode();

    EXPECT_EQ(view_.questions, (std::vector<std::string>{std::string(StopQuestionText)}));
    EXPECT_EQ(ReadFile(Path("PostProcessed/F1.CRW")), inputs[1]);
    EXPECT_EQ(fs::exists(Path("PostProcessed/F2.CRW")), !stop);
    EXPECT_EQ(view_.statusLog.back(), "Ready.");
    ASSERT_EQ(view_.messages.size(), 1u);
    if (stop) {
      EXPECT_EQ(view_.messages[0],
                (Box{"Post-Process Stopped. - 2 of 3 files processed; 1 not.\nNew CRW Files were "
                     "Saved at " +
                         OutputFolder(),
                     MessageKind::Warning}));
      EXPECT_EQ(view_.marks, (std::vector<ItemMark>{ItemMark::Written, ItemMark::Written,
                                                    ItemMark::NotProcessed}));
      EXPECT_EQ(controller_->ItemTip(2),
                Utf8(Path("F2.CRW")) + "\nNot processed: the run was stopped before it.");
      EXPECT_EQ(controller_->ItemSpoken(2), "F2.CRW, not processed: the run was stopped before it");
    } else {
      EXPECT_EQ(view_.messages[0].kind, MessageKind::Plain);
      EXPECT_EQ(view_.marks, std::vector<ItemMark>(3, ItemMark::Written));
    }
    EXPECT_FALSE(controller_->IsRunning());
    EXPECT_FALSE(view_.closed);
  }
}

// Closing when idle closes at once. During a run it asks first: yes stops after the file in
// progress and then closes, with no box left for nobody to answer; no goes on. A close the system
// forces asks nothing; a close after a stop already agreed to asks nothing more.
TEST_F(MainControllerTest, CloseWaitsForTheFileInProgress) {
  controller_->RequestClose();
  EXPECT_TRUE(view_.closed);
  EXPECT_TRUE(view_.questions.empty());

  const struct {
    const char* name;
    bool escapeFirst;
    bool forced;
    bool answer;
    bool closes;
    std::size_t questions;
  } cases[] = {
      {"yes", false, false, true, true, 1},
      {"no", false, false, false, false, 1},
      {"forced", false, true, false, true, 0},
      {"after a stop", true, false, true, true, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(Path("PostProcessed"));
    Fresh();
    view_.answer = c.answer;
    const auto inputs = QueueCrws(4);
    AtStatus("F1.CRW:Post-processed successfully! - saved as F1.CRW", [&] {
      if (c.escapeFirst) controller_->Escape();
      controller_->RequestClose(c.forced);
      EXPECT_FALSE(view_.closed) << "closed inside the run";
    });
    controller_->Decode();

    EXPECT_EQ(view_.closed, c.closes);
    EXPECT_EQ(view_.questions.size(), c.questions);
    EXPECT_EQ(fs::exists(Path("PostProcessed/F3.CRW")), !c.closes);
    EXPECT_EQ(ReadFile(Path("PostProcessed/F1.CRW")), inputs[1]);
    if (c.closes) {
      EXPECT_EQ(view_.events, (std::vector<std::string>{"close"}));
      EXPECT_NE(view_.statusLog.back(), "Ready.");
    } else {
      EXPECT_EQ(view_.statusLog.back(), "Ready.");
      EXPECT_EQ(view_.messages.size(), 1u);
    }
  }
}

// A card dump dropped with a loose file: the window is busy and says so while the files are added,
// the folder's CRW files join the list in counting order, earlier outputs and other files stay
// out, and the status line counts both. A folder that gives nothing says so in a box; during a
// run, on the status line instead. Files dropped during a run
// wait for its end: the status line says so, they join the list after it unmarked, and the closing
// box does not pass them off as done.
TEST_F(MainControllerTest, DropsAddToTheListAndNameFoldersThatGaveNothing) {
  const auto crw = MakeCrw(700'000, 3);
  auto withSurplus = crw;
  withSurplus.insert(withSurplus.end(), 100, 0xEE);
  const fs::path camera = Path("card") / "DCIM" / "100CANON";
  fs::create_directories(camera);
  fs::create_directories(Path("card") / "PostProcessed");
  fs::create_directory(Path("empty"));
  WriteFile(camera / "IMG_10.CRW", withSurplus);
  WriteFile(camera / "img_2.crw", withSurplus);
  WriteFile(Path("card") / "PostProcessed" / "IMG_1.CRW", crw);
  WriteFile(Path("card") / "readme.txt", {'r'});
  WriteFile(Path("loose.txt"), {'l'});
  controller_->SetItems({"/old/item.CRW"});

  EXPECT_TRUE(controller_->Drop({Utf8(Path("card")), Utf8(Path("loose.txt"))}));
  const std::vector<std::string> queued = {"/old/item.CRW", Utf8(camera / "img_2.crw"),
                                           Utf8(camera / "IMG_10.CRW"), Utf8(Path("loose.txt"))};
  EXPECT_EQ(view_.items, queued);
  EXPECT_EQ(view_.busyLog, (std::vector<std::string>{"busy: Adding files\u2026, 1", "idle: 4"}));
  EXPECT_EQ(controller_->Base(1), Utf8(Path("card")));
  EXPECT_EQ(controller_->Base(3), "");
  EXPECT_TRUE(view_.messages.empty());
  EXPECT_EQ(view_.statusLog.back(), "3 files queued, 1 other file skipped");
  view_.counterRoom = 30;
  EXPECT_TRUE(controller_->Drop({Utf8(Path("card"))}));
  EXPECT_EQ(view_.statusLog.back(), "2 queued, 1 skipped");
  controller_->Delete(4);
  controller_->Delete(4);
  const std::string note = Utf8(Path("empty")) + ": no CRW file in it, at any level";
  EXPECT_FALSE(controller_->Drop({Utf8(Path("empty"))}));
  EXPECT_EQ(view_.messages,
            (std::vector<Box>{{"Some folders gave no CRW file:\n" + note, MessageKind::Warning}}));
  EXPECT_EQ(view_.statusLog.back(), "0 files queued");
  view_.messages.clear();
  view_.busyLog.clear();

  controller_->SetItems({queued[1], queued[2]});
  view_.counterRoom = 100;
  AtStatus("Processing file img_2.crw...", [&] {
    EXPECT_FALSE(controller_->Drop({Utf8(Path("empty"))}));
    EXPECT_EQ(view_.statusLog.back(), note);
    EXPECT_TRUE(controller_->Drop({Utf8(Path("loose.txt"))}));
    EXPECT_EQ(view_.statusLog.back(), "1 file queued for the next run");
    EXPECT_EQ(view_.items.size(), 2u);
  });
  controller_->Decode();
  // The note stays on the status line until the run ends, whatever the files after it.
  const auto noted =
      std::find(view_.statusLog.begin(), view_.statusLog.end(), "1 file queued for the next run");
  ASSERT_NE(noted, view_.statusLog.end());
  EXPECT_EQ(std::vector<std::string>(noted + 1, view_.statusLog.end()),
            (std::vector<std::string>{"Ready."}));
  EXPECT_TRUE(view_.busyLog.empty());    // a drop during a run only waits for its end
  ASSERT_EQ(view_.messages.size(), 1u);  // only the closing message
  EXPECT_EQ(view_.messages[0],
            (Box{"Post-Process Completed. - New CRW Files were Saved at" + Utf8(camera) +
                     PreferredSeparator() + "PostProcessed" + PreferredSeparator() +
                     "\n1 file dropped during the run was not processed; it waits at the end of "
                     "the list for the next Decode.",
                 MessageKind::Warning}));
  EXPECT_EQ(view_.items, (std::vector<std::string>{queued[1], queued[2], queued[3]}));
  EXPECT_EQ(view_.marks,
            (std::vector<ItemMark>{ItemMark::Written, ItemMark::Written, ItemMark::None}));
  EXPECT_EQ(ReadFile(camera / "PostProcessed" / "IMG_10.CRW"), crw);
}

// Select replaces the list (a cancel keeps it), says how many files it queued and comes back on
// the folder, the filter and the first name of the last confirmed selection.
TEST_F(MainControllerTest, SelectReplacesTheListAndReopensWhereItLeft) {
  controller_->SetItems({"old.CRW"});
  const std::string a = Utf8(Path("a") / "first.CRW"), b = Utf8(Path("a") / "second.CRW");
  const std::string c = Utf8(Path("b") / "third.CRW");
  view_.dialogAnswers = {std::vector{a, b}, std::vector{c}, std::nullopt};
  for (int i = 0; i < 3; ++i) {
    controller_->Select();
    view_.dialogFilter = 0;
  }
  EXPECT_EQ(view_.items, (std::vector<std::string>{c}));
  EXPECT_EQ(view_.statusLog, (std::vector<std::string>{"2 files queued", "1 file queued"}));
  ASSERT_EQ(view_.dialogsShown.size(), 3u);
  const auto& shown = view_.dialogsShown;
  EXPECT_EQ(shown[0].folder, "");
  EXPECT_EQ(shown[0].filterIndex, 0);
  EXPECT_EQ(shown[0].fileName, "");
  EXPECT_EQ(shown[1].folder, Utf8(Path("a")) + PreferredSeparator());
  EXPECT_EQ(shown[1].filterIndex, 1);
  EXPECT_EQ(shown[1].fileName, "first.CRW");
  EXPECT_EQ(shown[2].folder, Utf8(Path("b")) + PreferredSeparator());
  EXPECT_EQ(shown[2].filterIndex, 0);
  EXPECT_EQ(shown[2].fileName, "third.CRW");

  // Far more than the 65,519 characters of Windows' old dialog buffer, all of it taken.
  std::vector<std::string> large;
  for (int i = 0; i < 800; ++i)
    large.push_back("/card/" + std::string(82, 'x') + std::to_string(i));
  view_.dialogAnswers = {large};
  controller_->Select();
  EXPECT_EQ(view_.items, large);
  EXPECT_EQ(view_.statusLog.back(), "800 files queued");
}

// A run pumps at most once an interval, between files as during one: a run of three small files
// within an hour pumps once, at its first chance. The window is told only what it shows: the
// texts of the first file at that pump, the last ones at the end. A stop asked for at the pump
// still ends the run after the file in progress.
TEST_F(MainControllerTest, ARunPumpsAtMostOnceAnInterval) {
  QueueCrws(3);
  controller_->Pacer.Interval = std::chrono::hours(1);
  int pumps = 0;
  view_.onPump = [&] { ++pumps; };
  controller_->Decode();
  EXPECT_EQ(pumps, 1);
  EXPECT_EQ(view_.marks, std::vector<ItemMark>(3, ItemMark::Written));
  EXPECT_EQ(view_.statusLog, (std::vector<std::string>{"Processing file F0.CRW...", "Ready."}));
  EXPECT_EQ(view_.titles.front(), "1/3 - Norvale");
  EXPECT_EQ(view_.titles.back(), "Norvale");
  EXPECT_LE(view_.titles.size(), 3u);
  EXPECT_EQ(view_.selected, 2);

  Fresh();
  QueueCrws(3);
  controller_->Pacer.Interval = std::chrono::hours(1);
  pumps = 0;
  view_.onPump = [&] {
    ++pumps;
    controller_->Escape();
  };
  controller_->Decode();
  EXPECT_EQ(pumps, 1);
  EXPECT_EQ(view_.marks, (std::vector<ItemMark>{ItemMark::Written, ItemMark::NotProcessed,
                                                ItemMark::NotProcessed}));
}

// A box or menu opened inside a pump (the stop question answered No, the context menu) holds the
// pump for as long as the user takes: only the pump's own work is its cost, so the next pumps keep
// to the interval instead of coming a second apart.
TEST_F(MainControllerTest, AModalInsideAPumpIsNoCostOfThePump) {
  using namespace std::chrono_literals;
  auto now = std::chrono::steady_clock::time_point{};
  controller_->Pacer.Clock = [&now] { return now; };
  controller_->Pacer.Interval = 50ms;
  view_.answer = false;
  view_.onQuestion = [&now] { now += 10s; };
  const std::function<void()> modals[] = {
      [this] { controller_->AskToStop(); },
      [this, &now] {
        const MainController::ModalScope menu(*controller_);
        const MainController::ModalScope nested(*controller_);
        now += 10s;
      },
  };
  for (const auto& modal : modals) {
    int pumps = 0;
    bool opened = false;
    view_.onPump = [&] {
      ++pumps;
      now += 2ms;
      if (!std::exchange(opened, true)) modal();
    };
    now += 60ms;
    controller_->pump();
    ASSERT_TRUE(opened);
    for (int i = 0; i < 5; ++i) {
      now += 60ms;
      controller_->pump();
    }
    EXPECT_EQ(pumps, 6);
  }
}

// During a run the list is the run's: Select, Clear, Delete, the Keep commands and Undo change
// nothing, Select and Clear are off, the web line's panel says how to stop and the title counts
// the files with the time left. Afterwards everything is as before the run.
TEST_F(MainControllerTest, DuringARunTheListIsReadOnly) {
  controller_->SetItems({"a.CRW", "b.CRW"});
  controller_->Delete(0);  // something to undo
  QueueCrws(3);
  controller_->Delete(2);
  ASSERT_TRUE(controller_->CanUndo());
  auto now = std::chrono::steady_clock::time_point{};
  controller_->Pacer.Clock = [&now] { return now; };
  const auto duringRun = [&] {
    EXPECT_FALSE(view_.listCommands);
    EXPECT_EQ(view_.webLog, (std::vector<std::string>{StopHintText}));
    controller_->Select();
    controller_->Clear();
    controller_->Delete(0);
    for (const ListMenuEntry& entry : controller_->ListMenu()) {
      EXPECT_FALSE(entry.enabled) << entry.caption;
      controller_->Run(entry.command);
    }
    EXPECT_FALSE(controller_->Undo());
    controller_->Decode();
    EXPECT_EQ(view_.items.size(), 2u);
  };
  std::string lastPumped;
  view_.onPump = [&] {
    // 100 s a file, whatever the pumps in between.
    if (view_.statusLog.back() == lastPumped) return;
    lastPumped = view_.statusLog.back();
    if (lastPumped.starts_with("Processing")) now += std::chrono::seconds(100);
    if (lastPumped == "Processing file F1.CRW...") duringRun();
  };
  controller_->Decode();
  EXPECT_TRUE(view_.dialogsShown.empty());
  EXPECT_EQ(view_.marks, std::vector<ItemMark>(2, ItemMark::Written));
  EXPECT_EQ(view_.titles,
            (std::vector<std::string>{"1/2 - Norvale", "2/2 - 2 min left - Norvale", "Norvale"}));
  EXPECT_TRUE(view_.listCommands);
  EXPECT_EQ(view_.webLog.back(), WebLine());
  EXPECT_EQ(view_.messages.size(), 1u);
  // A run forgets what there was to undo: its marks belong to the list as it is.
  EXPECT_FALSE(controller_->CanUndo());
}

// Delete removes an item and selects the one that took its place; Ctrl+Z puts it back, selected.
TEST_F(MainControllerTest, DeleteRemovesAnItemAndUndoPutsItBack) {
  controller_->SetItems({"a.CRW", "b.CRW", "c.CRW"});
  controller_->Delete(1);
  EXPECT_EQ(view_.items, (std::vector<std::string>{"a.CRW", "c.CRW"}));
  EXPECT_EQ(view_.selected, 1);
  controller_->Delete(1);
  EXPECT_EQ(view_.selected, 0);
  controller_->Delete(5);
  EXPECT_EQ(view_.items, (std::vector<std::string>{"a.CRW"}));
  EXPECT_TRUE(controller_->Undo());
  EXPECT_EQ(view_.items, (std::vector<std::string>{"a.CRW", "c.CRW"}));
  EXPECT_EQ(view_.selected, 1);
  EXPECT_TRUE(controller_->Undo());
  EXPECT_EQ(view_.items, (std::vector<std::string>{"a.CRW", "b.CRW", "c.CRW"}));
  EXPECT_EQ(view_.selected, 1);
  EXPECT_FALSE(controller_->Undo());
  // A new list has nothing to undo.
  controller_->Delete(0);
  controller_->Clear();
  EXPECT_FALSE(controller_->CanUndo());
}

// Undo keeps what each edit removed, not the list, and as many edits as the removed items' memory
// allows: six long paths fit its budget, a seventh does not, and the oldest edits go first.
TEST_F(MainControllerTest, UndoIsBoundByTheMemoryOfWhatEditsRemoved) {
  const std::size_t length = UndoBudget / 6 - 4096;
  std::vector<std::string> paths;
  for (const char c : std::string("abcdefgh")) paths.emplace_back(length, c);
  controller_->SetItems(paths);
  for (int i = 0; i < 8; ++i) controller_->Delete(i % 2 == 0 ? 0 : controller_->Count() - 1);
  int undone = 0;
  while (controller_->Undo()) ++undone;
  EXPECT_EQ(undone, 6);
  // Deleted in the order a, h, b, g, c, f, d, e: the last six come back where they were.
  EXPECT_EQ(view_.items, std::vector<std::string>(paths.begin() + 1, paths.end() - 1));
  EXPECT_EQ(view_.selected, 0);
}

// A stopped run with a failure: "Keep files not yet written" keeps the failed file, the one never
// reached and one added after the run, with their marks; "Keep only failed files" only the first.
// Ctrl+Z undoes either, marks and reasons included.
TEST_F(MainControllerTest, KeepFilesNotYetWrittenResumesAStoppedRun) {
  const auto inputs = QueueCrws(4);
  WriteFile(Path("F1.CRW"), {'x'});
  AtStatus("Processing file F2.CRW...", [this] { controller_->Escape(); });
  controller_->Decode();
  controller_->Drop({Utf8(Path("F0.CRW"))});
  ASSERT_EQ(view_.marks,
            (std::vector<ItemMark>{ItemMark::Written, ItemMark::Failed, ItemMark::Written,
                                   ItemMark::NotProcessed, ItemMark::None}));
  const auto menu = controller_->ListMenu();
  ASSERT_EQ(menu.size(), 5u);
  EXPECT_EQ(std::string(menu[1].caption), "Keep files not yet written");
  EXPECT_EQ(std::string(menu[3].caption), "Decode with a reference\u2026");
  EXPECT_EQ(std::string(menu[4].caption), "Recover from a card\u2026\tCtrl+R");
  EXPECT_TRUE(menu[0].enabled && menu[1].enabled && menu[3].enabled && menu[4].enabled);
  EXPECT_FALSE(menu[2].enabled);

  controller_->Run(ListCommand::KeepNotWritten);
  const std::vector<std::string> kept = {Utf8(Path("F1.CRW")), Utf8(Path("F3.CRW")),
                                         Utf8(Path("F0.CRW"))};
  EXPECT_EQ(view_.items, kept);
  EXPECT_EQ(view_.marks,
            (std::vector<ItemMark>{ItemMark::Failed, ItemMark::NotProcessed, ItemMark::None}));
  EXPECT_FALSE(controller_->CanKeepNotWritten());  // nothing left to leave out
  controller_->Run(ListCommand::KeepOnlyFailed);
  EXPECT_EQ(view_.items, (std::vector<std::string>{kept[0]}));
  EXPECT_TRUE(controller_->ItemTip(0).starts_with(kept[0] + "\nNot written: "));

  controller_->Run(ListCommand::Undo);
  EXPECT_EQ(view_.items, kept);
  EXPECT_EQ(controller_->Mark(1), ItemMark::NotProcessed);
  EXPECT_EQ(controller_->ItemSpoken(1), "F3.CRW, not processed: the run was stopped before it");
  controller_->Run(ListCommand::Undo);
  EXPECT_EQ(view_.items.size(), 5u);
  EXPECT_EQ(view_.marks[2], ItemMark::Written);
  EXPECT_EQ(controller_->Outcome(2)->result, FileResult::Cut);
}

// A run that writes into several folders lists them all in the report box, whose headline is the
// closing message.
TEST_F(MainControllerTest, ReportListsEveryOutputFolder) {
  const auto crw = MakeCrw(700'000, 3);
  std::vector<std::string> items;
  for (const char* folder : {"a", "b", "a"}) {
    fs::create_directories(Path(folder));
    WriteFile(Path(folder) / ("x" + std::to_string(items.size()) + ".CRW"), crw);
    items.push_back(Utf8(Path(folder) / ("x" + std::to_string(items.size()) + ".CRW")));
  }
  controller_->SetItems(items);
  controller_->Decode();
  const std::string a = Utf8(Path("a") / "PostProcessed") + PreferredSeparator(),
                    b = Utf8(Path("b") / "PostProcessed") + PreferredSeparator();
  ASSERT_EQ(view_.reports.size(), 1u);
  EXPECT_EQ(view_.reports[0].text,
            "Post-Process Completed. - New CRW Files were Saved at" + a + "|");
  EXPECT_EQ(view_.reportFolders, (std::vector<std::string>{a, b}));
  EXPECT_TRUE(view_.messages.empty());
}

// "Decode with a reference...": one CRW asked for, checked, and the run rebuilds what was cut
// short as the console's --reference does, while a file with a sound cut is cut as always. The
// reference holds for that run only.
TEST_F(MainControllerTest, DecodeWithAReferenceRebuildsFilesCutShort) {
  const fs::path sampleA = fs::path(NORVALE_SAMPLES_DIR) / "powershot-s40-a.crw";
  const std::string reference = Utf8(fs::path(NORVALE_SAMPLES_DIR) / "powershot-s40-b.crw");
  auto bytes = ReadFile(sampleA);
  WriteFile(Path("padded.CRW"), [&] {
    auto padded = bytes;
    padded.resize(bytes.size() + 64, 0xEE);
    return padded;
  }());
  bytes.resize(1'500'000);
  WriteFile(Path("short.CRW"), bytes);
  controller_->SetItems({Utf8(Path("short.CRW")), Utf8(Path("padded.CRW"))});

  view_.dialogAnswers = {std::vector{reference}};
  EXPECT_TRUE(controller_->CanDecodeWithReference());
  AtStatus("Processing file short.CRW...", [this] {
    EXPECT_FALSE(controller_->CanDecodeWithReference());
    EXPECT_EQ(controller_->Reference(),
              Utf8(fs::path(NORVALE_SAMPLES_DIR) / "powershot-s40-b.crw"));
  });
  controller_->DecodeWithReference();
  ASSERT_EQ(view_.dialogsShown.size(), 1u);
  EXPECT_FALSE(view_.dialogsShown[0].multiple);
  EXPECT_EQ(view_.dialogsShown[0].title, "Choose a reference shot from the same camera");
  // The rebuilt copy has a mark of its own: it is not the file as shot.
  EXPECT_EQ(view_.marks, (std::vector<ItemMark>{ItemMark::Rebuilt, ItemMark::Written}));
  EXPECT_EQ(controller_->ItemSpoken(0), "short.CRW, rebuilt from a reference");
  ASSERT_NE(controller_->Outcome(0), nullptr);
  EXPECT_EQ(controller_->Outcome(0)->result, FileResult::Rebuilt);
  EXPECT_EQ(controller_->Outcome(1)->result, FileResult::Cut);
  EXPECT_EQ(controller_->ItemTip(0),
            Utf8(Path("short.CRW")) +
                "\nRebuilt from a reference: 1,498,784 bytes of raw data kept; previews kept: "
                "none; from the reference: properties.");
  EXPECT_EQ(controller_->ItemTip(1), Utf8(Path("padded.CRW")) + "\nWritten.");
  EXPECT_TRUE(ciff::CheckFile(Path("PostProcessed/short.CRW")).tree.sound());
  EXPECT_EQ(ReadFile(Path("PostProcessed/padded.CRW")), ReadFile(sampleA));
  EXPECT_NE(std::find(view_.statusLog.begin(), view_.statusLog.end(),
                      "short.CRW:Rebuilt from a reference - saved as short.CRW"),
            view_.statusLog.end());
  EXPECT_EQ(
      view_.messages,
      (std::vector<Box>{{"Post-Process Completed. - New CRW Files were Saved at" + OutputFolder(),
                         MessageKind::Plain}}));
  EXPECT_EQ(controller_->Reference(), "");
  EXPECT_FALSE(controller_->CanKeepOnlyFailed());

  // A plain Decode afterwards leaves the rebuilt file as it is, rather than find it cut short
  // again; a Decode with a reference rebuilds it anew.
  const auto copy = ReadFile(Path("PostProcessed/short.CRW"));
  view_.messages.clear();
  controller_->Decode();
  EXPECT_EQ(view_.marks, (std::vector<ItemMark>{ItemMark::Rebuilt, ItemMark::Written}));
  EXPECT_EQ(controller_->Outcome(0)->result, FileResult::Rebuilt);
  EXPECT_EQ(view_.messages.at(0).kind, MessageKind::Plain);
  EXPECT_TRUE(view_.reports.empty());
  EXPECT_EQ(ReadFile(Path("PostProcessed/short.CRW")), copy);
  view_.dialogAnswers = {std::vector{reference}};
  view_.statusLog.clear();
  controller_->DecodeWithReference();
  EXPECT_TRUE(std::find(view_.statusLog.begin(), view_.statusLog.end(),
                        "Processing file short.CRW...") != view_.statusLog.end());
  EXPECT_EQ(view_.marks, (std::vector<ItemMark>{ItemMark::Rebuilt, ItemMark::Written}));
}

// A rebuild from the details window reaches the list: the row's mark, tooltip and spoken name say
// it was rebuilt, also when the list moved meanwhile, and the next Decode does not call it failed.
TEST_F(MainControllerTest, ARebuildFromTheDetailsReachesTheList) {
  auto bytes = ReadFile(fs::path(NORVALE_SAMPLES_DIR) / "powershot-s40-a.crw");
  bytes.resize(1'500'000);
  WriteFile(Path("short.CRW"), bytes);
  const std::string shortFile = Utf8(Path("short.CRW"));
  QueueCrws(1);
  controller_->SetItems({Utf8(Path("F0.CRW")), shortFile});
  controller_->Decode();
  ASSERT_EQ(view_.marks, (std::vector<ItemMark>{ItemMark::Written, ItemMark::Failed}));

  const RebuildAttempt attempt =
      RebuildWithReference(shortFile, Utf8(fs::path(NORVALE_SAMPLES_DIR) / "powershot-s40-b.crw"));
  ASSERT_TRUE(attempt.outcome);
  // Opened on the item at 0 of a list that has changed since: the item is found by its file.
  controller_->TakeRebuild(0, *attempt.outcome);
  EXPECT_EQ(view_.marks, (std::vector<ItemMark>{ItemMark::Written, ItemMark::Rebuilt}));
  EXPECT_TRUE(controller_->ItemTip(1).starts_with(shortFile + "\nRebuilt from a reference: "))
      << controller_->ItemTip(1);
  EXPECT_EQ(controller_->ItemSpoken(1), "short.CRW, rebuilt from a reference");
  EXPECT_FALSE(controller_->CanKeepOnlyFailed());

  view_.messages.clear();
  view_.reports.clear();
  controller_->Decode();
  EXPECT_EQ(view_.marks, (std::vector<ItemMark>{ItemMark::Written, ItemMark::Rebuilt}));
  EXPECT_TRUE(view_.reports.empty());
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(view_.messages[0].kind, MessageKind::Plain) << view_.messages[0].text;
}

// A reference of another camera than the one the damaged file still names is turned down, and the
// list says so in words, as the end box does.
TEST_F(MainControllerTest, AReferenceOfAnotherCameraIsRefusedInWords) {
  auto bytes = ReadFile(fs::path(NORVALE_SAMPLES_DIR) / "eos-d30.crw");
  bytes.resize(bytes.size() - 20);
  WriteFile(Path("d30.CRW"), bytes);
  controller_->SetItems({Utf8(Path("d30.CRW"))});
  view_.dialogAnswers = {std::vector{Utf8(fs::path(NORVALE_SAMPLES_DIR) / "powershot-s40-b.crw")}};
  controller_->DecodeWithReference();
  EXPECT_EQ(view_.marks, (std::vector<ItemMark>{ItemMark::Failed}));
  const std::string words =
      "the reference is from a Canon PowerShot S40, the damaged file from a "
      "Canon EOS D30";
  EXPECT_NE(controller_->ItemTip(0).find(words), std::string::npos) << controller_->ItemTip(0);
  EXPECT_NE(controller_->ItemSpoken(0).find(words), std::string::npos);
  ASSERT_EQ(view_.reports.size(), 1u);
  EXPECT_NE(view_.reports[0].text.find(words), std::string::npos);
}

// A reference that is not sound is refused with its reason and runs nothing; a cancelled dialog
// does nothing; the dialog comes back on the last reference chosen.
TEST_F(MainControllerTest, DecodeWithAReferenceRefusesAnUnsoundOne) {
  auto bytes = ReadFile(fs::path(NORVALE_SAMPLES_DIR) / "powershot-s40-a.crw");
  bytes.resize(1'500'000);
  WriteFile(Path("short.CRW"), bytes);
  controller_->SetItems({Utf8(Path("short.CRW"))});
  view_.dialogAnswers = {std::vector{Utf8(Path("short.CRW"))}, std::nullopt};
  controller_->DecodeWithReference();
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(view_.messages[0].kind, MessageKind::Warning);
  EXPECT_NE(view_.messages[0].text.find("short.CRW: not a sound CRW to rebuild from"),
            std::string::npos)
      << view_.messages[0].text;
  controller_->DecodeWithReference();
  ASSERT_EQ(view_.dialogsShown.size(), 2u);
  EXPECT_EQ(view_.dialogsShown[1].folder, Utf8(dir_.path()) + PreferredSeparator());
  EXPECT_EQ(view_.dialogsShown[1].fileName, "short.CRW");
  EXPECT_EQ(view_.messages.size(), 1u);
  EXPECT_TRUE(view_.statusLog.empty());
  EXPECT_EQ(view_.marks, (std::vector<ItemMark>{ItemMark::None}));
  EXPECT_FALSE(fs::exists(Path("PostProcessed")));
}


// Recover from a card: the card and the folder are asked for in turn, and either cancelled runs
// nothing; the dialogs come back on the last card chosen.
TEST_F(MainControllerTest, RecoverFromCardCancelledAtEitherChooserDoesNothing) {
  controller_->SetItems({"/x/a.CRW"});
  const std::string card = Utf8(Path("card.img"));
  view_.dialogAnswers = {std::nullopt, std::vector{card}, std::nullopt};
  view_.folderAnswers = {std::nullopt};
  controller_->RecoverFromCard();
  EXPECT_TRUE(view_.folderDialogs.empty());
  controller_->RecoverFromCard();
  controller_->RecoverFromCard();
  ASSERT_EQ(view_.dialogsShown.size(), 3u);
  for (const OpenRequest& shown : view_.dialogsShown) {
    EXPECT_EQ(shown.title, "Choose a card image or a card reader's device");
    EXPECT_EQ(shown.kind, OpenKind::CardImage);
    EXPECT_FALSE(shown.multiple);
  }
  EXPECT_EQ(view_.dialogsShown[2].fileName, "card.img");
  EXPECT_EQ(view_.folderDialogs,
            (std::vector<std::string>{"Choose the folder for the recovered shots|"}));
  EXPECT_EQ(view_.items, (std::vector<std::string>{"/x/a.CRW"}));
  EXPECT_TRUE(view_.messages.empty() && view_.reports.empty() && view_.statusLog.empty());
}

// A card that cannot be read runs nothing: its reason in a message box, the list as it was, the
// window as between runs. An output folder on the card is refused the same way, in words of its own.
TEST_F(MainControllerTest, RecoverFromCardThatCannotRunSaysWhy) {
  controller_->SetItems({"/x/a.CRW"});
  view_.dialogAnswers = {std::vector{Utf8(Path("missing.img"))}};
  view_.folderAnswers = {Utf8(Path("shots"))};
  controller_->RecoverFromCard();
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(view_.messages[0].kind, MessageKind::Warning);
  EXPECT_TRUE(view_.messages[0].text.starts_with(Utf8(Path("missing.img")) + ": "))
      << view_.messages[0].text;
  EXPECT_EQ(view_.items, (std::vector<std::string>{"/x/a.CRW"}));
  EXPECT_TRUE(view_.listCommands);
  EXPECT_EQ(view_.panels[StatusPanelIndex], "Ready.");
  EXPECT_FALSE(fs::exists(Path("shots")));
  EXPECT_FALSE(controller_->IsRunning());
  EXPECT_EQ(CardFailureText({.kind = FailureKind::Clash,
                             .path = "/media/card/shots",
                             .detail = "lies on the card being recovered"}),
            "The shots cannot go to /media/card/shots: it lies on the card being recovered. "
            "Choose a folder on another disk.");
}

#ifndef _WIN32
void Shell(const std::string& command) {
  const std::string full =
      "PATH=$PATH:/sbin:/usr/sbin MTOOLS_SKIP_CHECK=1 " + command + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(full.c_str()), 0) << command;
}

// A FAT32 card, quick formatted, with two shots: the first whole, the second's last sector
// overwritten, so that it can only come back cut short.
void MakeCard(const fs::path& image) {
  const auto quoted = "'" + image.string() + "'";
  const std::string format = "mkfs.vfat -F 32 -S 512 -s 1 -n EOS_DIGITAL " + quoted;
  std::ofstream(image).close();
  fs::resize_file(image, 40u << 20);
  Shell(format);
  Shell("mmd -i " + quoted + " ::DCIM ::DCIM/100CANON");
  const fs::path samples(NORVALE_SAMPLES_DIR);
  Shell("mcopy -i " + quoted + " '" + (samples / "powershot-s40-b.crw").string() +
        "' ::DCIM/100CANON/CRW_0001.CRW");
  Shell("mcopy -i " + quoted + " '" + (samples / "eos-d30.crw").string() +
        "' ::DCIM/100CANON/CRW_0002.CRW");
  Shell(format);
  auto bytes = ReadFile(image);
  const auto shot = ReadFile(samples / "eos-d30.crw");
  const std::size_t tail = shot.size() % 512 == 0 ? 512 : shot.size() % 512;
  const auto found = std::search(bytes.begin(), bytes.end(),
                                 shot.end() - static_cast<std::ptrdiff_t>(tail), shot.end());
  ASSERT_NE(found, bytes.end());
  std::fill(found, found + static_cast<std::ptrdiff_t>(tail), std::uint8_t{0});
  WriteFile(image, bytes);
}

// The card of MakeCard, or the test skipped where the tools that make it are missing.
void MakeCardOrSkip(const fs::path& image) {
  if (std::system("PATH=$PATH:/sbin:/usr/sbin; { command -v mkfs.vfat && command -v mcopy; } "
                  ">/dev/null 2>&1") != 0)
    GTEST_SKIP() << "mkfs.vfat or mtools missing";
  MakeCard(image);
}

// The card's shots replace the list as they are written, each with its mark: the shot cut short
// as not whole, its tooltip saying so and that a rebuild can take over; the report box counts the
// shots and opens their folder.
TEST_F(MainControllerTest, RecoverFromCardListsTheShotsWithTheirMarks) {
  MakeCardOrSkip(Path("card.img"));
  if (IsSkipped() || HasFatalFailure()) return;
  controller_->SetItems({"/x/a.CRW"});
  const std::string out = Utf8(Path("shots"));
  view_.dialogAnswers = {std::vector{Utf8(Path("card.img"))}};
  view_.folderAnswers = {out};
  bool readOnly = false;
  view_.onPump = [&] { readOnly = readOnly || !view_.listCommands; };
  controller_->RecoverFromCard();

  const std::string first = Utf8(Path("shots") / "CRW_0001.CRW");
  const std::string second = Utf8(Path("shots") / "CRW_0002.CRW");
  EXPECT_EQ(view_.items, (std::vector<std::string>{first, second}));
  EXPECT_EQ(view_.marks, (std::vector<ItemMark>{ItemMark::Written, ItemMark::Rebuilt}));
  EXPECT_EQ(ReadFile(first), ReadFile(fs::path(NORVALE_SAMPLES_DIR) / "powershot-s40-b.crw"));
  EXPECT_EQ(controller_->ItemTip(1), second + "\n" + CutShortTipText);
  EXPECT_EQ(controller_->ItemSpoken(1), "CRW_0002.CRW, recovered cut short, not whole");
  EXPECT_TRUE(readOnly);
  EXPECT_TRUE(view_.listCommands);
  const auto said = [&](const std::string& line) {
    return std::find(view_.statusLog.begin(), view_.statusLog.end(), line) != view_.statusLog.end();
  };
  EXPECT_TRUE(std::any_of(view_.statusLog.begin(), view_.statusLog.end(), [](const std::string& s) {
    return s.starts_with("Scanning the card: ");
  }));
  EXPECT_TRUE(said("CRW_0001.CRW:Recovered - saved as CRW_0001.CRW"));
  EXPECT_TRUE(said("CRW_0002.CRW:Recovered cut short - saved as CRW_0002.CRW"));
  ASSERT_EQ(view_.reports.size(), 1u);
  EXPECT_EQ(view_.reports[0].text,
            "Recovery completed. - 2 shots found: 1 whole, 1 cut short.\nThe shots were saved at " +
                out + "|" + second +
                ": cut short, not whole; Decode with a reference can rebuild it");
  EXPECT_EQ(view_.reportFolders, (std::vector<std::string>{out}));
  EXPECT_EQ(view_.events, (std::vector<std::string>{"focus", "failed", "report", "focus"}));
  EXPECT_FALSE(controller_->IsRunning());
  // Undo takes back an edit of the shots, then the card's run: the list it replaced comes back.
  controller_->Delete(0);
  ASSERT_TRUE(controller_->Undo());
  EXPECT_EQ(view_.items, (std::vector<std::string>{first, second}));
  ASSERT_TRUE(controller_->Undo());
  EXPECT_EQ(view_.items, (std::vector<std::string>{"/x/a.CRW"}));
  EXPECT_FALSE(controller_->CanUndo());
}

// The scan fills the taskbar button before the shots count; the time left is reckoned from the
// shots alone, however long the scan took; a stop during the scan leaves the list as it was and
// says the scan was stopped.
TEST_F(MainControllerTest, RecoverFromCardTellsTheScanApartFromTheShots) {
  MakeCardOrSkip(Path("card.img"));
  if (IsSkipped() || HasFatalFailure()) return;
  controller_->SetItems({"/x/a.CRW"});
  auto now = std::chrono::steady_clock::time_point{};
  controller_->Pacer.Clock = [&now] { return now; };
  view_.onPump = [&] {
    // An hour's scan, then 100 s a shot.
    if (view_.statusLog.back().starts_with("Scanning")) now += std::chrono::hours(1);
    if (view_.statusLog.back().starts_with("Processing")) now += std::chrono::seconds(100);
  };
  view_.dialogAnswers = {std::vector{Utf8(Path("card.img"))}};
  view_.folderAnswers = {Utf8(Path("shots"))};
  controller_->RecoverFromCard();
  ASSERT_FALSE(view_.progress.empty());
  EXPECT_GT(view_.progress.front().second, 0u);
  EXPECT_NE(view_.progress.front().second, 2u) << "the scan's steps, not the shots";
  EXPECT_NE(std::find(view_.progress.begin(), view_.progress.end(), std::pair<std::size_t, std::size_t>(1, 2)),
            view_.progress.end());
  EXPECT_NE(std::find(view_.titles.begin(), view_.titles.end(),
                      RunTitle(2, 2, std::chrono::seconds(100))),
            view_.titles.end());

  view_.reports.clear();
  view_.messages.clear();
  view_.onPump = [this, asked = false]() mutable {
    if (asked || !view_.statusLog.back().starts_with("Scanning")) return;
    asked = true;
    EXPECT_TRUE(controller_->Escape());
  };
  view_.dialogAnswers = {std::vector{Utf8(Path("card.img"))}};
  view_.folderAnswers = {Utf8(Path("other"))};
  controller_->RecoverFromCard();
  EXPECT_EQ(view_.items.size(), 2u);
  EXPECT_FALSE(fs::exists(Path("other") / "CRW_0001.CRW"));
  EXPECT_TRUE(view_.reports.empty());
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(view_.messages[0].text, "Recovery stopped while the card was scanned: no shot was taken.");
}

// An output folder on the card's own device is refused before anything is read or made, in the
// window's words, and the list stays. The card is the device the test's own folder lies on.
TEST_F(MainControllerTest, RecoverFromCardRefusesAnOutputOnTheCard) {
  const std::vector<fs::path> devices = test::BlockDevicesOf(Path("."));
  if (devices.empty()) GTEST_SKIP() << "the test folder lies on no block device";
  controller_->SetItems({"/x/a.CRW"});
  const std::string out = Utf8(Path("shots"));
  view_.dialogAnswers = {std::vector{devices.front().string()}};
  view_.folderAnswers = {out};
  controller_->RecoverFromCard();
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_EQ(view_.messages[0].text, "The shots cannot go to " + out +
                                        ": it lies on the card being recovered. Choose a folder on "
                                        "another disk.");
  EXPECT_EQ(view_.items, (std::vector<std::string>{"/x/a.CRW"}));
  EXPECT_FALSE(fs::exists(Path("shots")));
}

// Escape during a card run asks, as during any run, and stops after the shot in progress; the box
// says how far it got.
TEST_F(MainControllerTest, RecoverFromCardStopsAfterTheShotInProgress) {
  MakeCardOrSkip(Path("card.img"));
  if (IsSkipped() || HasFatalFailure()) return;
  const std::string out = Utf8(Path("shots"));
  view_.dialogAnswers = {std::vector{Utf8(Path("card.img"))}};
  view_.folderAnswers = {out};
  AtStatus("Processing file CRW_0001.CRW...", [this] { EXPECT_TRUE(controller_->Escape()); });
  controller_->RecoverFromCard();
  EXPECT_EQ(view_.questions.size(), 1u);
  EXPECT_EQ(view_.items, (std::vector<std::string>{Utf8(Path("shots") / "CRW_0001.CRW")}));
  EXPECT_FALSE(fs::exists(Path("shots") / "CRW_0002.CRW"));
  ASSERT_EQ(view_.reports.size(), 1u);
  EXPECT_EQ(view_.reports[0].text,
            "Recovery stopped. - 1 of 2 shots taken: 1 whole.\nThe shots were saved at " + out + "|");
}
#endif

}  // namespace
}  // namespace norvale
