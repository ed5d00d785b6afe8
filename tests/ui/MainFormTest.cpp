#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/dcmemory.h>
#include <wx/dcscreen.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/panel.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/stopwatch.h>
#include <wx/textctrl.h>
#include <wx/timer.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>
#include <wx/utils.h>
#include <wx/weakref.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "CiffBuilder.h"
#include "ModalDialogs.h"
#include "TempDir.h"
#include "XWindowWatch.h"
#include "batch/RunReport.h"
#include "ui/MainUnit.h"

namespace norvale {
namespace {

namespace fs = std::filesystem;
using test::MakeCrw;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

struct Message {
  std::string text;
  std::string title;
  long icon;
};

struct Report {
  std::string headline;
  std::string details;
};

// The main window with its status line recorded as the batch run writes it.
class RecordingForm : public TMainForm {
 public:
  explicit RecordingForm(std::vector<std::string>& statusLog) : statusLog_(statusLog) {}
  std::function<void(const std::string&)> onStatus;
  // Runs inside the run while a file is read or written: a slowed input that waits for the test.
  std::function<void()> onWork;

  void setStatusText(const std::string& text) override {
    statusLog_.push_back(text);
    TMainForm::setStatusText(text);
    if (onStatus) onStatus(text);
  }
  void pumpDuringFile() override {
    if (onWork) onWork();
    TMainForm::pumpDuringFile();
  }

 private:
  std::vector<std::string>& statusLog_;
};

// The mark the list shows on screen in front of item `n`: the one whose colour fills part of the
// mark's square, read back from the pixels the X server holds.
ItemMark MarkOnScreen(TQueueListBox* list, unsigned n) {
  const wxRect box = list->GetMarkRect(n);
  if (box.IsEmpty()) return ItemMark::None;
  wxBitmap shot(box.GetSize());
  {
    wxScreenDC screen;
    wxMemoryDC memory(shot);
    memory.Blit(0, 0, box.width, box.height, &screen, list->ClientToScreen(box.GetPosition()).x,
                list->ClientToScreen(box.GetPosition()).y);
  }
  const wxImage image = shot.ConvertToImage();
  for (const ItemMark mark : {ItemMark::Written, ItemMark::Failed, ItemMark::NotProcessed}) {
    const wxColour colour = TQueueListBox::MarkColour(mark);
    int pixels = 0;
    for (int y = 0; y < image.GetHeight(); ++y) {
      for (int x = 0; x < image.GetWidth(); ++x) {
        pixels += std::abs(image.GetRed(x, y) - colour.Red()) < 40 &&
                  std::abs(image.GetGreen(x, y) - colour.Green()) < 40 &&
                  std::abs(image.GetBlue(x, y) - colour.Blue()) < 40;
      }
    }
    if (pixels >= box.height) return mark;
  }
  return ItemMark::None;
}

// Lets pending events, repaints and deferred deletions run.
void Settle(int milliseconds = 50) {
  wxStopWatch watch;
  do {
    wxTheApp->Yield();
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    wxMilliSleep(5);
  } while (watch.Time() < milliseconds);
}

class MainFormTest : public testing::Test {
 protected:
  void SetUp() override {
    form_ = new RecordingForm(statusLog_);
    form_->MessageBox = [this](const wxString& text, const wxString& title, long icon) {
      messages_.push_back({text.utf8_string(), title.utf8_string(), icon});
    };
    form_->ReportBox = [this](const wxString& headline, const wxString& details, const wxString&) {
      reports_.push_back({headline.utf8_string(), details.utf8_string()});
    };
    form_->Ask = [this](const wxString& text, const wxString&) {
      questions_.push_back(text.utf8_string());
      return answer_;
    };
    form_->Show();
    Settle(300);
  }
  void TearDown() override {
    if (form_) form_->Destroy();
    Settle();
  }

  // A real mouse click on the button, delivered through the X server.
  void Click(wxButton* button) {
    bool clicked = false;
    const auto seen = [&clicked](wxCommandEvent& event) {
      clicked = true;
      event.Skip();
    };
    button->Bind(wxEVT_BUTTON, seen);
    const wxRect rect = button->GetScreenRect();
    wxUIActionSimulator mouse;
    mouse.MouseMove(rect.GetPosition() + rect.GetSize() / 2);
    mouse.MouseClick();
    wxStopWatch watch;
    while (!clicked && form_ && watch.Time() < 5000) Settle(10);
    if (form_) button->Unbind(wxEVT_BUTTON, seen);
    ASSERT_TRUE(clicked) << "the click on " << button->GetLabel().utf8_string() << " never arrived";
  }

  std::vector<std::string> Items() const {
    std::vector<std::string> items;
    for (unsigned i = 0; i < form_->LBMain->GetCount(); ++i)
      items.push_back(form_->LBMain->GetString(i).utf8_string());
    return items;
  }

  void SetItems(const std::vector<std::string>& items) {
    form_->LBMain->Clear();
    for (const auto& item : items) form_->LBMain->Append(wxString::FromUTF8(item));
  }

  std::vector<std::string> statusLog_;
  std::vector<Message> messages_;
  std::vector<Report> reports_;
  std::vector<std::string> questions_;
  bool answer_ = true;  // to the stop question
  wxWeakRef<RecordingForm> form_;
};

TEST_F(MainFormTest, StartUpTexts) {
  EXPECT_EQ(form_->GetTitle(), "Norvale");
  EXPECT_EQ(form_->L1->GetLabel(), "Spindaro - CRW File Decoder - Tollmere");
  EXPECT_EQ(form_->SBar->GetStatusText(0), "");
  EXPECT_EQ(form_->SBar->GetStatusText(1), "Contact support@tollmere.example");
  EXPECT_EQ(form_->SBar->GetStatusText(2), "Web www.tollmere.example");
  EXPECT_FALSE(form_->Label2->GetLabel().empty());
  EXPECT_EQ(wxTheApp->GetAppDisplayName(), "Vardex Decoder For Pelloran Pro");
  EXPECT_EQ(form_->LBMain->GetCount(), 0u);
}

// Panel 0 is 50 pixels wide: the counter of a long run shortens itself so that it shows whole.
TEST_F(MainFormTest, CounterShowsWholeInItsPanel) {
  wxRect field;
  ASSERT_TRUE(form_->SBar->GetFieldRect(0, field));
  const auto shown = [&](std::size_t n, std::size_t total) {
    form_->fileStarting({.index = 0, .number = n, .total = total});
    return form_->SBar->GetStatusText(0);
  };
  EXPECT_EQ(shown(3, 9), "3 / 9");
  for (const auto& [n, total] : {std::pair<std::size_t, std::size_t>{218, 810}, {4321, 12000}}) {
    const wxString text = shown(n, total);
    EXPECT_LT(form_->SBar->GetTextExtent(text).GetWidth(), field.GetWidth()) << text;
    EXPECT_TRUE(text.StartsWith(std::to_string(n)) || text.EndsWith("%")) << text;
  }
}

// Xvfb runs at 96 dpi, so the layout comes out in the designed pixels.
TEST_F(MainFormTest, ComponentGeometry) {
  ASSERT_EQ(form_->GetDPIScaleFactor(), 1.0);
  EXPECT_EQ(form_->GetClientSize(), wxSize(506, 407));

  struct Expected {
    const char* name;
    wxWindow* window;
    wxRect rect;
  };
  const Expected table[] = {
      {"Panel1", form_->Panel1, {0, 0, 506, 49}},
      {"Image1", form_->Image1, {8, 8, 32, 32}},
      {"Label2", form_->Label2, {168, 32, 332, 13}},
      {"LBMain", form_->LBMain, {8, 56, 409, 321}},
      {"Button2", form_->Button2, {424, 56, 75, 25}},
      {"Button3", form_->Button3, {424, 85, 75, 25}},
      {"Button1", form_->Button1, {424, 112, 75, 25}},
      {"SBar", form_->SBar, {0, 388, 506, 19}},
  };
  for (const auto& row : table) EXPECT_EQ(row.window->GetRect(), row.rect) << row.name;

  // L1 keeps its corner and grows to the right with its caption, inside the banner.
  EXPECT_EQ(form_->L1->GetPosition(), wxPoint(264, 8));
  EXPECT_GE(form_->L1->GetSize().x, form_->L1->GetTextExtent(form_->L1->GetLabel()).x);
  EXPECT_LE(form_->L1->GetRect().GetRight(), 506);
  EXPECT_LE(form_->Label2->GetTextExtent(form_->Label2->GetLabel()).x, 332);

  EXPECT_EQ(form_->Button2->GetLabel(), "Select");
  EXPECT_EQ(form_->Button3->GetLabel(), "Clear");
  EXPECT_EQ(form_->Button1->GetLabel(), "Decode");
  EXPECT_EQ(form_->SBar->GetFieldsCount(), 3);
  EXPECT_EQ(form_->SBar->GetStatusWidth(0), 50);
  EXPECT_EQ(form_->SBar->GetStatusWidth(1), 200);
  EXPECT_EQ(form_->SBar->GetStatusWidth(2), -1);  // the rest of the bar
}

TEST_F(MainFormTest, FixedFrameSingleSelectionUnsortedList) {
  EXPECT_FALSE(form_->HasFlag(wxRESIZE_BORDER));
  EXPECT_FALSE(form_->HasFlag(wxMAXIMIZE_BOX));
  EXPECT_TRUE(form_->HasFlag(wxMINIMIZE_BOX));
  EXPECT_EQ(form_->GetMinSize(), form_->GetMaxSize());
  EXPECT_TRUE(form_->LBMain->HasFlag(wxLB_SINGLE));
  EXPECT_FALSE(form_->LBMain->HasFlag(wxLB_SORT));
  EXPECT_TRUE(form_->GetIcons().GetIcon(wxSize(16, 16)).IsOk());
  EXPECT_TRUE(form_->GetIcons().GetIcon(wxSize(32, 32)).IsOk());
}

TEST_F(MainFormTest, DecodeHasFocusAndTabCyclesDecodeListSelectClear) {
  EXPECT_TRUE(form_->Button1->HasFocus());
  const wxWindow* expected[] = {form_->LBMain, form_->Button2, form_->Button3, form_->Button1};
  for (const wxWindow* next : expected) {
    wxWindow::FindFocus()->Navigate(wxNavigationKeyEvent::IsForward);
    Settle(20);
    EXPECT_EQ(wxWindow::FindFocus(), next);
  }
}

TEST_F(MainFormTest, SelectReplacesTheListAndReopensOnTheLastSelection) {
  SetItems({"/old/item.CRW"});
  struct Answer {
    bool confirmed;
    int filterIndex;
    std::vector<wxString> paths;
  };
  std::deque<Answer> answers = {
      {true, 1, {"/a/first.CRW", "/a/second.CRW"}},
      {true, 0, {"/b/third.CRW"}},
      {false, 1, {"/c/ignored.CRW"}},
  };
  std::vector<OpenDialogState> shown;
  form_->DOpen = [&](wxWindow* parent, OpenDialogState& state) {
    EXPECT_EQ(parent, form_.get());
    shown.push_back(state);
    const Answer answer = answers.front();
    answers.pop_front();
    state.filterIndex = answer.filterIndex;
    state.paths.clear();
    for (const auto& path : answer.paths) state.paths.push_back(path);
    return answer.confirmed;
  };

  Click(form_->Button2);
  EXPECT_EQ(Items(), (std::vector<std::string>{"/a/first.CRW", "/a/second.CRW"}));
  Click(form_->Button2);
  EXPECT_EQ(Items(), (std::vector<std::string>{"/b/third.CRW"}));
  Click(form_->Button2);  // cancelled
  EXPECT_EQ(Items(), (std::vector<std::string>{"/b/third.CRW"}));

  ASSERT_EQ(shown.size(), 3u);
  // The labels stay; the patterns find "f0012345.crw" and names without an extension.
  for (const auto& state : shown)
    EXPECT_EQ(state.filter, "CRW Files (*.CRW)|*.[cC][rR][wW]|All Files (*.*)|*");
  EXPECT_EQ(shown[0].folder, "");
  EXPECT_EQ(shown[1].folder, "/a");
  EXPECT_EQ(shown[2].folder, "/b");
  EXPECT_EQ(shown[0].filterIndex, 0);
  EXPECT_EQ(shown[0].fileName, "");
  EXPECT_EQ(shown[1].filterIndex, 1);
  EXPECT_EQ(shown[1].fileName, "first.CRW");
  EXPECT_EQ(shown[2].filterIndex, 0);
  EXPECT_EQ(shown[2].fileName, "third.CRW");
}

// 800 recovered files with 94-character names: far beyond the 65,519 characters of Windows' old
// dialog buffer, and all of them queued.
TEST_F(MainFormTest, ALargeSelectionIsTakenWhole) {
  SetItems({"/kept.CRW"});
  wxArrayString chosen;
  std::size_t chars = 0;
  for (int i = 0; i < 800; ++i) {
    chosen.push_back(wxString::Format("/card/recovered/%s%08d.crw", wxString('x', 82), i));
    chars += chosen.back().length() + 1;
  }
  ASSERT_GT(chars, OpenDialogBufferChars);
  form_->DOpen = [&](wxWindow*, OpenDialogState& state) {
    state.paths = chosen;
    return true;
  };
  Click(form_->Button2);
  ASSERT_EQ(Items().size(), 800u);
  EXPECT_EQ(Items().back(), chosen.back().utf8_string());
  EXPECT_TRUE(messages_.empty());
}

TEST_F(MainFormTest, ClearEmptiesTheList) {
  SetItems({"/x/one.CRW", "/x/two.CRW"});
  Click(form_->Button3);
  EXPECT_TRUE(Items().empty());
  Click(form_->Button3);
  EXPECT_TRUE(Items().empty());
}

TEST_F(MainFormTest, DecodeOnEmptyListOnlyApologises) {
  Click(form_->Button1);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].text, "Sorry, no files selected.");
  EXPECT_EQ(messages_[0].title, "Vardex Decoder For Pelloran Pro");
  EXPECT_EQ(messages_[0].icon, wxICON_NONE);
  EXPECT_EQ(form_->SBar->GetStatusText(1), "Contact support@tollmere.example");
}

// A mixed batch: the closing text followed by the count and, copyable, each file not written with
// its reason; each item tells its outcome in its tooltip; the counter runs in panel 0, the item in
// progress is selected, and the focus ends on the list, so a second Enter cannot run it all again.
TEST_F(MainFormTest, DecodeTrimsRealFilesAndReportsTheFailures) {
  TempDir dir;
  const auto crw = MakeCrw(700'000, 3);
  auto withSurplus = crw;
  withSurplus.insert(withSurplus.end(), 100, 0xEE);
  WriteFile(dir / "IMG_0001.CRW", withSurplus);
  const fs::path sample = fs::path(NORVALE_SAMPLES_DIR) / "eos-d30.crw";
  auto d30 = ReadFile(sample);
  const std::size_t d30Length = d30.size();
  d30.insert(d30.end(), 333, 0x00);
  WriteFile(dir / "D30.CRW", d30);
  WriteFile(dir / "notes.txt", {'h', 'e', 'l', 'l', 'o'});
  SetItems({(dir / "IMG_0001.CRW").string(), "  " + (dir / "D30.CRW").string() + "\t", "   ",
            (dir / "notes.txt").string()});

  std::vector<std::string> counter;
  form_->onStatus = [&](const std::string& text) {
    if (text.starts_with("Processing")) {
      counter.push_back(form_->SBar->GetStatusText(0).utf8_string() + " @" +
                        std::to_string(form_->LBMain->GetSelection()));
    }
  };
  Click(form_->Button1);

  const std::vector<std::string> expectedStatus = {
      "Processing file IMG_0001.CRW...",
      "IMG_0001.CRW:Post-processed successfully! - saved as IMG_0001.CRW",
      "Processing file D30.CRW...",
      "D30.CRW:Post-processed successfully! - saved as D30.CRW",
      "Processing file notes.txt...",
      "notes.txt:Failed to post-process - not a valid CRW files.",
      "Ready.",
  };
  EXPECT_EQ(statusLog_, expectedStatus);
  EXPECT_EQ(form_->SBar->GetStatusText(1), "Ready.");
  EXPECT_TRUE(messages_.empty());
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].headline, "Post-Process Completed. - New CRW Files were Saved at" +
                                      (dir / "PostProcessed").string() +
                                      "/\n1 of 3 files was not written:");
  EXPECT_EQ(reports_[0].details,
            (dir / "notes.txt").string() + ": Failed to post-process - not a valid CRW files.");
  // The blank item is not counted: the run processes three files.
  EXPECT_EQ(counter, (std::vector<std::string>{"1 / 3 @0", "2 / 3 @1", "3 / 3 @3"}));
  EXPECT_EQ(form_->SBar->GetStatusText(0), "");
  EXPECT_EQ(form_->ItemToolTip(0), (dir / "IMG_0001.CRW").string() + "\nWritten.");
  EXPECT_EQ(form_->ItemToolTip(3), (dir / "notes.txt").string() +
                                       "\nNot written: Failed to post-process - not a valid CRW "
                                       "files.");
  EXPECT_TRUE(form_->LBMain->HasFocus());
  // Each item shows its outcome: in the list's model, and on the screen.
  Settle(100);
  const std::vector<ItemMark> marks = {ItemMark::Written, ItemMark::Written, ItemMark::None,
                                       ItemMark::Failed};
  for (unsigned i = 0; i < marks.size(); ++i) {
    EXPECT_EQ(form_->LBMain->GetMark(i), marks[i]) << i;
    EXPECT_EQ(MarkOnScreen(form_->LBMain, i), marks[i]) << i;
  }
  // The pointer on the failed item brings up its reason.
  wxUIActionSimulator mouse;
  mouse.MouseMove(form_->LBMain->ClientToScreen(form_->LBMain->GetItemRect(3).GetPosition()) +
                  wxPoint(60, 4));
  Settle(100);
  EXPECT_EQ(form_->LBMain->GetToolTipText(), form_->ItemToolTip(3));

  const fs::path out = dir / "PostProcessed";
  EXPECT_EQ(ReadFile(out / "IMG_0001.CRW"), crw);
  EXPECT_EQ(ReadFile(out / "D30.CRW"), ReadFile(sample));
  EXPECT_EQ(ReadFile(out / "D30.CRW").size(), d30Length);
  EXPECT_FALSE(fs::exists(out / "notes.txt"));
  EXPECT_EQ(ReadFile(dir / "IMG_0001.CRW"), withSurplus);  // inputs untouched
  EXPECT_EQ(Items().size(), 4u);                           // the queue stays

  // The failed file is easy to queue again, and keeps its mark and reason.
  form_->KeepOnlyFailed();
  EXPECT_EQ(Items(), (std::vector<std::string>{(dir / "notes.txt").string()}));
  EXPECT_EQ(form_->LBMain->GetMark(0), ItemMark::Failed);
  EXPECT_EQ(form_->ItemToolTip(0), (dir / "notes.txt").string() +
                                       "\nNot written: Failed to post-process - not a valid CRW "
                                       "files.");
  // A new selection starts without marks.
  SetItems({"/x/new.CRW"});
  EXPECT_EQ(form_->LBMain->GetMark(0), ItemMark::None);
  EXPECT_TRUE(form_->LBMain->GetMarkRect(0).IsEmpty());
}

TEST_F(MainFormTest, ClosingDuringARunEndsItCleanly) {
  TempDir dir;
  std::vector<std::vector<std::uint8_t>> inputs;
  std::vector<std::string> items;
  for (std::uint32_t i = 0; i < 4; ++i) {
    inputs.push_back(MakeCrw(800'000, 2, ByteOrder::Little, i + 1));
    auto bytes = inputs.back();
    bytes.resize(bytes.size() + 50'000, 0xFF);
    const fs::path path = dir / ("F" + std::to_string(i) + ".CRW");
    WriteFile(path, bytes);
    items.push_back(path.string());
  }
  SetItems(items);
  // The close request arrives while the run pumps events, as a click on the close box would.
  form_->onStatus = [this](const std::string& text) {
    if (text.rfind("F1.CRW:", 0) == 0) form_->CallAfter([this] { form_->Close(); });
  };

  Click(form_->Button1);
  Settle(200);

  EXPECT_FALSE(form_) << "the window should be gone once the run has stopped";
  EXPECT_EQ(questions_, (std::vector<std::string>{std::string(StopQuestionText)}));
  EXPECT_TRUE(messages_.empty()) << messages_.front().text;
  EXPECT_TRUE(reports_.empty());
  EXPECT_NE(statusLog_.back(), "Ready.");
  const fs::path out = dir / "PostProcessed";
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    const fs::path written = out / ("F" + std::to_string(i) + ".CRW");
    if (i < 2) {
      EXPECT_EQ(ReadFile(written), inputs[i]) << written;
    } else if (i == 3) {
      EXPECT_FALSE(fs::exists(written)) << "the run went on after the close";
    } else if (fs::exists(written)) {
      EXPECT_EQ(ReadFile(written), inputs[i]) << "half-written " << written;
    }
  }
  // Only the outputs themselves: no temporary files left behind.
  for (const auto& entry : fs::directory_iterator(out)) {
    const std::string name = entry.path().filename().string();
    EXPECT_TRUE(name == "F0.CRW" || name == "F1.CRW" || name == "F2.CRW") << name;
  }
}

// Started with Enter on Decode and closed the way Alt+F4 closes it, the window must leave the
// screen as soon as the file in progress is written, with no further input: an X connection of
// the test's own watches it while the program's event loop waits for events.
TEST_F(MainFormTest, CloseDuringARunStartedWithEnterTakesTheWindowAwayAtOnce) {
  TempDir dir;
  std::vector<std::string> items;
  for (std::uint32_t i = 0; i < 2; ++i) {
    auto bytes = MakeCrw(800'000, 2, ByteOrder::Little, i + 1);
    bytes.resize(bytes.size() + 3'000'000, 0xFF);
    const fs::path path = dir / ("F" + std::to_string(i) + ".CRW");
    WriteFile(path, bytes);
    items.push_back(path.string());
  }
  SetItems(items);

  test::XWindowWatch watch("Norvale");
  ASSERT_TRUE(watch.found());

  // The close comes while the first file is read, the input held until it has been handled.
  bool sent = false;
  form_->onWork = [&] {
    if (sent || statusLog_.back() != "Processing file F0.CRW...") return;
    sent = true;
    watch.requestClose();
    wxStopWatch clock;
    while (questions_.empty() && clock.Time() < 5000) {
      wxTheApp->Yield(true);
      wxMilliSleep(5);
    }
  };

  // Without a window manager the keys go to the window under the pointer.
  wxUIActionSimulator input;
  input.MouseMove(form_->Panel1->GetScreenRect().GetPosition() + wxPoint(4, 4));
  form_->Button1->SetFocus();
  Settle(100);
  input.Char(WXK_RETURN);

  wxGUIEventLoop loop;
  bool gone = false;
  std::thread watcher([&] {
    gone = watch.waitUntilGone(std::chrono::seconds(5));
    // Thread-safe, and itself an event: it ends the loop, gone or not.
    wxTheApp->CallAfter([&loop] { loop.Exit(); });
  });
  loop.Run();
  watcher.join();

  EXPECT_TRUE(sent) << "Enter did not start the run";
  EXPECT_EQ(questions_, (std::vector<std::string>{std::string(StopQuestionText)}));
  EXPECT_TRUE(gone) << "the closed window stayed on the screen until another event came";
  Settle();
  EXPECT_FALSE(form_);
  EXPECT_TRUE(fs::exists(dir / "PostProcessed/F0.CRW"));
  EXPECT_FALSE(fs::exists(dir / "PostProcessed/F1.CRW"));
}

// Escape pressed while a large file is read, with the input held until the key has been handled:
// the question comes during the file's work, the file in progress is still written, and a stopped
// run says what was and was not done. Answered no, the run goes on to the end.
TEST_F(MainFormTest, EscapeDuringARunAsksWhetherToStopAfterTheCurrentFile) {
  TempDir dir;
  std::vector<std::vector<std::uint8_t>> inputs;
  std::vector<std::string> items;
  for (std::uint32_t i = 0; i < 3; ++i) {
    inputs.push_back(MakeCrw(800'000, 2, ByteOrder::Little, i + 1));
    auto bytes = inputs.back();
    bytes.resize(bytes.size() + 3'000'000, 0xFF);
    const fs::path path = dir / ("F" + std::to_string(i) + ".CRW");
    WriteFile(path, bytes);
    items.push_back(path.string());
  }
  const fs::path out = dir / "PostProcessed";
  for (const bool stop : {true, false}) {
    SCOPED_TRACE(stop);
    fs::remove_all(out);
    statusLog_.clear();
    messages_.clear();
    questions_.clear();
    answer_ = stop;
    SetItems(items);
    bool pressed = false;
    form_->onWork = [&] {
      if (pressed || statusLog_.back() != "Processing file F0.CRW...") return;
      pressed = true;
      wxUIActionSimulator keys;
      keys.Char(WXK_ESCAPE);
      wxStopWatch watch;
      while (questions_.empty() && watch.Time() < 5000) {
        wxTheApp->Yield(true);
        wxMilliSleep(5);
      }
    };
    Click(form_->Button1);
    Settle(100);
    ASSERT_TRUE(form_);
    EXPECT_EQ(questions_, (std::vector<std::string>{std::string(StopQuestionText)}));
    EXPECT_EQ(ReadFile(out / "F0.CRW"), inputs[0]);
    EXPECT_EQ(fs::exists(out / "F1.CRW"), !stop);
    EXPECT_EQ(fs::exists(out / "F2.CRW"), !stop);
    EXPECT_EQ(statusLog_.back(), "Ready.");
    ASSERT_EQ(messages_.size(), 1u);
    EXPECT_EQ(messages_[0].text,
              stop ? "Post-Process Stopped. - 1 of 3 files processed; 2 not.\nNew CRW Files were "
                     "Saved at " +
                         out.string() + "/"
                   : "Post-Process Completed. - New CRW Files were Saved at" + out.string() + "/");
    EXPECT_TRUE(form_->LBMain->HasFocus());
    // The files the stopped run never reached are marked so.
    EXPECT_EQ(form_->LBMain->GetMark(0), ItemMark::Written);
    for (unsigned i = 1; i < 3; ++i) {
      EXPECT_EQ(form_->LBMain->GetMark(i), stop ? ItemMark::NotProcessed : ItemMark::Written);
      EXPECT_EQ(form_->ItemToolTip(static_cast<int>(i)).EndsWith("run was stopped before it."),
                stop);
    }
    form_->onWork = nullptr;
  }
}

// A card dump dropped together with a loose file: the folder's CRW files join the list in counting
// order, earlier outputs and other files stay out, and Decode trims them beside each input.
TEST_F(MainFormTest, DroppedFoldersAndFilesAddToTheListAndDecode) {
  TempDir dir;
  const auto crw = MakeCrw(700'000, 3);
  auto withSurplus = crw;
  withSurplus.insert(withSurplus.end(), 100, 0xEE);
  const fs::path camera = dir / "card/DCIM/100CANON";
  fs::create_directories(camera);
  fs::create_directories(dir / "card/PostProcessed");
  WriteFile(camera / "IMG_10.CRW", withSurplus);
  WriteFile(camera / "img_2.crw", withSurplus);
  WriteFile(dir / "card/PostProcessed/IMG_1.CRW", crw);
  WriteFile(dir / "card/readme.txt", {'r'});
  WriteFile(dir / "loose.txt", {'l'});
  SetItems({"/old/item.CRW"});

  wxArrayString dropped;
  dropped.push_back((dir / "card").string());
  dropped.push_back((dir / "loose.txt").string());
  EXPECT_TRUE(form_->LBMainDropFiles(dropped));
  EXPECT_EQ(Items(), (std::vector<std::string>{"/old/item.CRW", (camera / "img_2.crw").string(),
                                               (camera / "IMG_10.CRW").string(),
                                               (dir / "loose.txt").string()}));
  EXPECT_TRUE(messages_.empty()) << messages_.front().text;
  // A folder without a CRW file queues nothing, and says so: the drop must not look ignored.
  fs::create_directory(dir / "empty");
  wxArrayString mixed;
  mixed.push_back((dir / "empty").string());
  mixed.push_back((dir / "card").string());
  EXPECT_TRUE(form_->LBMainDropFiles(mixed));
  EXPECT_EQ(Items().size(), 6u);
  const std::string notice = "Some folders gave no CRW file:\n" + (dir / "empty").string() +
                             ": no CRW file in it, at any level";
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].text, notice);
  EXPECT_EQ(messages_[0].title, "Vardex Decoder For Pelloran Pro");
  EXPECT_EQ(messages_[0].icon, wxICON_WARNING);
  messages_.clear();

  // During a run a box would hold it up: the status line names the folder instead.
  SetItems({Items()[1], Items()[2]});
  bool droppedDuringRun = false;
  form_->onWork = [&] {
    if (droppedDuringRun) return;
    droppedDuringRun = true;
    wxArrayString nothing;
    nothing.push_back((dir / "empty").string());
    EXPECT_FALSE(form_->LBMainDropFiles(nothing));
  };
  Click(form_->Button1);
  form_->onWork = nullptr;
  EXPECT_TRUE(droppedDuringRun);
  EXPECT_NE(std::find(statusLog_.begin(), statusLog_.end(),
                      (dir / "empty").string() + ": no CRW file in it, at any level"),
            statusLog_.end());
  ASSERT_EQ(messages_.size(), 1u);  // only the run's closing message
  EXPECT_EQ(messages_[0].icon, wxICON_NONE);
  EXPECT_EQ(statusLog_.back(), "Ready.");
  EXPECT_EQ(ReadFile(camera / "PostProcessed/img_2.crw"), crw);
  EXPECT_EQ(ReadFile(camera / "PostProcessed/IMG_10.CRW"), crw);

  // Select still replaces the whole list.
  form_->DOpen = [](wxWindow*, OpenDialogState& state) {
    state.paths.clear();
    state.paths.push_back("/chosen.CRW");
    return true;
  };
  Click(form_->Button2);
  EXPECT_EQ(Items(), (std::vector<std::string>{"/chosen.CRW"}));
}

// The report box of a run with failures, shown for real and answered with a real Enter through the
// X server: with the focus where it opens, and after a click into the text to select a part of it.
TEST(ReportBoxTest, EnterClosesItWhereverTheFocusIs) {
  for (const bool inText : {false, true}) {
    SCOPED_TRACE(inText);
    bool seen = false;
    // Read while the box shows: its windows are gone once it returns.
    int focusId = wxID_NONE;
    bool focusInText = false;
    int defaultId = wxID_NONE;
    wxString text;
    bool selectable = false;
    bool forced = false;
    wxStopWatch watch;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      wxDialog* dialog = nullptr;
      for (wxWindow* window : wxTopLevelWindows) {
        auto* candidate = dynamic_cast<wxDialog*>(window);
        if (candidate && candidate->IsModal()) dialog = candidate;
      }
      if (!dialog) return;
      if (watch.Time() > 5000) {
        forced = true;
        dialog->EndModal(wxID_CANCEL);
        return;
      }
      if (seen || watch.Time() < 300) return;  // let it open and settle
      seen = true;
      wxTextCtrl* list = nullptr;
      for (wxWindow* child : dialog->GetChildren())
        if (auto* field = dynamic_cast<wxTextCtrl*>(child)) list = field;
      if (list) {
        text = list->GetValue();
        list->SelectAll();
        selectable = list->GetStringSelection() == text && !list->IsEditable();
        if (inText) list->SetFocus();
      }
      if (wxWindow* focus = wxWindow::FindFocus()) {
        focusId = focus->GetId();
        focusInText = focus == list;
      }
      if (wxWindow* item = dialog->GetDefaultItem()) defaultId = item->GetId();
      // Without a window manager the keys go to the window under the pointer.
      wxUIActionSimulator keys;
      keys.MouseMove(dialog->GetScreenRect().GetPosition() + wxPoint(8, 8));
      keys.Char(WXK_RETURN);
    });
    timer.Start(50);
    const test::AllowModalDialogs allow;
    ShowReportBox("2 files not written.", "/x/a.CRW: damaged\n/x/b.CRW: damaged", "Title");
    timer.Stop();
    ASSERT_TRUE(seen) << "the box never showed";
    EXPECT_FALSE(forced) << "Enter did not close the box";
    EXPECT_EQ(text, "/x/a.CRW: damaged\n/x/b.CRW: damaged");
    EXPECT_TRUE(selectable);
    EXPECT_EQ(defaultId, wxID_OK);
    if (inText) {
      EXPECT_TRUE(focusInText);
    } else {
      EXPECT_EQ(focusId, wxID_OK);
    }
  }
}

// Real key presses through the X server: Delete on the list, Ctrl+O anywhere in the window.
TEST_F(MainFormTest, DeleteRemovesTheSelectedItemAndCtrlOOpensSelect) {
  SetItems({"/x/a.CRW", "/x/b.CRW", "/x/c.CRW"});
  form_->LBMain->SetSelection(1);
  form_->LBMain->SetFocus();
  Settle(50);
  wxUIActionSimulator keys;
  keys.Char(WXK_DELETE);
  Settle(100);
  EXPECT_EQ(Items(), (std::vector<std::string>{"/x/a.CRW", "/x/c.CRW"}));
  // The next item is selected, so Delete pressed again goes on down the list.
  EXPECT_EQ(form_->LBMain->GetSelection(), 1);

  int opened = 0;
  form_->DOpen = [&](wxWindow*, OpenDialogState&) {
    ++opened;
    return false;
  };
  form_->Button1->SetFocus();
  Settle(50);
  keys.Char('o', wxMOD_CONTROL);
  Settle(100);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(Items().size(), 2u);  // cancelled: the list stays
}

}  // namespace
}  // namespace norvale
