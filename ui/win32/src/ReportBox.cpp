#include "ui/win32/ReportBox.h"

#include <shellapi.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "ui/FormLayout.h"

namespace norvale {
namespace {

constexpr DWORD BoxStyle = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD BoxExStyle = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
constexpr wchar_t BoxClass[] = L"TReportBox";
// At 96 dpi: the margin round the text and the button, and the OK button.
constexpr int Margin = 11;
constexpr int ButtonWidth = 75;
constexpr int ButtonHeight = 23;
// A message box takes at most about this share of the screen's width for its text, and its
// caption, button and margins about this much height beside the text.
constexpr int MessageWidthPercent = 60;
constexpr int MessageChrome = 130;

RECT PrimaryWorkArea() {
  RECT work{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  return work;
}

// The size of `text` in `font`: lines broken at `width` when it is given, otherwise only at the
// text's own line ends.
SIZE TextSize(HFONT font, const std::wstring& text, int width) {
  RECT rect{0, 0, width > 0 ? width : 0, 0};
  const wingui::ScopedGetDC dc(nullptr);
  const wingui::ScopedSelectObject selected(dc, font);
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect,
            DT_CALCRECT | DT_NOPREFIX | DT_EXPANDTABS | (width > 0 ? DT_WORDBREAK : 0));
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

struct DisabledWindows {
  HWND box;
  std::vector<HWND> windows;
};

// Disables each enabled, visible window of the thread but the box, and notes it.
BOOL CALLBACK DisableOthers(HWND window, LPARAM data) {
  auto* disabled = reinterpret_cast<DisabledWindows*>(data);
  if (window != disabled->box && IsWindowVisible(window) && IsWindowEnabled(window)) {
    EnableWindow(window, FALSE);
    disabled->windows.push_back(window);
  }
  return TRUE;
}

// Global memory handed to the clipboard, freed unless the clipboard took it.
class ClipboardMemory {
 public:
  explicit ClipboardMemory(SIZE_T bytes) : memory_(GlobalAlloc(GMEM_MOVEABLE, bytes)) {}
  ~ClipboardMemory() {
    if (memory_) GlobalFree(memory_);
  }
  ClipboardMemory(const ClipboardMemory&) = delete;
  ClipboardMemory& operator=(const ClipboardMemory&) = delete;
  HGLOBAL get() const { return memory_; }
  void release() { memory_ = nullptr; }

 private:
  HGLOBAL memory_;
};

void CopyToClipboard(HWND owner, const std::string& text) {
  std::wstring wide;
  for (const wchar_t c : wingui::Widen(text)) {
    if (c == L'\n') wide += L'\r';
    wide += c;
  }
  ClipboardMemory memory((wide.size() + 1) * sizeof(wchar_t));
  if (!memory.get() || !OpenClipboard(owner)) return;
  if (void* bytes = GlobalLock(memory.get())) {
    std::memcpy(bytes, wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(memory.get());
    EmptyClipboard();
    if (SetClipboardData(CF_UNICODETEXT, memory.get())) memory.release();
  }
  CloseClipboard();
}

}  // namespace

bool OpenFolderInShell(const std::string& folder) {
  // The folder is the file to open, never part of a command line.
  const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(
      nullptr, L"open", wingui::Widen(folder).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  return result > 32;
}

void ShowReportBox(const std::string& text, const std::string& title,
                   const std::vector<std::string>& folders) {
  MessageBeep(MB_ICONWARNING);
  TReportBox box(text, title, folders);
  box.ShowModal();
}

bool FitsMessageBox(const std::string& text) {
  const UINT dpi = wingui::DpiForPoint(POINT{0, 0});
  const RECT work = PrimaryWorkArea();
  const wingui::ScopedFont font(wingui::CreateMessageFont(dpi));
  const SIZE size = TextSize(font.get(), wingui::Widen(text),
                             MulDiv(work.right - work.left, MessageWidthPercent, 100));
  return size.cy + wingui::Scale(MessageChrome, dpi) <= work.bottom - work.top;
}

TReportBox::TReportBox(const std::string& text, const std::string& title,
                       const std::vector<std::string>& folders)
    : Report(text) {
  const RECT work = PrimaryWorkArea();
  const UINT dpi = wingui::DpiForPoint(POINT{work.left, work.top});
  CreateCustom(BoxClass, GetSysColorBrush(COLOR_BTNFACE), nullptr, BoxStyle, BoxExStyle, nullptr, 0,
               0, 100, 100, wingui::Widen(title).c_str());
  if (!hwnd) return;
  font_.reset(wingui::CreateMessageFont(dpi));
  Text.Create(hwnd, text);
  Text.SetFont(font_.get());
  if (!folders.empty()) {
    Report += std::string("\n") + OutputFoldersHeading;
    Folders.Create(hwnd, false);
    Folders.SetFont(font_.get());
    for (const std::string& folder : folders) {
      Folders.Add(folder);
      Report += "\n" + folder;
    }
    Folders.SetSelection(0);
    OpenButton.Create(hwnd, OpenFolderCaption);
    OpenButton.SetFont(font_.get());
    OpenButton.onClick = [this] {
      if (Folders.Selection() >= 0) OpenFolder(Folders.Item(Folders.Selection()));
    };
    Folders.onDoubleClick = OpenButton.onClick;
  }
  CopyButton.Create(hwnd, "Copy");
  CopyButton.SetFont(font_.get());
  CopyButton.onClick = [this] { CopyToClipboard(hwnd, Report); };
  OKButton.Create(hwnd, "OK");
  OKButton.SetFont(font_.get());
  OKButton.onClick = [this] { done_ = true; };

  Layout(dpi, work);
}

void TReportBox::Layout(UINT dpi, const RECT& work) {
  const auto px = [dpi](int designed) { return wingui::Scale(designed, dpi); };
  // As wide as the longest line (within the work area), as high as the text or the work area.
  const RECT none = wingui::WindowRectForClient(RECT{0, 0, 0, 0}, BoxStyle, BoxExStyle, dpi);
  const int frameWidth = none.right - none.left;
  const int frameHeight = none.bottom - none.top;
  const int workWidth = work.right - work.left;
  const int workHeight = work.bottom - work.top;
  // Room for the field's border, its inner margins and its scroll bar.
  const int fieldExtra = 2 * GetSystemMetrics(SM_CXEDGE) + px(8) + GetSystemMetrics(SM_CXVSCROLL);
  const int maxFieldWidth = workWidth - frameWidth - 2 * px(Margin);
  const std::wstring wide = wingui::Widen(Text.GetText());
  // Wide enough for the longest folder too.
  const int fieldWidth = std::clamp<int>(
      TextSize(font_.get(), wingui::Widen(Report), 0).cx + fieldExtra, px(300), maxFieldWidth);
  // Up to four folders show without scrolling.
  const int listHeight =
      !Folders.hwnd ? 0
                    : std::min(Folders.Count(), 4) *
                              static_cast<int>(SendMessageW(Folders.hwnd, LB_GETITEMHEIGHT, 0, 0)) +
                          2 * GetSystemMetrics(SM_CYEDGE) + px(Margin);
  const int maxFieldHeight =
      workHeight - frameHeight - 3 * px(Margin) - px(ButtonHeight) - listHeight;
  const int fieldHeight = std::min<int>(TextSize(font_.get(), wide, fieldWidth - fieldExtra).cy +
                                            2 * GetSystemMetrics(SM_CYEDGE) + px(4),
                                        maxFieldHeight);

  Text.SetBounds(px(Margin), px(Margin), fieldWidth, fieldHeight);
  if (Folders.hwnd)
    Folders.SetBounds(px(Margin), px(Margin) + fieldHeight + px(Margin), fieldWidth,
                      listHeight - px(Margin));
  const int clientWidth = fieldWidth + 2 * px(Margin);
  const int buttonTop = px(Margin) + fieldHeight + listHeight + px(Margin);
  OKButton.SetBounds(clientWidth - px(Margin) - px(ButtonWidth), buttonTop, px(ButtonWidth),
                     px(ButtonHeight));
  CopyButton.SetBounds(clientWidth - 2 * (px(Margin) + px(ButtonWidth)), buttonTop, px(ButtonWidth),
                       px(ButtonHeight));
  if (OpenButton.hwnd)
    OpenButton.SetBounds(px(Margin), buttonTop, px(ButtonWidth), px(ButtonHeight));
  const int width = clientWidth + frameWidth;
  const int height = buttonTop + px(ButtonHeight) + px(Margin) + frameHeight;
  // Centred on the work area, as the message boxes are.
  SetWindowPos(hwnd, nullptr, work.left + (workWidth - width) / 2,
               work.top + (workHeight - height) / 2, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

void TReportBox::Rescale(UINT dpi, const RECT& suggested) {
  wingui::ScopedFont font(wingui::CreateMessageFont(dpi));
  for (wingui::Wnd* control :
       {static_cast<wingui::Wnd*>(&Text), static_cast<wingui::Wnd*>(&Folders),
        static_cast<wingui::Wnd*>(&OpenButton), static_cast<wingui::Wnd*>(&CopyButton),
        static_cast<wingui::Wnd*>(&OKButton)})
    if (control->hwnd) control->SetFont(font.get());
  font_ = std::move(font);
  // Centred again on the work area of the monitor the box is moving to.
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  GetMonitorInfoW(MonitorFromRect(&suggested, MONITOR_DEFAULTTONEAREST), &monitor);
  Layout(dpi, monitor.rcWork);
  InvalidateRect(hwnd, nullptr, TRUE);
}

TReportBox::~TReportBox() {
  if (hwnd) DestroyWindow(hwnd);
}

void TReportBox::ShowModal() {
  if (!hwnd) return;
  DisabledWindows disabled{hwnd, {}};
  EnumThreadWindows(GetCurrentThreadId(), DisableOthers, reinterpret_cast<LPARAM>(&disabled));
  ShowWindow(hwnd, SW_SHOW);
  SetForegroundWindow(hwnd);
  OKButton.Focus();

  MSG msg{};
  bool quit = false;
  while (!done_ && hwnd) {
    if (GetMessageW(&msg, nullptr, 0, 0) <= 0) {
      quit = true;
      break;
    }
    if (IsDialogMessageW(hwnd, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // Enabled again before the box goes, so that the activation returns to the window behind it.
  for (HWND window : disabled.windows)
    if (IsWindow(window)) EnableWindow(window, TRUE);
  if (hwnd) DestroyWindow(hwnd);
  // The program's loop ends the program once it sees the quit request.
  if (quit) PostQuitMessage(static_cast<int>(msg.wParam));
}

LRESULT TReportBox::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_COMMAND:
      // Enter on the field, and Escape, as dialog navigation sends them.
      if ((LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL) && lp == 0) {
        done_ = true;
        return 0;
      }
      break;
    case WM_CLOSE:
      done_ = true;
      return 0;
    case WM_DPICHANGED:
      Rescale(HIWORD(wp), *reinterpret_cast<const RECT*>(lp));
      return 0;
    default:
      break;
  }
  return Wnd::WndProc(msg, wp, lp);
}

void ShowMessageBox(const std::string& text, const std::string& title, UINT icon) {
  // A message box cannot scroll: a report of hundreds of failures would run off the screen.
  if (!FitsMessageBox(text)) {
    if (icon != 0) MessageBeep(icon);
    TReportBox box(text, title);
    box.ShowModal();
    return;
  }
  // No owner: the box is centred on the screen; task-modal keeps the window from taking input.
  MessageBoxW(nullptr, wingui::Widen(text).c_str(), wingui::Widen(title).c_str(),
              MB_OK | MB_TASKMODAL | icon);
}

bool AskYesNo(const std::string& text, const std::string& title) {
  // No is the default, as in the Linux window: an Enter meant for the list stops nothing.
  return MessageBoxW(nullptr, wingui::Widen(text).c_str(), wingui::Widen(title).c_str(),
                     MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_TASKMODAL) == IDYES;
}

}  // namespace norvale
