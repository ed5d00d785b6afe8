#include <windows.h>

#include <commctrl.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <oleacc.h>
#include <shellapi.h>
#include <shlobj.h>
#include <winver.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "CiffBuilder.h"
#include "NorvaleResources.h"
#include "ShellDrop.h"
#include "TempDir.h"
#include "batch/RunReport.h"
#include "io/Utf8Path.h"
#include "trim/PostProcess.h"
#include "ui/win32/MainUnit.h"

// RECT lives in the global namespace, where lookup finds its comparison and printing.
static bool operator==(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

static std::ostream& operator<<(std::ostream& out, const RECT& r) {
  return out << "{" << r.left << ", " << r.top << ", " << r.right - r.left << " x "
             << r.bottom - r.top << "}";
}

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
  UINT icon;
};

// The main window with its status line recorded as the batch run writes it.
class RecordingForm : public TMainForm {
 public:
  std::vector<std::string> statusLog;
  std::function<void(const std::string&)> onStatus;
  // Runs in each pump of the run, before the messages are handled: a user who acts while a file
  // is being read.
  std::function<void()> onWork;

  void setPanelText(int panel, const std::string& text) override {
    TMainForm::setPanelText(panel, text);
    if (panel != StatusPanelIndex) return;
    statusLog.push_back(text);
    if (onStatus) onStatus(text);
  }
  void pumpEvents() override {
    if (onWork) onWork();
    TMainForm::pumpEvents();
  }
};

// Handles queued messages and repaints until `done` holds, for at most five seconds; true when it
// held. A busy machine takes longer, never a fixed delay.
bool WaitFor(HWND dialog, const std::function<bool()>& done) {
  const DWORD start = GetTickCount();
  for (;;) {
    wingui::PumpPendingMessages(dialog);
    if (done()) return true;
    if (GetTickCount() - start > 5000) return false;
    Sleep(5);
  }
}

std::string FaceOf(HWND control) {
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font, &font);
  return wingui::Narrow(font.lfFaceName);
}

LONG HeightOf(HWND control) {
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font, &font);
  return font.lfHeight;
}

// The size of a control's caption in its font, the "&" of a mnemonic left out as drawn.
SIZE CaptionExtent(HWND control) {
  wchar_t text[256] = {};
  GetWindowTextW(control, text, static_cast<int>(std::size(text)));
  HDC dc = GetDC(control);
  const HGDIOBJ old =
      SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  RECT rect{};
  DrawTextW(dc, text, -1, &rect, DT_CALCRECT | DT_SINGLELINE);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return {rect.right - rect.left, rect.bottom - rect.top};
}

// Where a component of the table lands at `dpi`.
RECT Designed(const FormRect& r, UINT dpi = 96) {
  return RECT{wingui::Scale(r.left, dpi), wingui::Scale(r.top, dpi),
              wingui::Scale(r.left, dpi) + wingui::Scale(r.width, dpi),
              wingui::Scale(r.top, dpi) + wingui::Scale(r.height, dpi)};
}

class Win32MainFormTest : public testing::Test {
 protected:
  void SetUp() override {
    form_ = std::make_unique<RecordingForm>();
    form_->MessageBox = [this](const std::string& text, const std::string& title, UINT icon) {
      messages_.push_back({text, title, icon});
    };
    form_->ReportBox = [this](const std::string& text, const std::string& title,
                              const std::vector<std::string>& folders) {
      messages_.push_back({text, title, MB_ICONWARNING});
      reportFolders_ = folders;
    };
    form_->AskQuestion = [this](const std::string& text, const std::string& title) {
      questions_.push_back({text, title, 0});
      return stopAnswer_;
    };
    // The window is told every file's texts, each at its own pump, as the tests follow them.
    form_->Controller.Pacer.Interval = std::chrono::milliseconds(0);
    form_->Show();
    ASSERT_TRUE(WaitFor(form_->hwnd, [this] { return GetFocus() == form_->Button1.hwnd; }));
  }
  void TearDown() override {
    form_.reset();
    wingui::PumpPendingMessages(nullptr);
  }

  // A click as the button itself sees it: mouse down and up on it, then the parent's notification,
  // handled before BM_CLICK returns.
  void Click(wingui::Button& button) {
    ASSERT_TRUE(IsWindow(button.hwnd));
    SendMessageW(button.hwnd, BM_CLICK, 0, 0);
    wingui::PumpPendingMessages(form_->hwnd);
  }

  std::vector<std::string> Items() const {
    std::vector<std::string> items;
    for (int i = 0; i < form_->LBMain.Count(); ++i) items.push_back(form_->LBMain.Item(i));
    return items;
  }

  void SetItems(const std::vector<std::string>& items) { form_->Controller.SetItems(items); }

  // Queues `count` CRW files of `size` bytes plus a surplus; returns their bytes without it.
  std::vector<std::vector<std::uint8_t>> QueueCrws(const fs::path& dir, int count,
                                                   std::size_t size) {
    std::vector<std::vector<std::uint8_t>> inputs;
    std::vector<std::string> items;
    for (int i = 0; i < count; ++i) {
      inputs.push_back(MakeCrw(size, 2, ByteOrder::Little, static_cast<std::uint32_t>(i + 1)));
      auto bytes = inputs.back();
      bytes.resize(bytes.size() + 50'000, 0xFF);
      const fs::path path = dir / ("F" + std::to_string(i) + ".CRW");
      WriteFile(path, bytes);
      items.push_back(Utf8FromPath(path));
    }
    SetItems(items);
    return inputs;
  }

  std::unique_ptr<RecordingForm> form_;
  std::vector<Message> messages_;
  std::vector<std::string> reportFolders_;  // the output folders of the last report
  std::vector<Message> questions_;
  bool stopAnswer_ = true;
};

TEST_F(Win32MainFormTest, StartUpTexts) {
  EXPECT_EQ(form_->GetText(), "Norvale");
  EXPECT_EQ(form_->L1.GetText(), "Spindaro - CRW File Decoder - Tollmere");
  EXPECT_EQ(form_->SBar.PanelText(0), "");
  EXPECT_EQ(form_->SBar.PanelText(1), "Contact support@tollmere.example");
  // Whole in its panel of 200 pixels, in the bar's font.
  EXPECT_TRUE(form_->SBar.TextFits(1, ContactLine()));
  EXPECT_EQ(form_->SBar.PanelText(2), "Web www.tollmere.example");
  EXPECT_FALSE(form_->Label2.GetText().empty());
  // Shown as "Select", "Clear" and "Decode", each with its first letter underlined for Alt.
  EXPECT_EQ(form_->Button2.GetText(), "&Select");
  EXPECT_EQ(form_->Button3.GetText(), "&Clear");
  EXPECT_EQ(form_->Button1.GetText(), "&Decode");
  EXPECT_EQ(wingui::ApplicationTitle(), "Vardex Decoder For Pelloran Pro");
  EXPECT_EQ(form_->LBMain.Count(), 0);
}

// Panel 0 is 50 pixels wide: the counter of a long run shortens itself so that it shows whole.
// The empty list says how files get into it, in grey text across its middle; the first file
// takes the text away.
TEST_F(Win32MainFormTest, AnEmptyListSaysFilesCanBeDroppedOnIt) {
  EXPECT_EQ(form_->LBMain.emptyText, EmptyListText);
  const auto textPixels = [this] {
    UpdateWindow(form_->LBMain.hwnd);
    RECT client{};
    GetClientRect(form_->LBMain.hwnd, &client);
    HDC dc = GetDC(form_->LBMain.hwnd);
    const COLORREF grey = GetSysColor(COLOR_GRAYTEXT);
    int pixels = 0;
    for (int y = client.bottom / 3; y < client.bottom * 2 / 3; ++y)
      for (int x = 0; x < client.right; x += 2) pixels += GetPixel(dc, x, y) == grey;
    ReleaseDC(form_->LBMain.hwnd, dc);
    return pixels;
  };
  EXPECT_GT(textPixels(), 20);
  form_->Controller.SetItems({"C:\\card\\IMG_0001.CRW"});
  EXPECT_EQ(textPixels(), 0);
}

TEST_F(Win32MainFormTest, CounterShowsWholeInItsPanel) {
  const auto shown = [&](std::size_t n, std::size_t total) {
    form_->Controller.fileStarting({.index = 0, .number = n, .total = total});
    return form_->SBar.PanelText(0);
  };
  // In the bar's font as fitted to the contact line (Tahoma 7.5 points under wine).
  EXPECT_EQ(shown(3, 9), "3 / 9");
  EXPECT_EQ(shown(99, 810), "99 / 810");
  EXPECT_EQ(shown(218, 810), "218/810");  // "218 / 810" is too wide
  EXPECT_EQ(shown(4321, 12000), "36%");
}

// wine's screen is set to 96 dpi, so the layout comes out in the designed pixels.
TEST_F(Win32MainFormTest, ComponentGeometryAndFonts) {
  ASSERT_EQ(form_->Dpi(), 96u);
  RECT client{};
  GetClientRect(form_->hwnd, &client);
  EXPECT_EQ(client, (RECT{0, 0, 506, 407}));
  RECT frame{};
  GetWindowRect(form_->hwnd, &frame);
  EXPECT_EQ(frame.left, 210);
  EXPECT_EQ(frame.top, 179);

  const struct {
    const char* name;
    wingui::Wnd& control;
    FormRect rect;
  } table[] = {
      {"Panel1", form_->Panel1, {0, 0, 506, 49}},
      {"Image1", form_->Image1, {8, 8, 32, 32}},
      {"Label2", form_->Label2, {168, 32, 332, 13}},
      {"LBMain", form_->LBMain, {8, 56, 409, 321}},
      {"Button2", form_->Button2, {424, 56, 75, 25}},
      {"Button3", form_->Button3, {424, 85, 75, 25}},
      {"Button1", form_->Button1, {424, 112, 75, 25}},
      {"SBar", form_->SBar, {0, 388, 506, 19}},
  };
  for (const auto& row : table) EXPECT_EQ(row.control.Bounds(), Designed(row.rect)) << row.name;

  // L1 keeps its corner and grows to the right with its caption, inside the banner.
  const RECT l1 = form_->L1.Bounds();
  EXPECT_EQ(l1.left, 264);
  EXPECT_EQ(l1.top, 8);
  EXPECT_GE(l1.right - l1.left, form_->L1.TextExtent().cx);
  EXPECT_LE(l1.right, 506);
  EXPECT_LE(form_->Label2.TextExtent().cx, 332);

  // Panels 50 and 200 wide, the last one running on to the right edge.
  ASSERT_EQ(form_->SBar.PanelCount(), 3);
  EXPECT_EQ(form_->SBar.PanelRight(0), 50);
  EXPECT_EQ(form_->SBar.PanelRight(1), 250);
  EXPECT_EQ(form_->SBar.PanelRight(2), -1);

  for (HWND control : {form_->Button1.hwnd, form_->LBMain.hwnd, form_->Button2.hwnd,
                       form_->Button3.hwnd, form_->L1.hwnd, form_->Label2.hwnd}) {
    EXPECT_EQ(FaceOf(control), "Tahoma");
    EXPECT_EQ(HeightOf(control), -11);
  }
  // The status bar keeps the system's own font.
  EXPECT_NE(SendMessageW(form_->SBar.hwnd, WM_GETFONT, 0, 0),
            SendMessageW(form_->Button1.hwnd, WM_GETFONT, 0, 0));
  EXPECT_EQ(SendMessageW(form_->LBMain.hwnd, LB_GETITEMHEIGHT, 0, 0), 13);
}

TEST_F(Win32MainFormTest, FixedFrameSingleSelectionUnsortedListNoGrip) {
  EXPECT_TRUE(form_->HasStyle(WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX));
  EXPECT_FALSE(form_->HasStyle(WS_MAXIMIZEBOX));
  EXPECT_FALSE(form_->HasStyle(WS_THICKFRAME));
  EXPECT_FALSE(form_->LBMain.HasStyle(LBS_SORT));
  EXPECT_FALSE(form_->LBMain.HasStyle(LBS_MULTIPLESEL));
  EXPECT_FALSE(form_->LBMain.HasStyle(LBS_EXTENDEDSEL));
  EXPECT_FALSE(form_->SBar.HasStyle(SBARS_SIZEGRIP));
  EXPECT_FALSE(form_->Panel1.HasStyle(WS_TABSTOP));
  EXPECT_NE(SendMessageW(form_->Image1.hwnd, STM_GETICON, 0, 0), 0);
  EXPECT_NE(GetClassLongPtrW(form_->hwnd, GCLP_HICON), 0u);

  // Items keep the order in which they were added.
  SetItems({"C:\\b.CRW", "C:\\a.CRW"});
  EXPECT_EQ(Items(), (std::vector<std::string>{"C:\\b.CRW", "C:\\a.CRW"}));
}

TEST_F(Win32MainFormTest, DecodeHasFocusAndTabCyclesDecodeListSelectClear) {
  EXPECT_EQ(GetFocus(), form_->Button1.hwnd);
  for (HWND next :
       {form_->LBMain.hwnd, form_->Button2.hwnd, form_->Button3.hwnd, form_->Button1.hwnd}) {
    // The key as the event loop hands it over: to IsDialogMessage, which moves the focus.
    MSG tab{GetFocus(), WM_KEYDOWN, VK_TAB, 0, 0, {}};
    EXPECT_TRUE(IsDialogMessageW(form_->hwnd, &tab));
    EXPECT_TRUE(WaitFor(form_->hwnd, [next] { return GetFocus() == next; }));
  }
}

// Alt and a button's underlined letter press it, wherever the focus is, as the event loop hands
// the key over.
TEST_F(Win32MainFormTest, AltKeysPressTheButtons) {
  int opened = 0;
  form_->DOpen = [&](HWND, OpenDialogState&) {
    ++opened;
    return false;
  };
  const auto altKey = [this](wchar_t letter) {
    // Bit 29: the Alt key is down.
    PostMessageW(form_->LBMain.hwnd, WM_SYSCHAR, letter, 1 << 29);
    wingui::PumpPendingMessages(form_->hwnd);
  };
  form_->LBMain.Focus();
  altKey(L's');
  EXPECT_EQ(opened, 1);
  SetItems({"C:\\x\\a.CRW"});
  form_->LBMain.Focus();
  altKey(L'c');
  EXPECT_EQ(form_->LBMain.Count(), 0);
  form_->LBMain.Focus();
  altKey(L'd');
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].text, "Sorry, no files selected.");
}

// The system menu ends with "About Norvale", which names the version.
TEST_F(Win32MainFormTest, SystemMenuTellsTheVersion) {
  HMENU system = GetSystemMenu(form_->hwnd, FALSE);
  const int last = GetMenuItemCount(system) - 1;
  ASSERT_GT(last, 0);
  wchar_t caption[64] = {};
  GetMenuStringW(system, static_cast<UINT>(last), caption, 64, MF_BYPOSITION);
  EXPECT_EQ(wingui::Narrow(caption), "About Norvale");
  const UINT command = GetMenuItemID(system, last);
  PostMessageW(form_->hwnd, WM_SYSCOMMAND, command, 0);
  ASSERT_TRUE(WaitFor(form_->hwnd, [this] { return !messages_.empty(); }));
  EXPECT_EQ(messages_[0].text, "Norvale " NORVALE_VERSION
                               "\nSpindaro - CRW File Decoder - Tollmere\nwww.tollmere.example");
  EXPECT_EQ(messages_[0].title, "Vardex Decoder For Pelloran Pro");
}

// The stop question's default is No, as in the Linux window: an Enter meant for something else
// does not end the run.
TEST(StopQuestion, DefaultsToNo) {
  bool answer = true;
  EXPECT_NONFATAL_FAILURE(answer = AskYesNo(std::string(StopQuestionText), AppTitle),
                          "(default button 7)");  // IDNO
  EXPECT_FALSE(answer);
}

struct {
  HWND tip;
  bool shown;
} tipSeen;

// Inside the context menu's own loop: notes whether the tip shows, and closes the menu.
void CALLBACK TryTheTipInTheMenu(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  tipSeen.shown = IsWindowVisible(tipSeen.tip) != FALSE;
  EndMenu();
}

// The item's tip would cover the context menu's first entries: it stays away while the menu is
// open, and comes back afterwards.
TEST_F(Win32MainFormTest, TheListTipGivesWayToTheContextMenu) {
  SetItems({"C:\\x\\a.CRW"});
  RECT item{};
  SendMessageW(form_->LBMain.hwnd, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item));
  SendMessageW(form_->LBMain.hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(item.left + 30, item.top + 2));
  const HWND tip = form_->LBMainTip.hwnd;
  // The tip shows for the tool under the pointer.
  POINT over{item.left + 30, item.top + 2};
  ClientToScreen(form_->LBMain.hwnd, &over);
  SetCursorPos(over.x, over.y);
  struct PointerAway {
    ~PointerAway() { SetCursorPos(0, 0); }
  } away;
  const auto hover = [&] {
    SendMessageW(form_->LBMain.hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(item.left + 30, item.top + 2));
    return WaitFor(form_->hwnd, [tip] { return IsWindowVisible(tip) != FALSE; });
  };
  ASSERT_TRUE(hover());

  tipSeen = {tip, true};
  const UINT_PTR timer = SetTimer(nullptr, 0, 50, TryTheTipInTheMenu);
  SendMessageW(form_->LBMain.hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(form_->LBMain.hwnd),
               MAKELPARAM(item.left + 30, item.top + 2));
  KillTimer(nullptr, timer);
  EXPECT_FALSE(tipSeen.shown);
  EXPECT_TRUE(hover());
  SendMessageW(tip, TTM_POP, 0, 0);
}

// Select shows the system's dialog for the window, with the filter in its own form, on the folder
// of the last selection; a confirmed selection fills the list.
TEST_F(Win32MainFormTest, SelectShowsTheDialogForTheWindow) {
  std::vector<OpenDialogState> shown;
  form_->DOpen = [&](HWND parent, OpenDialogState& state) {
    EXPECT_EQ(parent, form_->hwnd);
    shown.push_back(state);
    state.filterIndex = 1;
    state.paths = {"C:\\a\\first.CRW", "C:\\a\\second.CRW"};
    return true;
  };
  Click(form_->Button2);
  Click(form_->Button2);
  EXPECT_EQ(Items(), (std::vector<std::string>{"C:\\a\\first.CRW", "C:\\a\\second.CRW"}));
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].filter, "CRW Files (*.CRW)|*.CRW|All Files (*.*)|*.*");
  EXPECT_EQ(shown[0].folder, "");
  EXPECT_EQ(shown[1].folder, "C:\\a\\");
  EXPECT_EQ(shown[1].filterIndex, 1);
  EXPECT_EQ(shown[1].fileName, "first.CRW");
}

TEST_F(Win32MainFormTest, DecodeTrimsRealFilesAndReports) {
  TempDir dir;
  const auto crw = MakeCrw(700'000, 3);
  auto withSurplus = crw;
  withSurplus.insert(withSurplus.end(), 100, 0xEE);
  const fs::path japanese = dir / fs::path(u8"写真_0001.CRW");
  WriteFile(japanese, withSurplus);
  const fs::path sample = fs::path(NORVALE_SAMPLES_DIR) / "eos-d30.crw";
  auto d30 = ReadFile(sample);
  d30.insert(d30.end(), 333, 0x00);
  WriteFile(dir / "D30.CRW", d30);
  WriteFile(dir / "notes.txt", {'h', 'e', 'l', 'l', 'o'});
  SetItems({Utf8FromPath(japanese), "  " + Utf8FromPath(dir / "D30.CRW") + "\t", "   ",
            Utf8FromPath(dir / "notes.txt")});

  Click(form_->Button1);

  const std::string name = reinterpret_cast<const char*>(u8"写真_0001.CRW");
  const std::vector<std::string> expectedStatus = {
      "Processing file " + name + "...",
      name + ":Post-processed successfully! - saved as " + name,
      "Processing file D30.CRW...",
      "D30.CRW:Post-processed successfully! - saved as D30.CRW",
      "Processing file notes.txt...",
      "notes.txt:Failed to post-process - not a valid CRW files.",
      "Ready.",
  };
  EXPECT_EQ(form_->statusLog, expectedStatus);
  EXPECT_EQ(form_->SBar.PanelText(1), "Ready.");
  ASSERT_EQ(messages_.size(), 1u);
  // The closing text, then the file that was not written and why.
  EXPECT_EQ(messages_[0].text,
            "Post-Process Completed. - New CRW Files were Saved at" +
                Utf8FromPath(dir / "PostProcessed") + "\\\n1 of 3 files was not written:\n" +
                Utf8FromPath(dir / "notes.txt") + ": " + std::string(NotCrwText));
  EXPECT_EQ(messages_[0].title, "Vardex Decoder For Pelloran Pro");
  EXPECT_EQ(messages_[0].icon, static_cast<UINT>(MB_ICONWARNING));
  EXPECT_EQ(reportFolders_, (std::vector<std::string>{Utf8FromPath(dir / "PostProcessed") + "\\"}));

  const fs::path out = dir / "PostProcessed";
  EXPECT_EQ(ReadFile(out / fs::path(u8"写真_0001.CRW")), crw);
  EXPECT_EQ(ReadFile(out / "D30.CRW"), ReadFile(sample));
  EXPECT_FALSE(fs::exists(out / "notes.txt"));
  EXPECT_EQ(ReadFile(japanese), withSurplus);  // inputs untouched
  EXPECT_EQ(Items().size(), 4u);               // the queue stays
}

TEST_F(Win32MainFormTest, ClosingWhenIdleDestroysTheWindow) {
  PostMessageW(form_->hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_TRUE(WaitFor(nullptr, [this] { return form_->hwnd == nullptr; }));
  EXPECT_TRUE(questions_.empty());
}

// Escape as the list receives it, and a click on the close box, reach the stop question during a
// run; Yes stops after the file in progress, and the list shows what the run never reached.
TEST_F(Win32MainFormTest, EscapeOrCloseDuringAFileAsksWhetherToStop) {
  const struct {
    const char* name;
    UINT key;  // VK_ESCAPE at the list, or 0 for a click on the close box
    bool stop;
  } cases[] = {
      {"Escape, yes", VK_ESCAPE, true}, {"Escape, no", VK_ESCAPE, false}, {"close, no", 0, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const auto inputs = QueueCrws(dir.path(), 3, 3'000'000);
    messages_.clear();
    questions_.clear();
    form_->statusLog.clear();
    stopAnswer_ = c.stop;
    bool sent = false;
    form_->onWork = [&] {
      if (sent || form_->statusLog.back() != "Processing file F1.CRW...") return;
      sent = true;
      if (c.key)
        PostMessageW(form_->LBMain.hwnd, WM_KEYDOWN, c.key, 0);
      else
        PostMessageW(form_->hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    };
    Click(form_->Button1);
    form_->onWork = nullptr;

    ASSERT_NE(form_->hwnd, nullptr);
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_EQ(questions_[0].text, StopQuestionText);
    const fs::path out = dir / "PostProcessed";
    // The file in progress when the question came is finished either way.
    EXPECT_EQ(ReadFile(out / "F1.CRW"), inputs[1]);
    EXPECT_EQ(fs::exists(out / "F2.CRW"), !c.stop);
    ASSERT_EQ(messages_.size(), 1u);
    if (c.stop) {
      EXPECT_EQ(messages_[0].text,
                "Post-Process Stopped. - 2 of 3 files processed; 1 not.\n"
                "New CRW Files were Saved at" +
                    std::string(" ") + Utf8FromPath(out) + "\\");
      EXPECT_EQ(messages_[0].icon, static_cast<UINT>(MB_ICONWARNING));
      EXPECT_EQ(form_->statusLog.back(), "Ready.");
      EXPECT_EQ(form_->LBMain.ItemData(2), static_cast<LPARAM>(ItemMark::NotProcessed));
    } else {
      EXPECT_EQ(messages_[0].text,
                "Post-Process Completed. - New CRW Files were Saved at" + Utf8FromPath(out) + "\\");
      EXPECT_EQ(form_->statusLog.back(), "Ready.");
    }
    EXPECT_FALSE(form_->Controller.IsRunning());
  }
}

// Started with Enter and closed with Alt+F4: the window goes and the program's loop is told to end,
// with no further input needed.
TEST_F(Win32MainFormTest, AltF4DuringARunStartedWithEnterClosesTheWindow) {
  TempDir dir;
  QueueCrws(dir.path(), 3, 800'000);
  form_->QuitOnDestroy = true;
  form_->onStatus = [this](const std::string& text) {
    if (text.rfind("F0.CRW:", 0) == 0)
      PostMessageW(GetFocus(), WM_SYSKEYDOWN, VK_F4, static_cast<LPARAM>(KF_ALTDOWN) << 16);
  };
  form_->Button1.Focus();
  PostMessageW(form_->Button1.hwnd, WM_KEYDOWN, VK_RETURN, 0);
  EXPECT_TRUE(WaitFor(form_->hwnd, [this] { return form_->hwnd == nullptr; }));
  EXPECT_EQ(questions_.size(), 1u);
  MSG quit{};
  EXPECT_TRUE(PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_FALSE(fs::exists(dir / "PostProcessed" / "F2.CRW"));
}

// A mixed batch as the window shows it: the item in progress selected and counted in panel 0,
// each item's tooltip under the mouse, and "Keep only failed files" from the list's context menu,
// chosen with the keyboard. Afterwards the list has the focus.
TEST_F(Win32MainFormTest, MixedBatchShowsTooltipsAndKeepsOnlyFailedFromTheMenu) {
  TempDir dir;
  auto crw = MakeCrw(700'000, 3);
  crw.insert(crw.end(), 100, 0xEE);
  WriteFile(dir / "good.CRW", crw);
  WriteFile(dir / "notes.txt", {'h', 'e', 'l', 'l', 'o'});
  const std::string good = Utf8FromPath(dir / "good.CRW");
  const std::string notes = Utf8FromPath(dir / "notes.txt");
  SetItems({notes, good, "  "});
  std::vector<std::pair<int, std::string>> progress;  // selection and panel 0, per file
  std::vector<std::string> during;  // title, panel 2, and whether Select and Clear are on
  const auto title = [this] {
    wchar_t text[200] = {};
    GetWindowTextW(form_->hwnd, text, 200);
    return wingui::Narrow(text);
  };
  form_->onStatus = [&](const std::string& text) {
    if (text.rfind("Processing file ", 0) != 0) return;
    progress.emplace_back(form_->LBMain.Selection(), form_->SBar.PanelText(0));
    during.push_back(title() + "|" + form_->SBar.PanelText(2) + "|" +
                     std::to_string(IsWindowEnabled(form_->Button2.hwnd)) +
                     std::to_string(IsWindowEnabled(form_->Button3.hwnd)));
  };

  form_->Button1.Focus();
  Click(form_->Button1);

  EXPECT_EQ(progress, (std::vector<std::pair<int, std::string>>{{0, "1 / 2"}, {1, "2 / 2"}}));
  ASSERT_EQ(during.size(), 2u);
  EXPECT_EQ(during[0], "1/2 - Norvale|" + std::string(StopHintText) + "|00");
  EXPECT_TRUE(during[1].starts_with("2/2 - ")) << during[1];
  EXPECT_EQ(title(), "Norvale");
  EXPECT_EQ(form_->SBar.PanelText(2), WebLine());
  EXPECT_TRUE(IsWindowEnabled(form_->Button2.hwnd) && IsWindowEnabled(form_->Button3.hwnd));
  EXPECT_EQ(GetFocus(), form_->LBMain.hwnd);
  EXPECT_EQ(form_->LBMain.ItemData(0), static_cast<LPARAM>(ItemMark::Failed));
  EXPECT_EQ(form_->LBMain.ItemData(1), static_cast<LPARAM>(ItemMark::Written));

  // The mouse over each item, as the list receives it.
  const auto tipAt = [&](int index) {
    RECT item{};
    SendMessageW(form_->LBMain.hwnd, LB_GETITEMRECT, static_cast<WPARAM>(index),
                 reinterpret_cast<LPARAM>(&item));
    SendMessageW(form_->LBMain.hwnd, WM_MOUSEMOVE, 0, MAKELPARAM(item.left + 30, item.top + 2));
    return form_->LBMainTip.TipText();
  };
  EXPECT_EQ(tipAt(0), notes + "\nNot written: " + std::string(NotCrwText));
  EXPECT_EQ(tipAt(1), good + "\nWritten.");

  // What a screen reader gets through the list's accessible object: the list's name, and each
  // row's name with the outcome that its mark only draws.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  IAccessible* list = nullptr;
  ASSERT_EQ(AccessibleObjectFromWindow(form_->LBMain.hwnd, static_cast<DWORD>(OBJID_CLIENT),
                                       __uuidof(IAccessible), reinterpret_cast<void**>(&list)),
            S_OK);
  const auto nameOf = [list](LONG child) {
    VARIANT id;
    VariantInit(&id);
    id.vt = VT_I4;
    id.lVal = child;
    BSTR name = nullptr;
    const HRESULT result = list->get_accName(id, &name);
    const std::string text =
        result == S_OK ? wingui::Narrow(name ? name : L"") : "error " + std::to_string(result);
    SysFreeString(name);
    return text;
  };
  EXPECT_EQ(nameOf(CHILDID_SELF), "Queued files");
  EXPECT_EQ(nameOf(1), "notes.txt, not written: not a valid CRW files");
  EXPECT_EQ(nameOf(2), "good.CRW, written");
  EXPECT_EQ(nameOf(3), "");  // a blank row has nothing to say
  EXPECT_EQ(nameOf(4), "error " + std::to_string(E_INVALIDARG));
  list->Release();
  CoUninitialize();

  // "Keep only failed files" from the list's context menu, chosen with the keyboard.
  PostMessageW(form_->LBMain.hwnd, WM_KEYDOWN, VK_DOWN, 0);
  PostMessageW(form_->LBMain.hwnd, WM_KEYDOWN, VK_RETURN, 0);
  SendMessageW(form_->LBMain.hwnd, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(form_->LBMain.hwnd),
               MAKELPARAM(-1, -1));
  EXPECT_EQ(Items(), (std::vector<std::string>{notes}));
  EXPECT_EQ(tipAt(0), notes + "\nNot written: " + std::string(NotCrwText));
}

// Once the shell announces the taskbar button, a run drives its progress there; the run itself is
// unchanged, with a taskbar list from the system or without one.
TEST_F(Win32MainFormTest, ARunWithTheTaskbarButtonAnnounced) {
  SendMessageW(form_->hwnd, RegisterWindowMessageW(L"TaskbarButtonCreated"), 0, 0);
  TempDir dir;
  const auto inputs = QueueCrws(dir.path(), 2, 800'000);
  Click(form_->Button1);
  EXPECT_EQ(form_->statusLog.back(), "Ready.");
  EXPECT_EQ(ReadFile(dir / "PostProcessed" / "F1.CRW"), inputs[1]);
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].icon, 0u);
}

// On a monitor at 144 dpi from the designed corner, the grown window would run off the bottom of
// the 1024 x 768 screen: it moves up onto the work area.
TEST_F(Win32MainFormTest, StaysOnTheWorkArea) {
  RECT suggested{210, 179, 210 + 800, 179 + 700};
  SendMessageW(form_->hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144),
               reinterpret_cast<LPARAM>(&suggested));
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  ASSERT_TRUE(GetMonitorInfoW(MonitorFromWindow(form_->hwnd, MONITOR_DEFAULTTONEAREST), &monitor));
  RECT frame{};
  GetWindowRect(form_->hwnd, &frame);
  EXPECT_EQ(frame.left, 210);
  EXPECT_EQ(frame.bottom, monitor.rcWork.bottom);
  EXPECT_GE(frame.top, monitor.rcWork.top);
}

// The banner's text is dark on its white background whatever the theme's text colour.
TEST_F(Win32MainFormTest, BannerTextIsDark) {
  HDC dc = GetDC(form_->L1.hwnd);
  SetTextColor(dc, RGB(250, 250, 250));
  SendMessageW(form_->Panel1.hwnd, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
               reinterpret_cast<LPARAM>(form_->L1.hwnd));
  EXPECT_EQ(GetTextColor(dc), RGB(0, 0, 0));
  EXPECT_EQ(GetBkColor(dc), RGB(255, 255, 255));
  ReleaseDC(form_->L1.hwnd, dc);
}

// The icon holds a drawing of its own for each size a banner or taskbar asks for up to 256 px
// (64 px: the banner at 200%), so none is a blocky upscale.
TEST(Icon, HasEverySizeUpTo256) {
  HMODULE module = GetModuleHandleW(nullptr);
  HRSRC group = FindResourceW(module, MAKEINTRESOURCEW(IDI_NORVALE), RT_GROUP_ICON);
  ASSERT_NE(group, nullptr);
  auto* directory = static_cast<BYTE*>(LockResource(LoadResource(module, group)));
  for (int size : {16, 32, 48, 64, 128, 256}) {
    const int id = LookupIconIdFromDirectoryEx(directory, TRUE, size, size, LR_DEFAULTCOLOR);
    HRSRC icon = FindResourceW(module, MAKEINTRESOURCEW(id), RT_ICON);
    ASSERT_NE(icon, nullptr) << size;
    const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(module, icon)));
    int width = 0;
    if (std::memcmp(bytes, "\x89PNG", 4) == 0) {
      width = (bytes[16] << 24) | (bytes[17] << 16) | (bytes[18] << 8) | bytes[19];
    } else {
      width = reinterpret_cast<const BITMAPINFOHEADER*>(bytes)->biWidth;
    }
    EXPECT_EQ(width, size);
  }
}

// Files and folders dropped from the shell: the folder's CRW files join the list in counting order,
// earlier outputs and other files stay out.
TEST_F(Win32MainFormTest, DroppedFoldersAndFilesAddToTheList) {
  TempDir dir;
  const auto crw = MakeCrw(700'000, 3);
  auto withSurplus = crw;
  withSurplus.insert(withSurplus.end(), 100, 0xEE);
  const fs::path camera = dir / "card" / "DCIM" / "100CANON";
  fs::create_directories(camera);
  fs::create_directories(dir / "card" / "PostProcessed");
  WriteFile(camera / "IMG_10.CRW", withSurplus);
  WriteFile(camera / "img_2.crw", withSurplus);
  WriteFile(dir / "card" / "PostProcessed" / "IMG_1.CRW", crw);
  WriteFile(dir / "card" / "readme.txt", {'r'});
  WriteFile(dir / "loose.txt", {'l'});
  SetItems({"C:\\old\\item.CRW"});

  SendMessageW(form_->LBMain.hwnd, WM_DROPFILES,
               reinterpret_cast<WPARAM>(norvale::test::MakeDrop({dir / "card", dir / "loose.txt"})),
               0);
  EXPECT_EQ(Items(), (std::vector<std::string>{
                         "C:\\old\\item.CRW", Utf8FromPath(camera / "img_2.crw"),
                         Utf8FromPath(camera / "IMG_10.CRW"), Utf8FromPath(dir / "loose.txt")}));
  EXPECT_TRUE(messages_.empty()) << messages_.front().text;
}

// The top-level windows of one process, of one class.
struct WindowSearch {
  DWORD process;
  const wchar_t* className;
  HWND found = nullptr;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<WindowSearch*>(data);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  wchar_t className[64] = {};
  GetClassNameW(window, className, 64);
  if (process != search->process || lstrcmpW(className, search->className) != 0 ||
      !IsWindowVisible(window))
    return TRUE;
  search->found = window;
  return FALSE;
}

// Waits up to ten seconds for a visible window of `className` in `process`.
HWND WaitForWindow(DWORD process, const wchar_t* className) {
  for (int i = 0; i < 1000; ++i) {
    WindowSearch search{process, className};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found) return search.found;
    Sleep(10);
  }
  return nullptr;
}

std::wstring ListItem(HWND list, int index) {
  std::wstring text(static_cast<std::size_t>(SendMessageW(list, LB_GETTEXTLEN, index, 0)) + 1,
                    L'\0');
  text.resize(static_cast<std::size_t>(
      SendMessageW(list, LB_GETTEXT, index, reinterpret_cast<LPARAM>(text.data()))));
  return text;
}

// What Send To, "Open with" and a drop onto the program do: start it with files and folders on
// its command line. The program itself, in a process of its own: a file and a folder's CRW file
// are queued and nothing is written until Decode, which writes both.
TEST(CommandLine, QueuesFilesAndFoldersAndDecodeWritesThem) {
  TempDir dir;
  const auto crw = MakeCrw(700'000, 3);
  auto withSurplus = crw;
  withSurplus.insert(withSurplus.end(), 100, 0xEE);
  fs::create_directories(dir / "card");
  WriteFile(dir / "loose.CRW", withSurplus);
  WriteFile(dir / "card" / "IMG_1.CRW", withSurplus);
  WriteFile(dir / "card" / "notes.txt", {'n'});

  // The file as a relative path, from the folder it is in.
  std::wstring command = L"\"" + fs::path(NORVALE_EXE).make_preferred().wstring() +
                         L"\" loose.CRW \"" + (dir / "card").wstring() + L"\"";
  const std::wstring folder = dir.path().wstring();
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                             folder.c_str(), &startup, &started));
  const std::unique_ptr<void, decltype(&CloseHandle)> process(started.hProcess, CloseHandle);
  const std::unique_ptr<void, decltype(&CloseHandle)> thread(started.hThread, CloseHandle);
  struct Ender {
    HANDLE process;
    // A test that fails half-way leaves no program behind.
    ~Ender() {
      if (WaitForSingleObject(process, 10'000) != WAIT_OBJECT_0) TerminateProcess(process, 1);
    }
  } ender{process.get()};

  const HWND window = WaitForWindow(started.dwProcessId, L"TMainForm");
  ASSERT_NE(window, nullptr);
  const HWND list = FindWindowExW(window, nullptr, WC_LISTBOXW, nullptr);
  ASSERT_NE(list, nullptr);
  for (int i = 0; i < 500 && SendMessageW(list, LB_GETCOUNT, 0, 0) < 2; ++i) Sleep(10);
  ASSERT_EQ(SendMessageW(list, LB_GETCOUNT, 0, 0), 2);
  EXPECT_EQ(ListItem(list, 0), (dir / "loose.CRW").wstring());
  EXPECT_EQ(ListItem(list, 1), (dir / "card" / "IMG_1.CRW").wstring());
  EXPECT_FALSE(fs::exists(dir / "PostProcessed"));

  const HWND decode = FindWindowExW(window, nullptr, WC_BUTTONW, L"&Decode");
  ASSERT_NE(decode, nullptr);
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(decode), BN_CLICKED),
               reinterpret_cast<LPARAM>(decode));
  // The closing box of a run into two folders lists them.
  const HWND box = WaitForWindow(started.dwProcessId, L"TReportBox");
  ASSERT_NE(box, nullptr);
  PostMessageW(box, WM_CLOSE, 0, 0);
  EXPECT_EQ(ReadFile(dir / "PostProcessed" / "loose.CRW"), crw);
  EXPECT_EQ(ReadFile(dir / "card" / "PostProcessed" / "IMG_1.CRW"), crw);

  PostMessageW(window, WM_CLOSE, 0, 0);
  ASSERT_EQ(WaitForSingleObject(process.get(), 10'000), WAIT_OBJECT_0);
  DWORD status = 1;
  GetExitCodeProcess(process.get(), &status);
  EXPECT_EQ(status, 0u);
}

// Keys as the event loop hands them over: Delete in the list, Ctrl+O anywhere in the window.
TEST_F(Win32MainFormTest, DeleteRemovesTheSelectedItemAndCtrlOOpensSelect) {
  SetItems({"C:\\x\\a.CRW", "C:\\x\\b.CRW", "C:\\x\\c.CRW"});
  form_->LBMain.SetSelection(1);
  form_->LBMain.Focus();
  PostMessageW(form_->LBMain.hwnd, WM_KEYDOWN, VK_DELETE, 0);
  EXPECT_TRUE(WaitFor(form_->hwnd, [this] { return Items().size() == 2; }));
  EXPECT_EQ(Items(), (std::vector<std::string>{"C:\\x\\a.CRW", "C:\\x\\c.CRW"}));
  EXPECT_EQ(form_->LBMain.Selection(), 1);

  // Ctrl+Z puts it back.
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  keys[VK_CONTROL] = 0x80;
  SetKeyboardState(keys);
  PostMessageW(form_->LBMain.hwnd, WM_KEYDOWN, 'Z', 0);
  EXPECT_TRUE(WaitFor(form_->hwnd, [this] { return Items().size() == 3; }));
  keys[VK_CONTROL] = 0;
  SetKeyboardState(keys);
  EXPECT_EQ(form_->LBMain.Selection(), 1);
  PostMessageW(form_->LBMain.hwnd, WM_KEYDOWN, VK_DELETE, 0);
  EXPECT_TRUE(WaitFor(form_->hwnd, [this] { return Items().size() == 2; }));

  int opened = 0;
  form_->DOpen = [&](HWND, OpenDialogState&) {
    ++opened;
    return false;
  };
  form_->Button1.Focus();
  keys[VK_CONTROL] = 0x80;
  SetKeyboardState(keys);
  PostMessageW(form_->Button1.hwnd, WM_KEYDOWN, 'O', 0);
  EXPECT_TRUE(WaitFor(form_->hwnd, [&] { return opened == 1; }));
  keys[VK_CONTROL] = 0;
  SetKeyboardState(keys);
  EXPECT_EQ(opened, 1);
  // Without Ctrl the key is no shortcut.
  PostMessageW(form_->Button1.hwnd, WM_KEYDOWN, 'O', 0);
  wingui::PumpPendingMessages(form_->hwnd);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(Items().size(), 2u);  // cancelled: the list stays
}

// "Recover from a card…": the menu's last entry runs the command, and Ctrl+R runs it from anywhere
// in the window; the card's dialog asks for one image, then the folder chooser for the shots,
// either cancelled leaving the list as it was.
TEST_F(Win32MainFormTest, RecoverFromCardFromTheMenuAndCtrlR) {
  SetItems({"C:\\x\\a.CRW"});
  const std::vector<ListMenuEntry> entries = form_->Controller.ListMenu();
  ASSERT_EQ(entries.back().command, ListCommand::RecoverFromCard);
  EXPECT_EQ(std::string(entries.back().caption), "Recover from a card\u2026\tCtrl+R");
  std::vector<std::string> folderTitles;
  form_->DFolder = [&](HWND, const std::string& title, std::string&) {
    folderTitles.push_back(title);
    return false;
  };
  int opened = 0;
  form_->DOpen = [&](HWND, OpenDialogState& state) {
    EXPECT_EQ(state.title, "Choose a card image or a card reader's device");
    EXPECT_EQ(state.filter, CardImageFilter);
    EXPECT_FALSE(state.multiple);
    // The first time chosen, the second cancelled.
    if (++opened == 2) return false;
    state.paths = {"C:\\card.img"};
    return true;
  };
  form_->Controller.Run(entries.back().command);
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(folderTitles, (std::vector<std::string>{"Choose the folder for the recovered shots"}));
  BYTE keys[256] = {};
  GetKeyboardState(keys);
  keys[VK_CONTROL] = 0x80;
  SetKeyboardState(keys);
  form_->Button1.Focus();
  PostMessageW(form_->Button1.hwnd, WM_KEYDOWN, 'R', 0);
  EXPECT_TRUE(WaitFor(form_->hwnd, [&] { return opened == 2; }));
  keys[VK_CONTROL] = 0;
  SetKeyboardState(keys);
  EXPECT_EQ(Items(), (std::vector<std::string>{"C:\\x\\a.CRW"}));
}

// Moved to a monitor at 144 dpi, everything grows by half: frame, controls, fonts and panels.
// Only the card's dialog offers a card reader's drive before the files.
TEST_F(Win32MainFormTest, OnlyTheCardDialogOffersDrives) {
  std::vector<bool> drives;
  form_->DOpen = [&](HWND, OpenDialogState& state) {
    drives.push_back(state.drives);
    return false;
  };
  form_->Controller.Run(form_->Controller.ListMenu().back().command);
  Click(form_->Button2);
  EXPECT_EQ(drives, (std::vector<bool>{true, false}));
}

TEST_F(Win32MainFormTest, RescalesWhenTheDpiChanges) {
  RECT suggested{100, 50, 100 + 800, 50 + 700};
  SendMessageW(form_->hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144),
               reinterpret_cast<LPARAM>(&suggested));
  EXPECT_EQ(form_->Dpi(), 144u);
  RECT client{};
  GetClientRect(form_->hwnd, &client);
  EXPECT_EQ(client, (RECT{0, 0, 759, 611}));
  RECT frame{};
  GetWindowRect(form_->hwnd, &frame);
  EXPECT_EQ(frame.left, 100);
  EXPECT_EQ(frame.top, 50);
  EXPECT_EQ(form_->LBMain.Bounds(), Designed(LBMainRect, 144));
  EXPECT_EQ(form_->Button1.Bounds(), Designed(Button1Rect, 144));
  EXPECT_EQ(form_->SBar.Bounds(), Designed(SBarRect, 144));
  EXPECT_EQ(form_->Image1.Bounds(), Designed(Image1Rect, 144));
  EXPECT_EQ(HeightOf(form_->Button1.hwnd), -16);  // 8 points at 144 dpi
  EXPECT_EQ(form_->SBar.PanelRight(1), 375);
  EXPECT_TRUE(form_->SBar.TextFits(1, ContactLine()));
  EXPECT_EQ(form_->L1.Bounds().left, 396);
}

// The "Make text bigger" setting, at `percent` until the end of the scope; the suite's wine prefix
// is its own, so no other program sees it.
class TextScale {
 public:
  explicit TextScale(DWORD percent) { Set(percent); }
  ~TextScale() { RegDeleteKeyValueW(HKEY_CURRENT_USER, Key, L"TextScaleFactor"); }
  TextScale(const TextScale&) = delete;
  TextScale& operator=(const TextScale&) = delete;

  static void Set(DWORD percent) {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, Key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    RegSetValueExW(key, L"TextScaleFactor", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&percent),
                   sizeof percent);
    RegCloseKey(key);
  }

 private:
  static constexpr const wchar_t* Key = L"Software\\Microsoft\\Accessibility";
};

// Text one and a half times as large grows the fixed layout and the form's font with it, as 144
// dpi would, at start-up and when the setting changes while the window is open; nothing is cut.
TEST_F(Win32MainFormTest, LargeTextGrowsTheLayoutAndCutsNoCaption) {
  const TextScale large(150);
  const auto expectGrown = [](const TMainForm& form) {
    EXPECT_EQ(form.Dpi(), 96u);
    EXPECT_EQ(form.LayoutDpi(), 144u);
    RECT client{};
    GetClientRect(form.hwnd, &client);
    EXPECT_EQ(client, (RECT{0, 0, 759, 611}));
    EXPECT_EQ(form.LBMain.Bounds(), Designed(LBMainRect, 144));
    EXPECT_EQ(form.Button1.Bounds(), Designed(Button1Rect, 144));
    EXPECT_EQ(form.Image1.Bounds(), Designed(Image1Rect, 144));
    EXPECT_EQ(HeightOf(form.Button1.hwnd), -16);  // 8 points at 144 dpi
    EXPECT_EQ(SendMessageW(form.LBMain.hwnd, LB_GETITEMHEIGHT, 0, 0), 20);
    for (const wingui::Button* button : {&form.Button1, &form.Button2, &form.Button3}) {
      const RECT bounds = button->Bounds();
      const SIZE caption = CaptionExtent(button->hwnd);
      EXPECT_LT(caption.cx, bounds.right - bounds.left) << button->GetText();
      EXPECT_LT(caption.cy, bounds.bottom - bounds.top) << button->GetText();
    }
    EXPECT_LE(form.L1.Bounds().right, client.right);
    EXPECT_LE(form.Label2.TextExtent().cx, wingui::Scale(Label2Rect.width, 144));
    EXPECT_TRUE(form.SBar.TextFits(StatusPanelIndex, ContactLine()));
  };

  // The open window follows the Settings app's broadcast.
  SendMessageW(form_->hwnd, WM_SETTINGCHANGE, 0, 0);
  expectGrown(*form_);
  RecordingForm opened;
  expectGrown(opened);

  TextScale::Set(100);
  SendMessageW(form_->hwnd, WM_SETTINGCHANGE, 0, 0);
  EXPECT_EQ(form_->LayoutDpi(), 96u);
  RECT client{};
  GetClientRect(form_->hwnd, &client);
  EXPECT_EQ(client, (RECT{0, 0, 506, 407}));
  EXPECT_EQ(HeightOf(form_->Button1.hwnd), -11);
}

// The program's resources, linked into this test program too: the manifest brings Common Controls
// 6 (visual styles) and per-monitor DPI awareness, the version block says 1.0.0.0.
TEST(Resources, ManifestAndVersion) {
  // Buttons of Common Controls 6 know their ideal size; older ones do not answer.
  HWND button = CreateWindowExW(0, WC_BUTTONW, L"Decode", WS_POPUP, 0, 0, 75, 25, nullptr, nullptr,
                                nullptr, nullptr);
  SIZE ideal{};
  EXPECT_TRUE(SendMessageW(button, BCM_GETIDEALSIZE, 0, reinterpret_cast<LPARAM>(&ideal)));
  DestroyWindow(button);

  using AwarenessFn = DPI_AWARENESS_CONTEXT(WINAPI*)();
  using FromContextFn = DPI_AWARENESS(WINAPI*)(DPI_AWARENESS_CONTEXT);
  HMODULE user = GetModuleHandleW(L"user32.dll");
  const auto context = reinterpret_cast<AwarenessFn>(
      reinterpret_cast<void*>(GetProcAddress(user, "GetThreadDpiAwarenessContext")));
  const auto awareness = reinterpret_cast<FromContextFn>(
      reinterpret_cast<void*>(GetProcAddress(user, "GetAwarenessFromDpiAwarenessContext")));
  ASSERT_TRUE(context && awareness);
  EXPECT_EQ(awareness(context()), DPI_AWARENESS_PER_MONITOR_AWARE);

  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::vector<BYTE> block(GetFileVersionInfoSizeW(self, nullptr));
  ASSERT_FALSE(block.empty());
  ASSERT_TRUE(GetFileVersionInfoW(self, 0, static_cast<DWORD>(block.size()), block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, MAKELONG(0, 1));
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, MAKELONG(0, 1));
  EXPECT_EQ(fixed->dwProductVersionLS, 0u);
}

// The real message box opens on its own, without an owner, and the test harness dismisses it: no
// test can hang on a box left waiting.
// The report box of a run into several folders lists them; "Open folder" opens the selected one and
// Copy takes them along with the text.
TEST(ReportBox, ListsTheOutputFoldersAndOpensTheSelectedOne) {
  TReportBox box("Post-Process Completed.", "Title",
                 {"C:\\a\\PostProcessed\\", "D:\\b c\\PostProcessed\\"});
  std::vector<std::string> opened;
  box.OpenFolder = [&](const std::string& folder) {
    opened.push_back(folder);
    return true;
  };
  ASSERT_TRUE(IsWindow(box.Folders.hwnd));
  EXPECT_EQ(box.Folders.Count(), 2);
  EXPECT_EQ(box.Folders.Selection(), 0);
  box.Folders.SetSelection(1);
  SendMessageW(box.OpenButton.hwnd, BM_CLICK, 0, 0);
  EXPECT_EQ(opened, (std::vector<std::string>{"D:\\b c\\PostProcessed\\"}));
  EXPECT_EQ(
      box.Report,
      "Post-Process Completed.\nOutput folders:\nC:\\a\\PostProcessed\\\nD:\\b c\\PostProcessed\\");
  // Without folders there is nothing to open.
  TReportBox plain("2 files not written.", "Title");
  EXPECT_EQ(plain.Folders.hwnd, nullptr);
  EXPECT_EQ(plain.OpenButton.hwnd, nullptr);
}

TEST(MessageBoxes, ARealBoxIsCaughtAndDismissed) {
  EXPECT_NONFATAL_FAILURE(ShowMessageBox("Sorry, no files selected.", AppTitle, 0),
                          "a dialog was opened: Vardex Decoder For Pelloran Pro");
}

// --- the open dialog's buffer, without the dialog

TEST(OpenDialogBuffer, GrowsToTheReportedSizeOrDoubles) {
  const struct {
    std::size_t current;
    std::uint16_t reported;
    std::size_t next;
  } cases[] = {
      {1000, 5000, 5001},                                          // the size the dialog asked for
      {InitialOpenDialogChars, 5000, 2 * InitialOpenDialogChars},  // a WORD wrapped: double
      {70'000, 4464, 140'000},  // a need of 135,536 seen modulo 65,536
      {MaxOpenDialogChars / 2, 0, MaxOpenDialogChars},
      {MaxOpenDialogChars, 0, 0},  // give up
  };
  for (const auto& c : cases)
    EXPECT_EQ(GrownOpenDialogBuffer(c.current, c.reported), c.next)
        << c.current << " " << c.reported;
}

TEST(OpenDialogBuffer, SelectedPathsSingleAndMultiple) {
  using namespace std::string_literals;
  EXPECT_EQ(SelectedPaths(L"C:\\photos\\a.CRW\0\0"s, 10),
            (std::vector<std::wstring>{L"C:\\photos\\a.CRW"}));
  EXPECT_EQ(SelectedPaths(L"C:\\photos\0a.CRW\0b.crw\0\0"s, 10),
            (std::vector<std::wstring>{L"C:\\photos\\a.CRW", L"C:\\photos\\b.crw"}));
  // A drive's root already ends with its separator.
  EXPECT_EQ(SelectedPaths(L"D:\\\0x.CRW\0y.CRW\0\0"s, 4),
            (std::vector<std::wstring>{L"D:\\x.CRW", L"D:\\y.CRW"}));
  EXPECT_TRUE(SelectedPaths(L"\0\0"s, 0).empty());
}

TEST(OpenDialogBuffer, FilterPartsAreTerminated) {
  using namespace std::string_literals;
  const std::wstring filter = DialogFilter(CrwFilter);
  EXPECT_EQ(std::wstring(filter.c_str(), filter.size() + 1),
            L"CRW Files (*.CRW)\0*.CRW\0All Files (*.*)\0*.*\0\0"s);
}

// --- the card chooser, without the dialog

TEST(CardChooser, ListsTheRemovableDrivesWithTheirLabels) {
  const std::map<wchar_t, UINT> types = {{L'A', DRIVE_REMOVABLE},
                                         {L'C', DRIVE_FIXED},
                                         {L'E', DRIVE_REMOVABLE},
                                         {L'F', DRIVE_CDROM},
                                         {L'Z', DRIVE_REMOVABLE}};
  // A:, C:, E:, F: and G: are there, Z: is not.
  const DWORD mask = 0b1110101;
  std::vector<std::wstring> asked;
  const auto typeOf = [&](const std::wstring& root) {
    asked.push_back(root);
    const auto it = types.find(root[0]);
    return it == types.end() ? UINT{DRIVE_NO_ROOT_DIR} : it->second;
  };
  EXPECT_EQ(RemovableDrives(mask, typeOf), (std::vector<char>{'A', 'E'}));
  EXPECT_EQ(asked, (std::vector<std::wstring>{L"A:\\", L"C:\\", L"E:\\", L"F:\\", L"G:\\"}));
  EXPECT_TRUE(RemovableDrives(0, typeOf).empty());
  EXPECT_EQ(CardDriveText('E', "EOS_DIGITAL"), "Card reader E: (EOS_DIGITAL)");
  EXPECT_EQ(CardDriveText('E', ""), "Card reader E:");
}

// Answers the next dialog that activates on this thread by clicking its button captioned
// `caption`, before the suite's guard against real dialogs sees it.
class ClickInNextDialog {
 public:
  explicit ClickInNextDialog(std::wstring caption) {
    caption_ = std::move(caption);
    clicked_ = false;
    hook_ = SetWindowsHookExW(WH_CBT, Activated, nullptr, GetCurrentThreadId());
  }
  ~ClickInNextDialog() { UnhookWindowsHookEx(hook_); }
  ClickInNextDialog(const ClickInNextDialog&) = delete;
  ClickInNextDialog& operator=(const ClickInNextDialog&) = delete;
  bool clicked() const { return clicked_; }

 private:
  static LRESULT CALLBACK Activated(int code, WPARAM wp, LPARAM lp) {
    if (code != HCBT_ACTIVATE || dialog_ != nullptr) return CallNextHookEx(nullptr, code, wp, lp);
    dialog_ = reinterpret_cast<HWND>(wp);
    SetTimer(nullptr, 0, 0, Click);
    return 0;
  }
  static BOOL CALLBACK Find(HWND child, LPARAM found) {
    wchar_t text[64] = {};
    GetWindowTextW(child, text, 64);
    if (caption_ != text) return TRUE;
    *reinterpret_cast<HWND*>(found) = child;
    return FALSE;
  }
  static void CALLBACK Click(HWND, UINT, UINT_PTR timer, DWORD) {
    KillTimer(nullptr, timer);
    HWND button = nullptr;
    EnumChildWindows(dialog_, Find, reinterpret_cast<LPARAM>(&button));
    if (button != nullptr) {
      clicked_ = true;
      SendMessageW(button, BM_CLICK, 0, 0);
    } else {
      ADD_FAILURE() << "no button " << wingui::Narrow(caption_);
      PostMessageW(dialog_, WM_COMMAND, IDCANCEL, 0);
    }
    dialog_ = nullptr;
  }

  static inline std::wstring caption_;
  static inline bool clicked_ = false;
  static inline HWND dialog_ = nullptr;
  HHOOK hook_ = nullptr;
};

// The chooser itself: a drive clicked comes back as its device, the image file's button leads on
// to the open dialog, Cancel to nothing; with no drive there is no chooser.
TEST(CardChooser, AClickedDriveComesBackAsItsDevice) {
  const struct {
    const wchar_t* button;
    CardChoice choice;
    std::string device;
  } cases[] = {
      {L"Card reader Q:", CardChoice::Drive, "\\\\.\\Q:"},
      {L"A card image file\u2026", CardChoice::ImageFile, "\\\\.\\P:"},
      {L"Cancel", CardChoice::Cancel, "\\\\.\\P:"},
  };
  for (const auto& c : cases) {
    std::string device = "\\\\.\\P:";
    const ClickInNextDialog click(c.button);
    EXPECT_EQ(ChooseCardDrive(nullptr, "Choose a card", {'P', 'Q'}, device), c.choice);
    EXPECT_TRUE(click.clicked()) << wingui::Narrow(c.button);
    EXPECT_EQ(device, c.device);
  }
  std::string device;
  EXPECT_EQ(ChooseCardDrive(nullptr, "Choose a card", {}, device), CardChoice::ImageFile);
}

}  // namespace
}  // namespace norvale
