#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/image.h>
#include <wx/listbox.h>
#include <wx/menu.h>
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
#include "ui/wx/MainUnit.h"
#include "ui/wx/TextScale.h"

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
  // Runs at each pump of the run, before the events are handled: input that waits for the test.
  std::function<void()> onWork;

  void setPanelText(int panel, const std::string& text) override {
    TMainForm::setPanelText(panel, text);
    if (panel != StatusPanelIndex) return;
    statusLog_.push_back(text);
    if (onStatus) onStatus(text);
  }
  void pumpEvents() override {
    if (onWork) onWork();
    TMainForm::pumpEvents();
  }

 private:
  std::vector<std::string>& statusLog_;
};

// What `window` shows on the screen in `rect` of its client area. Read from the X server itself:
// wx's screen reads handed back the picture of the test before.
wxImage OnScreen(wxWindow* window, const wxRect& rect) {
  const wxPoint corner = window->ClientToScreen(rect.GetPosition());
  std::vector<std::uint8_t> rgb = test::ScreenPixels(corner.x, corner.y, rect.width, rect.height);
  if (rgb.empty()) return wxImage(rect.GetSize());
  wxImage image(rect.GetSize(), false);
  std::copy(rgb.begin(), rgb.end(), image.GetData());
  return image;
}

// The mark the list shows on screen in front of item `n`: the one whose colour fills part of the
// mark's square, read back from the pixels the X server holds.
ItemMark MarkOnScreen(TQueueListBox* list, unsigned n) {
  const wxRect box = list->GetMarkRect(n);
  if (box.IsEmpty()) return ItemMark::None;
  const wxImage image = OnScreen(list, box);
  // The mark's shade follows the row's background. On a loaded machine a row can still show the
  // selection it just lost (wx repaints it later), so either shade of the mark counts.
  for (const ItemMark mark :
       {ItemMark::Written, ItemMark::Failed, ItemMark::NotProcessed, ItemMark::Rebuilt}) {
    for (const wxColour& row : {list->GetBackgroundColour(), list->GetSelectionBackground()}) {
      const wxColour colour = TQueueListBox::MarkColour(mark, row);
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
  }
  return ItemMark::None;
}

// Lets pending events, repaints and deferred deletions run until `done` holds, for at most
// `limit` milliseconds; true when it held. A busy machine takes longer, never a fixed delay.
bool WaitFor(const std::function<bool()>& done, long limit = 5000) {
  wxStopWatch watch;
  for (;;) {
    wxTheApp->Yield();
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    if (done()) return true;
    if (watch.Time() > limit) return false;
    wxMilliSleep(5);
  }
}

class MainFormTest : public testing::Test {
 protected:
  void SetUp() override {
    form_ = new RecordingForm(statusLog_);
    form_->MessageBox = [this](const wxString& text, const wxString& title, long icon) {
      messages_.push_back({text.utf8_string(), title.utf8_string(), icon});
    };
    form_->ReportBox = [this](const wxString& headline, const wxString& details,
                              const std::vector<std::string>&, const wxString&) {
      reports_.push_back({headline.utf8_string(), details.utf8_string()});
    };
    form_->Ask = [this](const wxString& text, const wxString&) {
      questions_.push_back(text.utf8_string());
      return answer_;
    };
    // The window is told every file's texts, each at its own pump, as the tests follow them.
    form_->Controller.Pacer.Interval = std::chrono::milliseconds(0);
    form_->Show();
    ASSERT_TRUE(WaitFor([this] { return form_->IsShownOnScreen() && form_->Button1->HasFocus(); }))
        << "the window never showed with the focus on Decode";
  }
  void TearDown() override {
    if (form_) form_->Destroy();
    WaitFor([this] { return !form_; });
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
    WaitFor([&] { return clicked || !form_; });
    if (form_) button->Unbind(wxEVT_BUTTON, seen);
    ASSERT_TRUE(clicked) << "the click on " << button->GetLabel().utf8_string() << " never arrived";
  }

  std::vector<std::string> Items() const {
    std::vector<std::string> items;
    for (unsigned i = 0; i < form_->LBMain->GetCount(); ++i)
      items.push_back(form_->LBMain->GetString(i).utf8_string());
    return items;
  }

  void SetItems(const std::vector<std::string>& items) { form_->Controller.SetItems(items); }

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

// The empty list says how files get into it, in grey text across its middle.
TEST_F(MainFormTest, AnEmptyListSaysFilesCanBeDroppedOnIt) {
  EXPECT_EQ(form_->LBMain->EmptyText, EmptyListText);
  TQueueListBox* list = form_->LBMain;
  const auto hinted = [list] {
    const wxSize size = list->GetClientSize();
    const wxImage image = OnScreen(list, wxRect(size));
    const wxColour background = list->GetBackgroundColour();
    int text = 0;
    for (int y = size.y / 3; y < size.y * 2 / 3; ++y)
      for (int x = 0; x < size.x; ++x) text += std::abs(image.GetRed(x, y) - background.Red()) > 60;
    return text > 100;
  };
  list->Refresh();
  list->Update();
  EXPECT_TRUE(WaitFor(hinted)) << "no hint in the empty list";
}

// Panel 0 is 50 pixels wide: the counter of a long run shortens itself so that it shows whole.
TEST_F(MainFormTest, CounterShowsWholeInItsPanel) {
  wxRect field;
  ASSERT_TRUE(form_->SBar->GetFieldRect(0, field));
  const auto shown = [&](std::size_t n, std::size_t total) {
    form_->Controller.fileStarting({.index = 0, .number = n, .total = total});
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

  // Alt+S, Alt+C and Alt+D press them.
  EXPECT_EQ(form_->Button2->GetLabel(), "&Select");
  EXPECT_EQ(form_->Button3->GetLabel(), "&Clear");
  EXPECT_EQ(form_->Button1->GetLabel(), "&Decode");
  EXPECT_EQ(form_->SBar->GetFieldsCount(), 3);
  EXPECT_EQ(form_->SBar->GetStatusWidth(0), 50);
  EXPECT_EQ(form_->SBar->GetStatusWidth(1), 200);
  EXPECT_EQ(form_->SBar->GetStatusWidth(2), -1);  // the rest of the bar
}

// With the desktop's text half as large again (GNOME's large text, or a 12-point font), the layout
// grows with it and no caption is cut. Run by the ui_large_text test, with GDK_DPI_SCALE at 1.5,
// and by ui_large_font, with a 12-point font; skipped in the plain run.
TEST_F(MainFormTest, LargeTextGrowsTheLayoutAndCutsNoCaption) {
  if (FormTextScale() < 1.4) GTEST_SKIP() << "the desktop's text is not enlarged";
  EXPECT_EQ(form_->GetClientSize(), wxSize(759, 611));
  const auto fits = [](wxWindow* control, const wxString& text, int padding) {
    const wxSize extent = control->GetTextExtent(text);
    return extent.x + padding <= control->GetSize().x &&
           extent.y <= control->GetSize().y + 2;  // static texts are as tall as their font
  };
  EXPECT_TRUE(fits(form_->L1, form_->L1->GetLabel(), 0));
  EXPECT_LE(form_->L1->GetRect().GetRight(), form_->Panel1->GetSize().x);
  EXPECT_TRUE(fits(form_->Label2, form_->Label2->GetLabel(), 0));
  for (wxButton* button : {form_->Button1, form_->Button2, form_->Button3})
    EXPECT_TRUE(fits(button, button->GetLabelText(), 8)) << button->GetLabelText();
  EXPECT_TRUE(form_->panelFits(StatusPanelIndex, ContactLine()));
  EXPECT_TRUE(form_->panelFits(WebPanelIndex, WebLine()));
  // The banner's picture fills its grown place.
  EXPECT_EQ(form_->Image1->GetBitmap().GetLogicalSize(), form_->Image1->GetSize());
  // Rows as tall as their text.
  SetItems({"/card/IMG_0001.CRW"});
  EXPECT_GE(form_->LBMain->GetItemRect(0).GetHeight(), form_->LBMain->GetCharHeight());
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
    EXPECT_TRUE(WaitFor([next] { return wxWindow::FindFocus() == next; }));
  }
}

// Select shows GTK's dialog for the window, with patterns that find ".crw" in any case and names
// without an extension, on the folder of the last selection; a confirmed selection fills the list.
TEST_F(MainFormTest, SelectShowsTheDialogWithPatternsForGtk) {
  std::vector<OpenDialogState> shown;
  form_->DOpen = [&](wxWindow* parent, OpenDialogState& state) {
    EXPECT_EQ(parent, form_.get());
    shown.push_back(state);
    state.filterIndex = 1;
    state.paths.clear();
    state.paths.push_back("/a/first.CRW");
    state.paths.push_back(wxString::FromUTF8("/a/写真.CRW"));
    return true;
  };
  Click(form_->Button2);
  Click(form_->Button2);
  EXPECT_EQ(Items(), (std::vector<std::string>{"/a/first.CRW", "/a/写真.CRW"}));
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].filter, "CRW Files (*.CRW)|*.[cC][rR][wW]|All Files (*.*)|*");
  EXPECT_EQ(shown[0].folder, "");
  EXPECT_EQ(shown[1].folder, "/a/");
  EXPECT_EQ(shown[1].filterIndex, 1);
  EXPECT_EQ(shown[1].fileName, "first.CRW");
}

// A mixed batch as the window shows it: the counter in panel 0 and the item in progress selected,
// the report in its box, each item's mark painted on the screen and its tooltip under the pointer,
// and the focus on the list afterwards, so a second Enter cannot run it all again.
TEST_F(MainFormTest, DecodeShowsTheRunInTheWindow) {
  TempDir dir;
  auto crw = MakeCrw(700'000, 3);
  crw.insert(crw.end(), 100, 0xEE);
  WriteFile(dir / "IMG_0001.CRW", crw);
  WriteFile(dir / "notes.txt", {'h', 'e', 'l', 'l', 'o'});
  SetItems({(dir / "IMG_0001.CRW").string(), "   ", (dir / "notes.txt").string()});

  std::vector<std::string> counter;
  form_->onStatus = [&](const std::string& text) {
    if (text.starts_with("Processing")) {
      counter.push_back(form_->SBar->GetStatusText(0).utf8_string() + " @" +
                        std::to_string(form_->LBMain->GetSelection()));
    }
  };
  Click(form_->Button1);

  EXPECT_EQ(counter, (std::vector<std::string>{"1 / 2 @0", "2 / 2 @2"}));
  EXPECT_EQ(form_->SBar->GetStatusText(1), "Ready.");
  EXPECT_TRUE(messages_.empty());
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].headline, "Post-Process Completed. - New CRW Files were Saved at" +
                                      (dir / "PostProcessed").string() +
                                      "/\n1 of 2 files was not written:");
  EXPECT_EQ(reports_[0].details,
            (dir / "notes.txt").string() + ": Failed to post-process - not a valid CRW files.");
  EXPECT_TRUE(WaitFor([this] { return form_->LBMain->HasFocus(); }));
  // Each item shows its outcome: in the list's model, and on the screen.
  std::vector<ItemMark> marks = {ItemMark::Written, ItemMark::None, ItemMark::Failed};
  for (unsigned i = 0; i < marks.size(); ++i) EXPECT_EQ(form_->LBMain->GetMark(i), marks[i]) << i;
  // A rebuilt copy's disc, drawn on the blank row, in a colour of its own.
  form_->LBMain->SetMark(1, marks[1] = ItemMark::Rebuilt);
  const auto painted = [&] {
    for (unsigned i = 0; i < marks.size(); ++i)
      if (MarkOnScreen(form_->LBMain, i) != marks[i]) return false;
    return true;
  };
  // The screen is read once the list has painted: an earlier read can keep showing the rows as
  // they were during the run.
  form_->LBMain->Update();
  WaitFor([] { return false; }, 300);
  EXPECT_TRUE(WaitFor(painted)) << "the marks never showed on the screen";
  // The pointer on the failed item brings up its reason.
  wxUIActionSimulator mouse;
  mouse.MouseMove(form_->LBMain->ClientToScreen(form_->LBMain->GetItemRect(2).GetPosition()) +
                  wxPoint(60, 4));
  const std::string tip = form_->Controller.ItemTip(2);
  EXPECT_TRUE(WaitFor([&] { return form_->LBMain->GetToolTipText().utf8_string() == tip; }))
      << form_->LBMain->GetToolTipText().utf8_string();

  // A new selection starts without marks, and without their column.
  SetItems({"/x/new.CRW"});
  EXPECT_EQ(form_->LBMain->GetMark(0), ItemMark::None);
  EXPECT_TRUE(form_->LBMain->GetMarkRect(0).IsEmpty());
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
    if (sent || statusLog_.empty() || statusLog_.back() != "Processing file F0.CRW...") return;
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
  ASSERT_TRUE(WaitFor([this] { return form_->Button1->HasFocus(); }));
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
  EXPECT_TRUE(WaitFor([this] { return !form_; }));
  EXPECT_TRUE(fs::exists(dir / "PostProcessed/F0.CRW"));
  EXPECT_FALSE(fs::exists(dir / "PostProcessed/F1.CRW"));
}

// Escape pressed for real during a run, with the input held until the key has been handled: it
// reaches the stop question wherever the focus is, and the list shows what a stopped run reached.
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
      if (pressed || statusLog_.empty() || statusLog_.back() != "Processing file F0.CRW...") return;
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
    EXPECT_TRUE(WaitFor([this] { return form_->LBMain->HasFocus(); }));
    // The files the stopped run never reached are marked so.
    EXPECT_EQ(form_->LBMain->GetMark(0), ItemMark::Written);
    for (unsigned i = 1; i < 3; ++i) {
      EXPECT_EQ(form_->LBMain->GetMark(i), stop ? ItemMark::NotProcessed : ItemMark::Written);
      EXPECT_EQ(form_->Controller.ItemTip(i).ends_with("run was stopped before it."), stop);
    }
    form_->onWork = nullptr;
  }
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
    // The box has settled once its OK button holds the focus; a test that moves the focus into
    // the text then waits for it to arrive there. Enter is pressed only then, whatever the time.
    bool focusMoved = false, pressed = false;
    wxTextCtrl* list = nullptr;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      wxDialog* dialog = nullptr;
      for (wxWindow* window : wxTopLevelWindows) {
        auto* candidate = dynamic_cast<wxDialog*>(window);
        if (candidate && candidate->IsModal()) dialog = candidate;
      }
      if (!dialog) return;
      seen = true;
      if (watch.Time() > 5000) {
        forced = true;
        dialog->EndModal(wxID_CANCEL);
        return;
      }
      if (pressed) return;
      wxWindow* focus = wxWindow::FindFocus();
      if (!focusMoved) {
        focusId = focus ? focus->GetId() : wxID_NONE;
        if (focusId != wxID_OK) return;
        for (wxWindow* child : dialog->GetChildren())
          if (auto* field = dynamic_cast<wxTextCtrl*>(child)) list = field;
        if (list) {
          text = list->GetValue();
          list->SelectAll();
          selectable = list->GetStringSelection() == text && !list->IsEditable();
        }
        if (wxWindow* item = dialog->GetDefaultItem()) defaultId = item->GetId();
        if (inText && list) {
          list->SetFocus();
          focusMoved = true;
          return;
        }
      } else if (focus != list) {
        return;
      }
      focusInText = list && focus == list;
      pressed = true;
      // Without a window manager the keys go to the window under the pointer.
      wxUIActionSimulator keys;
      keys.MouseMove(dialog->GetScreenRect().GetPosition() + wxPoint(8, 8));
      keys.Char(WXK_RETURN);
    });
    timer.Start(50);
    const test::AllowModalDialogs allow;
    ShowReportBox("2 files not written.", "/x/a.CRW: damaged\n/x/b.CRW: damaged", {}, "Title");
    timer.Stop();
    ASSERT_TRUE(seen) << "the box never showed";
    EXPECT_TRUE(pressed) << "the focus never settled (focus id " << focusId << ")";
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

// The small boxes are as wide as their title, which is longer than most of their texts, so the
// window manager does not cut it; Yes and No come back as the answer.
TEST_F(MainFormTest, MessageBoxesShowTheirWholeTitle) {
  const wxString title = AppTitle;
  for (const bool question : {false, true}) {
    SCOPED_TRACE(question ? "question" : "message");
    int width = 0, titleWidth = 0;
    wxTimer timer;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
      for (wxWindow* window : wxTopLevelWindows) {
        auto* dialog = dynamic_cast<wxDialog*>(window);
        if (!dialog || !dialog->IsModal()) continue;
        const wxFont bold = dialog->GetFont().Bold();
        int height = 0;
        dialog->GetTextExtent(dialog->GetTitle(), &titleWidth, &height, nullptr, nullptr, &bold);
        width = dialog->GetClientSize().x;
        dialog->EndModal(wxID_YES);
      }
    });
    timer.Start(50);
    const test::AllowModalDialogs allow;
    if (question) {
      EXPECT_TRUE(AskQuestion("Stop?", title));
    } else {
      ShowMessageBox("Ready.", title, wxICON_NONE);
    }
    timer.Stop();
    ASSERT_GT(titleWidth, 0) << "the box never showed";
    EXPECT_GE(width, titleWidth + form_->FromDIP(64));
  }
}

// Real key presses through the X server: Delete on the list, Ctrl+O anywhere in the window.
TEST_F(MainFormTest, DeleteRemovesTheSelectedItemAndCtrlOOpensSelect) {
  SetItems({"/x/a.CRW", "/x/b.CRW", "/x/c.CRW"});
  form_->LBMain->SetSelection(1);
  form_->LBMain->SetFocus();
  ASSERT_TRUE(WaitFor([this] { return form_->LBMain->HasFocus(); }));
  wxUIActionSimulator keys;
  keys.Char(WXK_DELETE);
  EXPECT_TRUE(WaitFor([this] { return Items().size() == 2; }));
  EXPECT_EQ(Items(), (std::vector<std::string>{"/x/a.CRW", "/x/c.CRW"}));
  // The next item is selected, so Delete pressed again goes on down the list.
  EXPECT_EQ(form_->LBMain->GetSelection(), 1);

  int opened = 0;
  form_->DOpen = [&](wxWindow*, OpenDialogState&) {
    ++opened;
    return false;
  };
  form_->Button1->SetFocus();
  ASSERT_TRUE(WaitFor([this] { return form_->Button1->HasFocus(); }));
  keys.Char('o', wxMOD_CONTROL);
  EXPECT_TRUE(WaitFor([&] { return opened == 1; }));
  EXPECT_EQ(Items().size(), 2u);  // cancelled: the list stays
}

// "Recover from a card…": the menu's last entry shows its caption whole and runs the command, and
// Ctrl+R runs it from anywhere in the window; the card's dialog asks for one image, then the folder
// chooser for the shots, either cancelled leaving the list as it was.
TEST_F(MainFormTest, RecoverFromCardFromTheMenuAndCtrlR) {
  SetItems({"/x/a.CRW"});
  const std::vector<ListMenuEntry> entries = form_->Controller.ListMenu();
  ASSERT_EQ(entries.back().command, ListCommand::RecoverFromCard);
  wxMenu menu;
  FillListMenu(menu, entries);
  const wxMenuItem* item = menu.FindItemByPosition(entries.size() - 1);
  EXPECT_EQ(item->GetItemLabelText(), wxString::FromUTF8("Recover from a card\u2026"));
  EXPECT_TRUE(item->IsEnabled());

  std::vector<wxString> folderTitles;
  form_->DFolder = [&](wxWindow*, const wxString& title, wxString&) {
    folderTitles.push_back(title);
    return false;
  };
  int opened = 0;
  form_->DOpen = [&](wxWindow*, OpenDialogState& state) {
    EXPECT_EQ(state.title, wxString::FromUTF8("Choose a card image or a card reader's device"));
    EXPECT_EQ(state.filter, DialogCardFilter);
    EXPECT_FALSE(state.multiple);
    // The first time chosen, the second cancelled.
    if (++opened == 2) return false;
    state.paths = wxArrayString(1, wxString("/dev/sdz"));
    return true;
  };
  form_->Controller.Run(entries.back().command);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(folderTitles, (std::vector<wxString>{"Choose the folder for the recovered shots"}));
  form_->Button1->SetFocus();
  ASSERT_TRUE(WaitFor([this] { return form_->Button1->HasFocus(); }));
  wxUIActionSimulator keys;
  keys.Char('r', wxMOD_CONTROL);
  EXPECT_TRUE(WaitFor([&] { return opened == 2; }));
  EXPECT_EQ(Items(), (std::vector<std::string>{"/x/a.CRW"}));
}

// GTK keeps its context-menu keys from a list that wx draws: Shift+F10 and the Menu key, pressed
// for real, open the menu at the selected item. A row's tooltip never covers the menu.
TEST_F(MainFormTest, ShiftF10AndTheMenuKeyOpenTheContextMenu) {
  SetItems({"/x/a.CRW", "/x/b.CRW"});
  form_->LBMain->SetSelection(1);
  form_->LBMain->SetFocus();
  ASSERT_TRUE(WaitFor([this] { return form_->LBMain->HasFocus(); }));
  std::vector<wxPoint> opened;
  form_->ListMenu = [&](wxWindow* list, MainController& controller, const wxPoint& at) {
    EXPECT_EQ(list, form_->LBMain);
    EXPECT_EQ(controller.ListMenu().size(), 5u);
    // Every caption shows, "Decode with a reference…" with its ellipsis too.
    wxMenu menu;
    FillListMenu(menu, controller.ListMenu());
    for (const ListMenuEntry& entry : controller.ListMenu())
      EXPECT_NE(menu.FindItem(wxString::FromUTF8(entry.caption)), wxNOT_FOUND) << entry.caption;
    for (std::size_t i = 0; i < menu.GetMenuItemCount(); ++i)
      EXPECT_FALSE(menu.FindItemByPosition(i)->GetItemLabelText().empty()) << i;
    EXPECT_EQ(form_->LBMain->GetToolTip(), nullptr) << "the tooltip would cover the menu";
    opened.push_back(at);
  };
  wxUIActionSimulator keys;
  form_->LBMain->SetToolTip("/x/b.CRW");
  keys.Char(WXK_F10, wxMOD_SHIFT);
  ASSERT_TRUE(WaitFor([&] { return opened.size() == 1; }));
  EXPECT_EQ(opened[0], form_->LBMain->GetItemRect(1).GetBottomLeft());
  form_->LBMain->SetToolTip("/x/b.CRW");
  keys.Char(WXK_MENU);
  EXPECT_TRUE(WaitFor([&] { return opened.size() == 2; }));
  // The right button, over the row whose tooltip shows.
  keys.MouseMove(form_->LBMain->ClientToScreen(form_->LBMain->GetItemRect(0).GetPosition()) +
                 wxPoint(20, 4));
  ASSERT_TRUE(WaitFor([this] { return form_->LBMain->GetToolTip() != nullptr; }));
  keys.MouseClick(wxMOUSE_BTN_RIGHT);
  EXPECT_TRUE(WaitFor([&] { return opened.size() == 3; }));
}

// The report of a run into several folders lists them all; "Open folder" hands the selected one to
// the desktop.
TEST(ReportBoxTest, OpenFolderOpensTheSelectedOutputFolder) {
  std::vector<wxString> openedFolders;
  wxArrayString listed;
  bool seen = false;
  wxTimer timer;
  timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
    for (wxWindow* window : wxTopLevelWindows) {
      auto* dialog = dynamic_cast<wxDialog*>(window);
      if (!dialog || !dialog->IsModal() || seen) continue;
      seen = true;
      for (wxWindow* child : dialog->GetChildren()) {
        if (auto* places = dynamic_cast<wxListBox*>(child)) {
          listed = places->GetStrings();
          places->SetSelection(1);
        }
      }
      wxCommandEvent click(wxEVT_BUTTON, wxID_OPEN);
      dialog->FindWindow(wxID_OPEN)->GetEventHandler()->ProcessEvent(click);
      dialog->EndModal(wxID_OK);
    }
  });
  timer.Start(50);
  const test::AllowModalDialogs allow;
  ShowReportBoxWith("Post-Process Completed.", "", {"/a/PostProcessed/", "/b c/PostProcessed/"},
                    "Title", [&](const wxString& folder) {
                      openedFolders.push_back(folder);
                      return true;
                    });
  timer.Stop();
  ASSERT_TRUE(seen) << "the box never showed";
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0], "/a/PostProcessed/");
  EXPECT_EQ(listed[1], "/b c/PostProcessed/");
  EXPECT_EQ(openedFolders, (std::vector<wxString>{"/b c/PostProcessed/"}));
}

}  // namespace
}  // namespace norvale
