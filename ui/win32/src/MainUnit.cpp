#include "ui/win32/MainUnit.h"

#include <commctrl.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "NorvaleResources.h"
#include "batch/FolderWalk.h"

namespace norvale {
namespace {

constexpr DWORD FormStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD FormExStyle = WS_EX_CONTROLPARENT;
constexpr wchar_t FormClass[] = L"TMainForm";

// The window's outer rectangle at `dpi`: its corner at the designed position, its client area at
// the designed size.
RECT FormWindowRect(UINT dpi) {
  const RECT client{0, 0, wingui::Scale(MainFormRect.width, dpi),
                    wingui::Scale(MainFormRect.height, dpi)};
  RECT frame = wingui::WindowRectForClient(client, FormStyle, FormExStyle, dpi);
  const int left = wingui::Scale(MainFormRect.left, dpi);
  const int top = wingui::Scale(MainFormRect.top, dpi);
  return RECT{left, top, left + frame.right - frame.left, top + frame.bottom - frame.top};
}

// Corrects the frame so that the client area has exactly the designed size at `dpi`, wherever the
// frame metrics the system reports for a DPI differ from the frame it draws.
void FitClientArea(HWND hwnd, UINT dpi) {
  RECT client{}, frame{};
  GetClientRect(hwnd, &client);
  GetWindowRect(hwnd, &frame);
  const int dx = wingui::Scale(MainFormRect.width, dpi) - (client.right - client.left);
  const int dy = wingui::Scale(MainFormRect.height, dpi) - (client.bottom - client.top);
  if (dx == 0 && dy == 0) return;
  SetWindowPos(hwnd, nullptr, 0, 0, frame.right - frame.left + dx, frame.bottom - frame.top + dy,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Place(wingui::Wnd& control, const FormRect& rect, UINT dpi) {
  control.SetBounds(wingui::Scale(rect.left, dpi), wingui::Scale(rect.top, dpi),
                    wingui::Scale(rect.width, dpi), wingui::Scale(rect.height, dpi));
}

}  // namespace

void ShowMessageBox(const std::string& text, const std::string& title, UINT icon) {
  // No owner: the box is centred on the screen; task-modal keeps the window from taking input.
  MessageBoxW(nullptr, wingui::Widen(text).c_str(), wingui::Widen(title).c_str(),
              MB_OK | MB_TASKMODAL | icon);
}

TMainForm::TMainForm() {
  static const bool controlsReady = [] {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_STANDARD_CLASSES | ICC_BAR_CLASSES};
    return InitCommonControlsEx(&icc) != FALSE;
  }();
  (void)controlsReady;

  dpi_ = wingui::DpiForPoint(POINT{MainFormRect.left, MainFormRect.top});
  const RECT rect = FormWindowRect(dpi_);
  HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_NORVALE));
  CreateCustom(FormClass, GetSysColorBrush(COLOR_BTNFACE), icon, FormStyle, FormExStyle, nullptr,
               rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
               wingui::Widen(FormCaption).c_str());
  if (!hwnd) throw std::runtime_error("cannot create the main window");
  CreateComponents();
  FormCreate();
}

TMainForm::~TMainForm() {
  // Destroyed while this object is whole, so the last messages still reach its handlers.
  if (hwnd) DestroyWindow(hwnd);
  DeleteFonts();
}

void TMainForm::DeleteFonts() {
  if (formFont_) DeleteObject(formFont_);
  if (statusFont_) DeleteObject(statusFont_);
  formFont_ = statusFont_ = nullptr;
}

void TMainForm::CreateComponents() {
  // Created in tab order (Decode, list, Select, Clear); the banner and status bar take no focus.
  Button1.Create(hwnd, DecodeCaption);
  LBMain.Create(hwnd);
  Button2.Create(hwnd, SelectCaption);
  Button3.Create(hwnd, ClearCaption);
  SBar.Create(hwnd);
  Panel1.Create(hwnd, RGB(255, 255, 255));
  Image1.Create(Panel1.hwnd);
  L1.Create(Panel1.hwnd, "");
  Label2.Create(Panel1.hwnd, Label2Notice);

  Button2.onClick = [this] { Button2Click(); };
  Button3.onClick = [this] { Button3Click(); };
  Button1.onClick = [this] { Button1Click(); };
  LBMain.SetDropHandler([this](const std::vector<std::string>& paths) { LBMainDropFiles(paths); });
  LBMain.onKeyDown = [this](WPARAM key) { return LBMainKeyDown(key); };

  const UINT actual = wingui::DpiForWindow(hwnd);
  if (actual != dpi_) {
    // The monitor the window landed on differs from the one its position was computed for.
    const RECT rect = FormWindowRect(actual);
    SetWindowPos(hwnd, nullptr, rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
  }
  FitClientArea(hwnd, actual);
  Layout(actual);
  lastFocus_ = Button1.hwnd;
}

void TMainForm::Layout(UINT dpi) {
  dpi_ = dpi;
  DeleteFonts();
  // Tahoma 8 pt: the height in pixels, as a negative character height, at this DPI.
  const std::wstring face = wingui::Widen(FormFontFace);
  formFont_ =
      CreateFontW(-MulDiv(FormFontPoints, static_cast<int>(dpi), 72), 0, 0, 0, FW_NORMAL, FALSE,
                  FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                  DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face.c_str());
  statusFont_ = wingui::CreateStatusFont(dpi);

  for (wingui::Wnd* control :
       {static_cast<wingui::Wnd*>(&Button1), static_cast<wingui::Wnd*>(&LBMain),
        static_cast<wingui::Wnd*>(&Button2), static_cast<wingui::Wnd*>(&Button3),
        static_cast<wingui::Wnd*>(&L1), static_cast<wingui::Wnd*>(&Label2)})
    control->SetFont(formFont_);
  SBar.SetFont(statusFont_);

  Place(Panel1, Panel1Rect, dpi);
  Place(Image1, Image1Rect, dpi);
  Image1.SetIcon(IDI_NORVALE, wingui::Scale(Image1Rect.width, dpi));
  Place(Image1, Image1Rect, dpi);
  Place(Label2, Label2Rect, dpi);
  Place(LBMain, LBMainRect, dpi);
  LBMain.SetItemHeight(wingui::Scale(LBMainItemHeight, dpi));
  Place(Button2, Button2Rect, dpi);
  Place(Button3, Button3Rect, dpi);
  Place(Button1, Button1Rect, dpi);
  Place(SBar, SBarRect, dpi);
  int widths[std::size(SBarPanelWidths)];
  for (std::size_t i = 0; i < std::size(SBarPanelWidths); ++i)
    widths[i] = SBarPanelWidths[i] < 0 ? -1 : wingui::Scale(SBarPanelWidths[i], dpi);
  SBar.SetPanelWidths(widths, static_cast<int>(std::size(widths)));

  // L1 keeps its corner and takes the width of its caption.
  const SIZE text = L1.TextExtent();
  L1.SetBounds(wingui::Scale(L1Rect.left, dpi), wingui::Scale(L1Rect.top, dpi), text.cx,
               std::max<int>(text.cy, wingui::Scale(L1Rect.height, dpi)));
}

void TMainForm::Show(int command) {
  ShowWindow(hwnd, command);
  UpdateWindow(hwnd);
  Button1.Focus();
}

void TMainForm::FormCreate() {
  L1.SetText(L1Caption());
  // The label sizes itself to its caption.
  Layout(dpi_);
  SBar.SetPanelText(StatusPanelIndex, ContactLine());
  SBar.SetPanelText(WebPanelIndex, WebLine());
}

void TMainForm::Button2Click() {
  OpenDialogState state;
  state.filter = CrwFilter;
  state.filterIndex = lastFilterIndex_;
  state.fileName = lastFileName_;
  if (!DOpen(hwnd, state)) return;
  lastFilterIndex_ = state.filterIndex;
  lastFileName_ = state.paths.empty()
                      ? std::string()
                      : state.paths[0].substr(state.paths[0].find_last_of("\\/:") + 1);
  // One redraw for the whole list, not one per item.
  SendMessageW(LBMain.hwnd, WM_SETREDRAW, FALSE, 0);
  LBMain.Clear();
  for (const std::string& path : state.paths) LBMain.Add(path);
  SendMessageW(LBMain.hwnd, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(LBMain.hwnd, nullptr, TRUE);
}

void TMainForm::Button3Click() {
  LBMain.Clear();
}

bool TMainForm::LBMainDropFiles(const std::vector<std::string>& paths) {
  std::string problems;
  const auto queue = ExpandPaths(paths, [&problems](const WalkProblem& problem) {
    if (!problems.empty()) problems += "; ";
    problems += problem.path + ": " + problem.message;
  });
  for (const QueuedFile& file : queue) LBMain.Add(file.path);
  if (!problems.empty()) setStatusText(problems);
  return !queue.empty();
}

bool TMainForm::LBMainKeyDown(WPARAM key) {
  const bool modifiers =
      GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0;
  if (key != VK_DELETE || modifiers) return false;
  if (IsRunning()) return true;
  const int selected = LBMain.Selection();
  if (selected < 0) return true;
  LBMain.Delete(selected);
  // The next item is selected, so Delete pressed again goes on down the list.
  if (LBMain.Count() > 0) LBMain.SetSelection(std::min(selected, LBMain.Count() - 1));
  return true;
}

bool TMainForm::PreTranslateMessage(MSG& msg) {
  if (msg.message != WM_KEYDOWN || msg.wParam != 'O') return false;
  if (GetKeyState(VK_CONTROL) >= 0 || GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_MENU) < 0)
    return false;
  Button2Click();
  return true;
}

void TMainForm::Button1Click() {
  ++runDepth_;
  try {
    RunBatch(*this);
  } catch (const std::exception& error) {
    // An error outside the per-file work ends the run, as the application's error box.
    if (!closeRequested_) MessageBox(error.what(), wingui::ApplicationTitle(), MB_ICONERROR);
  }
  --runDepth_;
  if (closeRequested_ && runDepth_ == 0 && hwnd) DestroyWindow(hwnd);
}

void TMainForm::FormClose() {
  if (runDepth_ == 0) {
    DestroyWindow(hwnd);
    return;
  }
  // A run is going on: it stops after the file in progress and Button1Click closes the window.
  closeRequested_ = true;
}

LRESULT TMainForm::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CLOSE:
      FormClose();
      return 0;
    case WM_DESTROY:
      if (QuitOnDestroy) PostQuitMessage(0);
      return 0;
    case WM_ACTIVATE:
      // Like a dialog: the control that had the focus gets it back when the window is activated.
      if (LOWORD(wp) == WA_INACTIVE) {
        HWND focus = GetFocus();
        if (focus && IsChild(hwnd, focus)) lastFocus_ = focus;
      } else if (lastFocus_ && IsWindow(lastFocus_)) {
        SetFocus(lastFocus_);
        return 0;
      }
      break;
    case WM_SETFOCUS:
      if (lastFocus_ && IsWindow(lastFocus_)) SetFocus(lastFocus_);
      return 0;
    case WM_DPICHANGED: {
      // Keep the corner the system suggests; the size follows from the client area at the new DPI.
      const auto* suggested = reinterpret_cast<const RECT*>(lp);
      const UINT dpi = HIWORD(wp);
      const RECT rect = FormWindowRect(dpi);
      SetWindowPos(hwnd, nullptr, suggested->left, suggested->top, rect.right - rect.left,
                   rect.bottom - rect.top, SWP_NOZORDER | SWP_NOACTIVATE);
      FitClientArea(hwnd, dpi);
      Layout(dpi);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    default:
      break;
  }
  return Wnd::WndProc(msg, wp, lp);
}

std::size_t TMainForm::itemCount() const {
  return static_cast<std::size_t>(LBMain.Count());
}

std::string TMainForm::itemText(std::size_t index) const {
  if (index >= itemCount()) {
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  }
  return LBMain.Item(static_cast<int>(index));
}

void TMainForm::setStatusText(const std::string& text) {
  SBar.SetPanelText(StatusPanelIndex, text);
}

void TMainForm::pumpEvents() {
  // Paints the new status text and handles the clicks queued so far, a close included.
  wingui::PumpPendingMessages(hwnd);
}

void TMainForm::showMessage(const std::string& text) {
  // Once the window is closing nobody is left to answer a message box.
  if (closeRequested_) return;
  MessageBox(text, wingui::ApplicationTitle(), 0);
}

}  // namespace norvale
