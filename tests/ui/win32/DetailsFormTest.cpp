// The details window of a queued file and the scrolling report box, driven with real messages.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CiffBuilder.h"
#include "TempDir.h"
#include "batch/RunReport.h"
#include "io/Utf8Path.h"
#include "ui/DetailsText.h"
#include "ui/RebuildText.h"
#include "ui/win32/MainUnit.h"
#include "ui/win32/ReportBox.h"

namespace norvale {
namespace {

namespace fs = std::filesystem;
using test::MakeCrw;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

const fs::path SampleD30 = fs::path(NORVALE_SAMPLES_DIR) / "eos-d30.crw";

// Handles queued messages and repaints until `done` holds, for at most five seconds; true when it
// held.
bool WaitFor(HWND dialog, const std::function<bool()>& done) {
  const DWORD start = GetTickCount();
  for (;;) {
    wingui::PumpPendingMessages(dialog);
    if (done()) return true;
    if (GetTickCount() - start > 5000) return false;
    Sleep(5);
  }
}

// Waits for the details of `form`, read off the window's thread, to fill it.
bool Loaded(const TDetailsForm& form) {
  return WaitFor(form.hwnd, [&form] { return form.Loaded(); });
}

std::string Text(const wingui::Label* label) {
  return label ? label->GetText() : "<none>";
}

// The main window with a hook into the pumps of a run.
class WorkingForm : public TMainForm {
 public:
  std::function<void()> onWork;
  void pumpEvents() override {
    if (onWork) onWork();
    TMainForm::pumpEvents();
  }
};

class Win32DetailsFormTest : public testing::Test {
 protected:
  void SetUp() override {
    form_ = std::make_unique<WorkingForm>();
    form_->MessageBox = [this](const std::string& text, const std::string&, UINT) {
      messages_.push_back(text);
    };
    // The window is shown every file of a run, each at its own pump, as the tests follow them.
    form_->Controller.Pacer.Interval = std::chrono::milliseconds(0);
    form_->Show();
    ASSERT_TRUE(WaitFor(form_->hwnd, [this] { return GetFocus() == form_->Button1.hwnd; }));
  }
  void TearDown() override {
    form_.reset();
    wingui::PumpPendingMessages(nullptr);
  }

  void Queue(const std::vector<fs::path>& paths) {
    std::vector<std::string> items;
    for (const auto& path : paths) items.push_back(Utf8FromPath(path));
    form_->Controller.SetItems(items);
  }

  // Posts a key to the control with the focus, as the keyboard would, and lets the loop handle it.
  void Press(UINT key) {
    PostMessageW(GetFocus(), WM_KEYDOWN, key, 0);
    wingui::PumpPendingMessages(form_->hwnd);
  }

  std::unique_ptr<WorkingForm> form_;
  std::vector<std::string> messages_;
};

// The sample with junk appended, as the card gave it: picture, camera, date, the end the cut takes
// and the check before (unsound) and after (sound), the same texts as the Linux window shows.
TEST_F(Win32DetailsFormTest, EnterOnTheListShowsWhatTheFileHolds) {
  TempDir dir;
  auto bytes = ReadFile(SampleD30);
  bytes.resize(bytes.size() + 100, 0x5A);
  WriteFile(dir / "IMG_0001.CRW", bytes);
  Queue({dir / "IMG_0001.CRW"});
  form_->LBMain.SetSelection(0);
  form_->LBMain.Focus();
  Press(VK_RETURN);

  const auto open = form_->DetailsForms();
  ASSERT_EQ(open.size(), 1u);
  const TDetailsForm& d = *open[0];
  ASSERT_TRUE(Loaded(d));
  EXPECT_EQ(d.GetText(), "IMG_0001.CRW");
  EXPECT_EQ(d.Summary.GetText(),
            "This file has 100 bytes of surplus data after its end: Decode writes a copy without "
            "it.");
  EXPECT_EQ(GetWindow(d.hwnd, GW_OWNER), form_->hwnd);
  const struct {
    const wingui::Label* value;
    const char* label;
    std::string text;
  } rows[] = {
      {d.Camera, "Camera:", "Canon EOS D30"}, {d.Taken, "Taken:", "2018-01-01 13:03:32"},
      {d.Size, "Size:", "3,591,214 bytes"},   {d.End, "End found:", "3,591,114 bytes"},
      {d.Surplus, "Surplus:", "100 bytes"},   {d.After, "After the cut:", "sound"},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(Text(row.value), row.text) << row.label;
    EXPECT_EQ(d.LabelOf(row.value), row.label);
  }
  EXPECT_EQ(d.LabelOf(d.Before), "Before the cut:");
  EXPECT_NE(Text(d.Before).find("past its end"), std::string::npos) << Text(d.Before);
  // The 1440 x 960 preview, decoded and scaled to fit the box with its proportions kept.
  ASSERT_NE(d.Picture.hwnd, nullptr);
  EXPECT_EQ(d.NoPicture.hwnd, nullptr);
  const SIZE picture = d.Picture.BitmapSize();
  EXPECT_EQ(picture.cx, DetailsPictureWidth);
  EXPECT_EQ(picture.cy, DetailsPictureWidth * 960 / 1440);
  const RECT shown = d.Picture.Bounds();
  EXPECT_EQ(shown.right - shown.left, picture.cx);
  // Every row's text fits its control: the problem line wraps instead of being cut.
  for (const wingui::Label* value : {d.Camera, d.Before, d.After}) {
    const RECT r = value->Bounds();
    EXPECT_GE(r.bottom - r.top, value->TextExtent().cy);
  }

  // Modeless: the main window still takes input; the Close button has the focus, and Escape
  // closes the details.
  EXPECT_TRUE(IsWindowEnabled(form_->hwnd));
  EXPECT_EQ(GetFocus(), d.CloseButton.hwnd);
  // Above the picture, the one drawn from the raw data is offered beside the camera's: Tab reaches
  // the choice, Alt+R shows the raw picture with its note, Alt+E the camera's again.
  ASSERT_NE(d.EmbeddedChoice.hwnd, nullptr);
  ASSERT_NE(d.RawChoice.hwnd, nullptr);
  EXPECT_EQ(d.EmbeddedChoice.GetText(), DetailsEmbeddedChoice);
  EXPECT_EQ(d.RawChoice.GetText(), DetailsRawChoice);
  EXPECT_LE(d.RawChoice.Bounds().bottom, shown.top);
  EXPECT_TRUE(d.EmbeddedChoice.Checked());
  EXPECT_EQ(d.PictureNote.hwnd, nullptr);
  Press(VK_TAB);
  EXPECT_EQ(GetFocus(), d.EmbeddedChoice.hwnd);
  const auto alt = [this, &d](wchar_t key, PictureKind kind) {
    PostMessageW(GetFocus(), WM_SYSCHAR, key, LPARAM{1} << 29);
    return WaitFor(form_->hwnd, [&] { return d.PictureShown() == kind; });
  };
  ASSERT_TRUE(alt(L'r', PictureKind::Raw));
  EXPECT_TRUE(d.RawChoice.Checked());
  EXPECT_FALSE(d.EmbeddedChoice.Checked());
  EXPECT_EQ(d.PictureNote.GetText(), DetailsRawPictureText);
  ASSERT_TRUE(alt(L'e', PictureKind::Embedded));
  EXPECT_TRUE(d.EmbeddedChoice.Checked());
  EXPECT_EQ(d.PictureNote.hwnd, nullptr);
  EXPECT_EQ(d.Picture.BitmapSize().cx, DetailsPictureWidth);
  PostMessageW(d.CloseButton.hwnd, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_TRUE(WaitFor(form_->hwnd, [this] { return form_->DetailsForms().empty(); }));

  // Enter on a button still presses it: Clear empties the list and opens nothing.
  form_->Button3.Focus();
  Press(VK_RETURN);
  EXPECT_EQ(form_->LBMain.Count(), 0);
  EXPECT_TRUE(form_->DetailsForms().empty());
}

// A double-click on an item opens a window too; a file without a picture says so, one that
// cannot be read shows why, and the Close button closes.
TEST_F(Win32DetailsFormTest, DoubleClickAFileWithoutAPictureAndOneThatIsMissing) {
  TempDir dir;
  auto crw = MakeCrw(700'000, 3);
  const std::size_t end = crw.size();
  crw.resize(end + 40, 0xEE);
  WriteFile(dir / "plain.CRW", crw);
  Queue({dir / "plain.CRW", dir / "missing.crw", fs::path("   ")});

  RECT item{};
  SendMessageW(form_->LBMain.hwnd, LB_GETITEMRECT, 0, reinterpret_cast<LPARAM>(&item));
  const LPARAM at = MAKELPARAM(item.left + 20, item.top + 3);
  for (UINT msg : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP})
    PostMessageW(form_->LBMain.hwnd, msg, msg == WM_LBUTTONUP ? 0 : MK_LBUTTON, at);
  WaitFor(form_->hwnd, [this] { return !form_->DetailsForms().empty(); });

  auto open = form_->DetailsForms();
  ASSERT_EQ(open.size(), 1u);
  const TDetailsForm& plain = *open[0];
  ASSERT_TRUE(Loaded(plain));
  EXPECT_EQ(plain.GetText(), "plain.CRW");
  EXPECT_EQ(plain.Picture.hwnd, nullptr);
  ASSERT_NE(plain.NoPicture.hwnd, nullptr);
  EXPECT_EQ(plain.NoPicture.GetText(), "No embedded picture");
  EXPECT_EQ(Text(plain.Camera), "unknown");
  EXPECT_EQ(Text(plain.Taken), "unknown");
  EXPECT_EQ(Text(plain.Surplus), "40 bytes");

  TDetailsForm* missing = form_->ShowDetails(1);
  ASSERT_NE(missing, nullptr);
  ASSERT_TRUE(Loaded(*missing));
  EXPECT_EQ(missing->Summary.hwnd, nullptr);
  EXPECT_EQ(missing->Camera, nullptr);
  EXPECT_EQ(missing->Picture.hwnd, nullptr);
  EXPECT_EQ(missing->LabelOf(missing->Before), "Error:");
  EXPECT_NE(Text(missing->Before).find("missing.crw"), std::string::npos) << Text(missing->Before);
  // No window for a blank item or none at all.
  EXPECT_EQ(form_->ShowDetails(2), nullptr);
  EXPECT_EQ(form_->ShowDetails(3), nullptr);
  EXPECT_EQ(form_->DetailsForms().size(), 2u);

  SendMessageW(missing->CloseButton.hwnd, BM_CLICK, 0, 0);
  WaitFor(form_->hwnd, [this] { return form_->DetailsForms().size() == 1; });
  open = form_->DetailsForms();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0]->GetText(), "plain.CRW");
}

// The window is up, saying it reads, while a slow file is still being read; the details fill it
// once they arrive, and a window closed before then is left alone.
TEST_F(Win32DetailsFormTest, OpensAtOnceAndFillsInOnceTheFileIsRead) {
  Queue({SampleD30});
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  const TDetailsForm::DetailsReader usual = TDetailsForm::Reader;
  TDetailsForm::Reader = [usual, released](const std::string& path,
                                           std::optional<std::uint64_t> size) {
    released.wait();
    return usual(path, size);
  };
  TDetailsForm* closed = form_->ShowDetails(0);
  TDetailsForm* d = form_->ShowDetails(0);
  TDetailsForm::Reader = usual;
  ASSERT_TRUE(d && closed);
  EXPECT_TRUE(IsWindowVisible(d->hwnd));
  EXPECT_FALSE(d->Loaded());
  EXPECT_EQ(d->Reading.GetText(), DetailsReadingText);
  EXPECT_EQ(d->Camera, nullptr);
  SendMessageW(closed->CloseButton.hwnd, BM_CLICK, 0, 0);
  ASSERT_TRUE(WaitFor(form_->hwnd, [&] { return closed->hwnd == nullptr; }));

  release.set_value();
  ASSERT_TRUE(Loaded(*d));
  EXPECT_EQ(d->Reading.hwnd, nullptr);
  EXPECT_EQ(Text(d->Camera), "Canon EOS D30");
  EXPECT_EQ(d->Summary.GetText(), "This file is whole: there is nothing to trim.");
  EXPECT_NE(d->Picture.hwnd, nullptr);
}

// Enter on the list during a run opens the file in progress; the run goes on to its end around
// the open window.
TEST_F(Win32DetailsFormTest, OpensDuringARunWithoutHoldingItUp) {
  TempDir dir;
  std::vector<fs::path> paths;
  std::vector<std::vector<std::uint8_t>> inputs;
  for (int i = 0; i < 3; ++i) {
    inputs.push_back(MakeCrw(3'000'000, 2, ByteOrder::Little, static_cast<std::uint32_t>(i + 1)));
    auto bytes = inputs.back();
    bytes.resize(bytes.size() + 1000, 0xFF);
    paths.push_back(dir / ("F" + std::to_string(i) + ".CRW"));
    WriteFile(paths.back(), bytes);
  }
  Queue(paths);
  bool sent = false;
  std::vector<bool> openWhileRunning;
  form_->onWork = [&] {
    if (!form_->DetailsForms().empty()) openWhileRunning.push_back(form_->Controller.IsRunning());
    if (sent || form_->LBMain.Selection() != 1) return;
    sent = true;
    form_->LBMain.Focus();
    PostMessageW(form_->LBMain.hwnd, WM_KEYDOWN, VK_RETURN, 0);
  };
  SendMessageW(form_->Button1.hwnd, BM_CLICK, 0, 0);
  form_->onWork = nullptr;

  const auto open = form_->DetailsForms();
  ASSERT_EQ(open.size(), 1u);
  EXPECT_EQ(open[0]->GetText(), "F1.CRW");
  ASSERT_FALSE(openWhileRunning.empty());
  EXPECT_TRUE(openWhileRunning.front());
  for (std::size_t i = 0; i < inputs.size(); ++i)
    EXPECT_EQ(ReadFile(dir / "PostProcessed" / paths[i].filename()), inputs[i]) << i;
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0].rfind("Post-Process Completed.", 0), 0u) << messages_[0];
}

// What the report box's test timer saw while the box was up.
struct BoxSeen {
  HWND box = nullptr;
  std::string title, text;
  bool readOnlyScrolling = false, selectable = false, focusOnOk = false, ownerDisabled = false;
  int lines = 0, visibleLines = 0;
  RECT frame{};
  HWND owner = nullptr;
};
BoxSeen seen;

void CALLBACK LookAtTheBox(HWND, UINT, UINT_PTR timer, DWORD) {
  HWND box = FindWindowW(L"TReportBox", nullptr);
  if (!box || !IsWindowVisible(box)) return;
  KillTimer(nullptr, timer);
  seen.box = box;
  auto* object = static_cast<TReportBox*>(wingui::Wnd::FromHandle(box));
  seen.title = object->GetText();
  seen.text = object->Text.GetText();
  seen.readOnlyScrolling = object->Text.HasStyle(ES_MULTILINE | ES_READONLY | WS_VSCROLL);
  SendMessageW(object->Text.hwnd, EM_SETSEL, 0, -1);
  DWORD from = 0, to = 0;
  SendMessageW(object->Text.hwnd, EM_GETSEL, reinterpret_cast<WPARAM>(&from),
               reinterpret_cast<LPARAM>(&to));
  seen.selectable = IsWindowEnabled(object->Text.hwnd) && to > from;
  seen.focusOnOk = GetFocus() == object->OKButton.hwnd;
  seen.ownerDisabled = !IsWindowEnabled(seen.owner);
  seen.lines = static_cast<int>(SendMessageW(object->Text.hwnd, EM_GETLINECOUNT, 0, 0));
  // The vertical scroll bar's page: the lines the field shows at once.
  SCROLLINFO scroll{};
  scroll.cbSize = sizeof scroll;
  scroll.fMask = SIF_ALL;
  GetScrollInfo(object->Text.hwnd, SB_VERT, &scroll);
  seen.visibleLines = static_cast<int>(scroll.nPage);
  GetWindowRect(box, &seen.frame);
  // Enter, to whatever has the focus.
  PostMessageW(GetFocus(), WM_KEYDOWN, VK_RETURN, 0);
}

// Hundreds of failures: the report is too long for a message box, so it comes in a box that fits
// the work area and scrolls, with OK focused and Enter closing it; a closing text that fits stays
// a message box.
TEST_F(Win32DetailsFormTest, ALongReportScrollsInABoxOnTheWorkArea) {
  // The report of a run of 400 files that were gone from the card, as the window gets it.
  RunReport run;
  run.total = run.processed = 400;
  run.lastFolder = "C:\\card\\PostProcessed\\";
  for (int i = 0; i < 400; ++i)
    run.notWritten.push_back({"C:\\card\\DCIM\\100CANON\\lost_" + std::to_string(i) + ".CRW",
                              "The system cannot find the file specified."});
  const std::string report = ReportText(run);
  EXPECT_FALSE(FitsMessageBox(report));
  EXPECT_TRUE(FitsMessageBox(ClosingText(run)));

  seen = BoxSeen{};
  seen.owner = form_->hwnd;
  SetTimer(nullptr, 0, 50, LookAtTheBox);
  ShowMessageBox(report, AppTitle, MB_ICONWARNING);

  ASSERT_NE(seen.box, nullptr) << "no report box";
  EXPECT_FALSE(IsWindow(seen.box)) << "Enter did not close it";
  EXPECT_EQ(seen.title, "Vardex Decoder For Pelloran Pro");
  std::string text = seen.text;
  std::erase(text, '\r');
  EXPECT_EQ(text, report);
  EXPECT_TRUE(seen.readOnlyScrolling);
  EXPECT_TRUE(seen.selectable);
  EXPECT_TRUE(seen.focusOnOk);
  EXPECT_TRUE(seen.ownerDisabled);
  EXPECT_TRUE(IsWindowEnabled(form_->hwnd));
  EXPECT_GT(seen.lines, 400);
  EXPECT_LT(seen.visibleLines, seen.lines);
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  EXPECT_GE(seen.frame.left, work.left);
  EXPECT_GE(seen.frame.top, work.top);
  EXPECT_LE(seen.frame.right, work.right);
  EXPECT_LE(seen.frame.bottom, work.bottom);
}

// A file cut short offers a rebuild: the open dialog asks for one CRW, a reference that is not
// sound is refused in a box, and a sound one writes the copy into PostProcessed and adds what it
// kept and took below the file's rows. A file whose cut is sound has no such button.
TEST_F(Win32DetailsFormTest, RebuildWithAReferenceFromTheDetails) {
  TempDir dir;
  auto bytes = ReadFile(fs::path(NORVALE_SAMPLES_DIR) / "powershot-s40-a.crw");
  bytes.resize(1'500'000);
  WriteFile(dir / "short.CRW", bytes);
  Queue({dir / "short.CRW", SampleD30});
  const TDetailsForm& sound = *form_->ShowDetails(1);
  ASSERT_TRUE(Loaded(sound));
  EXPECT_EQ(sound.RebuildButton.hwnd, nullptr);
  TDetailsForm& d = *form_->ShowDetails(0);
  ASSERT_TRUE(Loaded(d));
  ASSERT_NE(d.RebuildButton.hwnd, nullptr);
  EXPECT_EQ(d.RebuildButton.GetText(), RebuildCaption);

  std::vector<OpenDialogState> asked;
  std::vector<std::string> answers = {
      Utf8FromPath(dir / "short.CRW"),
      Utf8FromPath(fs::path(NORVALE_SAMPLES_DIR) / "powershot-s40-b.crw")};
  d.DOpen = [&](HWND, OpenDialogState& state) {
    asked.push_back(state);
    state.paths = {answers.at(asked.size() - 1)};
    return true;
  };
  std::vector<std::string> boxes;
  d.MessageBox = [&](const std::string& text, const std::string&, UINT) { boxes.push_back(text); };
  // The rebuild runs off the window's thread, its button disabled until the outcome arrives.
  const auto rebuild = [&d] {
    SendMessageW(d.RebuildButton.hwnd, BM_CLICK, 0, 0);
    EXPECT_FALSE(IsWindowEnabled(d.RebuildButton.hwnd));
    EXPECT_TRUE(WaitFor(d.hwnd, [&d] { return !d.Rebuilding(); }));
    EXPECT_TRUE(IsWindowEnabled(d.RebuildButton.hwnd));
  };
  rebuild();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].find("not a sound CRW"), std::string::npos) << boxes[0];
  EXPECT_TRUE(d.Rebuilt.empty());
  EXPECT_EQ(d.Picture.hwnd, nullptr);

  const RECT before = d.CloseButton.Bounds();
  rebuild();
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_FALSE(asked[1].multiple);
  EXPECT_EQ(asked[1].filter, CrwFilter);
  EXPECT_EQ(boxes.size(), 1u);
  std::vector<DetailsRow> shown;
  for (const auto& [caption, value] : d.Rebuilt)
    shown.push_back({caption->GetText(), value->GetText()});
  EXPECT_EQ(shown, (std::vector<DetailsRow>{
                       {RebuiltCopyLabel, Utf8FromPath(dir / "PostProcessed" / "short.CRW")},
                       {RebuiltCameraLabel, "Canon PowerShot S40"},
                       {RawKeptLabel, "1,498,784 bytes"},
                       {PreviewsKeptLabel, "none"},
                       {FromReferenceLabel, "properties"},
                       {DetailsRowsLabel,
                        "The top 941 of 1,728 rows came back; the rest of the picture is lost"}}));
  EXPECT_TRUE(fs::exists(dir / "PostProcessed" / "short.CRW"));
  // The copy's picture, drawn from its raw data with the lost rows marked, takes the empty place.
  ASSERT_NE(d.Picture.hwnd, nullptr);
  EXPECT_EQ(d.NoPicture.hwnd, nullptr);
  EXPECT_GT(d.Picture.BitmapSize().cx, 0);
  EXPECT_EQ(d.PictureNote.GetText(), DetailsRawBandText);
  // The window grew to hold them: the buttons moved down below the new rows.
  EXPECT_GT(d.CloseButton.Bounds().top, before.top);
  EXPECT_GE(d.CloseButton.Bounds().top, d.Rebuilt.back().second->Bounds().bottom);
  // The list's row shows the rebuild too.
  EXPECT_EQ(form_->LBMain.ItemData(0), static_cast<LPARAM>(ItemMark::Rebuilt));
  EXPECT_TRUE(form_->Controller.ItemSpoken(0).ends_with(", rebuilt from a reference"));
}

LONG FontHeight(HWND control) {
  LOGFONTW font{};
  GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), sizeof font, &font);
  return font.lfHeight;
}

SIZE ClientSize(HWND window) {
  RECT client{};
  GetClientRect(window, &client);
  return SIZE{client.right, client.bottom};
}

// Moved to a monitor at 144 dpi, the details window and the report box grow by half, as the main
// window does: fonts, buttons, the picture, and the window around them.
TEST_F(Win32DetailsFormTest, DetailsAndReportBoxFollowADpiChange) {
  Queue({SampleD30});
  TDetailsForm& d = *form_->ShowDetails(0);
  ASSERT_TRUE(Loaded(d));
  const SIZE before = ClientSize(d.hwnd);
  RECT suggested{40, 30, 40 + 900, 30 + 700};
  SendMessageW(d.hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  EXPECT_EQ(FontHeight(d.CloseButton.hwnd), -16);  // 8 points at 144 dpi
  EXPECT_EQ(FontHeight(d.Camera->hwnd), -16);
  EXPECT_EQ(d.Picture.BitmapSize().cx, wingui::Scale(DetailsPictureWidth, 144));
  const RECT close = d.CloseButton.Bounds();
  EXPECT_EQ(close.right - close.left, wingui::Scale(75, 144));
  const SIZE after = ClientSize(d.hwnd);
  EXPECT_GT(after.cx, before.cx * 14 / 10);
  EXPECT_GT(after.cy, before.cy * 14 / 10);
  RECT frame{};
  GetWindowRect(d.hwnd, &frame);
  EXPECT_EQ(frame.left, 40);

  TReportBox box("2 files not written.", "Title", {"C:\\a\\PostProcessed\\"});
  const LONG font = FontHeight(box.OKButton.hwnd);
  const RECT ok = box.OKButton.Bounds();
  ASSERT_EQ(ok.right - ok.left, 75);
  SendMessageW(box.hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
  const RECT grown = box.OKButton.Bounds();
  EXPECT_EQ(grown.right - grown.left, wingui::Scale(75, 144));
  EXPECT_EQ(grown.bottom - grown.top, wingui::Scale(23, 144));
  EXPECT_GE(std::abs(FontHeight(box.Text.hwnd)) * 10, std::abs(font) * 14);
  EXPECT_EQ(FontHeight(box.Folders.hwnd), FontHeight(box.Text.hwnd));
  // Still whole on the work area.
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  GetWindowRect(box.hwnd, &frame);
  EXPECT_GE(frame.left, work.left);
  EXPECT_LE(frame.right, work.right);
}

}  // namespace
}  // namespace norvale
