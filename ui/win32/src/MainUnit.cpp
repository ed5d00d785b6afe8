#include "ui/win32/MainUnit.h"

#include <commctrl.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>

#include "NorvaleResources.h"
#include "batch/BatchPaths.h"
#include "batch/FolderWalk.h"
#include "batch/RunReport.h"
#include "trim/PostProcess.h"
#include "ui/DropNotice.h"
#include "ui/win32/ReportBox.h"

namespace norvale {
namespace {

constexpr DWORD FormStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD FormExStyle = WS_EX_CONTROLPARENT;
constexpr wchar_t FormClass[] = L"TMainForm";
// The panel nothing else writes to shows which file of how many is in progress.
constexpr int CounterPanelIndex = 0;
// The banner is white in every theme, so its text is dark in every theme too.
constexpr COLORREF BannerColour = RGB(255, 255, 255);
constexpr COLORREF BannerTextColour = RGB(0, 0, 0);
constexpr UINT KeepFailedCommand = 1;
// Tooltips wrap at this width (at 96 dpi), so that a long path stays on the screen.
constexpr int TipWidth = 600;

bool Written(const FileOutcome& outcome) {
  return outcome.result == FileResult::Cut || outcome.result == FileResult::Clean;
}

// What became of a file, in the words of its result line, or why it was not written.
std::string OutcomeText(const FileOutcome& outcome) {
  switch (outcome.result) {
    case FileResult::Cut:
    case FileResult::Clean:
      return std::string(SuccessText) + outcome.output;
    case FileResult::NotCrw:
      return std::string(NotCrwText);
    case FileResult::NoTail:
      return std::string(NoTailText);
    case FileResult::Failed:
      break;
  }
  return ReasonOf(outcome.input, outcome.error);
}

// A tick for a file written, a cross for one that was not, in a square of the item's height.
void DrawMark(HDC dc, const RECT& box, bool written) {
  const int size = box.bottom - box.top;
  HPEN pen = CreatePen(PS_SOLID, std::max(2, size / 6), written ? RGB(0, 128, 0) : RGB(200, 0, 0));
  HGDIOBJ old = SelectObject(dc, pen);
  const auto at = [&](int x, int y) {
    return POINT{box.left + MulDiv(size, x, 100), box.top + MulDiv(size, y, 100)};
  };
  if (written) {
    const POINT tick[] = {at(20, 55), at(42, 75), at(80, 25)};
    Polyline(dc, tick, 3);
  } else {
    const POINT down[] = {at(25, 25), at(75, 75)};
    const POINT up[] = {at(25, 75), at(75, 25)};
    Polyline(dc, down, 2);
    Polyline(dc, up, 2);
  }
  SelectObject(dc, old);
  DeleteObject(pen);
}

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
  return MessageBoxW(nullptr, wingui::Widen(text).c_str(), wingui::Widen(title).c_str(),
                     MB_YESNO | MB_ICONQUESTION | MB_TASKMODAL) == IDYES;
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
  taskbarCreatedMessage_ = RegisterWindowMessageW(L"TaskbarButtonCreated");
  CreateComponents();
  FormCreate();
  wingui::KeepOnWorkArea(hwnd);
}

TMainForm::~TMainForm() {
  // Destroyed while this object is whole, so the last messages still reach its handlers.
  if (hwnd) DestroyWindow(hwnd);
  DeleteFonts();
  if (taskbar_) {
    taskbar_->Release();
    CoUninitialize();
  }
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
  Panel1.Create(hwnd, BannerColour, BannerTextColour);
  Image1.Create(Panel1.hwnd);
  L1.Create(Panel1.hwnd, "");
  Label2.Create(Panel1.hwnd, Label2Notice);

  Button2.onClick = [this] { Button2Click(); };
  Button3.onClick = [this] { Button3Click(); };
  Button1.onClick = [this] { Button1Click(); };
  LBMain.SetDropHandler([this](const std::vector<std::string>& paths) { LBMainDropFiles(paths); });
  LBMain.onKeyDown = [this](WPARAM key) { return LBMainKeyDown(key); };
  LBMain.onDoubleClick = [this] { ShowDetails(LBMain.Selection()); };
  LBMainTip.Create(hwnd, LBMain.hwnd, wingui::Scale(TipWidth, dpi_));
  LBMain.onMouseOverItem = [this](int index) {
    LBMainTip.SetTipText(index < 0 ? std::string() : ItemTip(index));
  };
  LBMain.onContextMenu = [this](POINT screen) { LBMainContextMenu(screen); };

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
  formFont_ = wingui::CreatePointFont(FormFontFace, FormFontPoints, dpi);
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
  state.folder = lastFolder_;
  if (!DOpen(hwnd, state)) return;
  lastFilterIndex_ = state.filterIndex;
  const std::string first = state.paths.empty() ? std::string() : state.paths[0];
  const std::size_t nameAt = first.find_last_of("\\/:") + 1;
  lastFileName_ = first.substr(nameAt);
  // The folder with its separator, so that a drive's root stays the root.
  lastFolder_ = first.substr(0, nameAt);
  // One redraw for the whole list, not one per item.
  SendMessageW(LBMain.hwnd, WM_SETREDRAW, FALSE, 0);
  LBMain.Clear();
  ForgetRun();
  for (const std::string& path : state.paths) LBMain.Add(path);
  SendMessageW(LBMain.hwnd, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(LBMain.hwnd, nullptr, TRUE);
}

void TMainForm::Button3Click() {
  LBMain.Clear();
  ForgetRun();
}

void TMainForm::ForgetRun() {
  // During a run its slots must stay; the items that replaced them simply have none.
  if (IsRunning()) return;
  outcomes_.clear();
  marksShown_ = false;
  SBar.SetPanelText(CounterPanelIndex, "");
}

bool TMainForm::LBMainDropFiles(const std::vector<std::string>& paths) {
  const DroppedFiles dropped = ExpandDrop(paths);
  for (const QueuedFile& file : dropped.queue) LBMain.Add(file.path);
  if (!dropped.notes.empty()) {
    // A box would hold up the run until answered; during one the status line says it instead.
    if (IsRunning()) {
      setStatusText(DropStatusText(dropped.notes));
    } else {
      MessageBox(DropNoticeText(dropped.notes), wingui::ApplicationTitle(), MB_ICONWARNING);
    }
  }
  return !dropped.queue.empty();
}

bool TMainForm::LBMainKeyDown(WPARAM key) {
  const bool modifiers =
      GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_CONTROL) < 0 || GetKeyState(VK_MENU) < 0;
  if (modifiers) return false;
  if (key == VK_RETURN) {
    ShowDetails(LBMain.Selection());
    return true;
  }
  if (key != VK_DELETE) return false;
  if (IsRunning()) return true;
  const int selected = LBMain.Selection();
  if (selected < 0) return true;
  LBMain.Delete(selected);
  // The next item is selected, so Delete pressed again goes on down the list.
  if (LBMain.Count() > 0) LBMain.SetSelection(std::min(selected, LBMain.Count() - 1));
  return true;
}

TDetailsForm* TMainForm::ShowDetails(int index) {
  if (index < 0 || index >= LBMain.Count()) return nullptr;
  const std::string path(TrimItem(LBMain.Item(index)));
  if (path.empty()) return nullptr;
  // The windows closed since the last one opened are let go now, outside their own messages.
  std::erase_if(details_, [](const auto& form) { return form->hwnd == nullptr; });
  details_.push_back(std::make_unique<TDetailsForm>(hwnd, path));
  return details_.back()->hwnd ? details_.back().get() : nullptr;
}

std::vector<TDetailsForm*> TMainForm::DetailsForms() const {
  std::vector<TDetailsForm*> open;
  for (const auto& form : details_)
    if (form->hwnd) open.push_back(form.get());
  return open;
}

bool TMainForm::PreTranslateMessage(MSG& msg) {
  if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE && IsRunning()) {
    AskToStop();
    return true;
  }
  // Enter on the list opens the details; on a button it still presses that button.
  if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN && msg.hwnd == LBMain.hwnd)
    return LBMainKeyDown(msg.wParam);
  if (msg.message != WM_KEYDOWN || msg.wParam != 'O') return false;
  if (GetKeyState(VK_CONTROL) >= 0 || GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_MENU) < 0)
    return false;
  Button2Click();
  return true;
}

void TMainForm::Button1Click() {
  if (++runDepth_ == 1) {
    // The run reads the queue as it stands now: item i is its slot i, whatever the list does later.
    stopRequested_ = false;
    marksShown_ = false;
    outcomes_.assign(static_cast<std::size_t>(LBMain.Count()), std::nullopt);
    for (int i = 0; i < LBMain.Count(); ++i) LBMain.SetItemData(i, i + 1);
    InvalidateRect(LBMain.hwnd, nullptr, TRUE);
  }
  try {
    RunBatch(*this);
  } catch (const std::exception& error) {
    // An error outside the per-file work ends the run, as the application's error box.
    if (!closeRequested_) MessageBox(error.what(), wingui::ApplicationTitle(), MB_ICONERROR);
  }
  if (--runDepth_ > 0) return;
  SetTaskbarProgress(TBPF_NOPROGRESS, 0, 0);
  if (closeRequested_) {
    if (hwnd) DestroyWindow(hwnd);
    return;
  }
  FocusList();
}

void TMainForm::FocusList() {
  // Decode keeps no focus after a run, so that Enter cannot start the same run again; the window
  // takes no activation back from another program, and gets the list when it is activated.
  lastFocus_ = LBMain.hwnd;
  if (GetActiveWindow() == hwnd) LBMain.Focus();
}

bool TMainForm::AskToStop() {
  if (stopRequested_ || asking_) return stopRequested_;
  asking_ = true;
  const bool stop = AskQuestion(std::string(StopQuestionText), wingui::ApplicationTitle());
  asking_ = false;
  // The run may have ended while the question was open.
  if (stop && IsRunning()) stopRequested_ = true;
  return stopRequested_;
}

void TMainForm::FormClose() {
  if (runDepth_ == 0) {
    DestroyWindow(hwnd);
    return;
  }
  // A run is going on: if the user agrees it stops after the file in progress, and Button1Click
  // closes the window.
  if (AskToStop()) closeRequested_ = true;
}

int TMainForm::ItemOfSlot(std::size_t slot) const {
  const auto data = static_cast<LPARAM>(slot + 1);
  // Unless the list changed during the run, the item is still at its slot.
  const int guess = static_cast<int>(slot);
  if (guess < LBMain.Count() && LBMain.ItemData(guess) == data) return guess;
  for (int i = 0; i < LBMain.Count(); ++i)
    if (LBMain.ItemData(i) == data) return i;
  return -1;
}

const FileOutcome* TMainForm::ItemOutcome(int index) const {
  if (index < 0 || index >= LBMain.Count()) return nullptr;
  const LPARAM data = LBMain.ItemData(index);
  if (data <= 0 || static_cast<std::size_t>(data) > outcomes_.size()) return nullptr;
  const auto& outcome = outcomes_[static_cast<std::size_t>(data) - 1];
  return outcome ? &*outcome : nullptr;
}

std::string TMainForm::ItemTip(int index) const {
  const std::string path = LBMain.Item(index);
  const FileOutcome* outcome = ItemOutcome(index);
  return outcome ? path + "\n" + OutcomeText(*outcome) : path;
}

int TMainForm::KeepOnlyFailed() {
  if (IsRunning()) return 0;
  std::vector<std::pair<std::string, LPARAM>> failed;
  for (int i = 0; i < LBMain.Count(); ++i) {
    if (const FileOutcome* outcome = ItemOutcome(i); outcome && !Written(*outcome))
      failed.emplace_back(LBMain.Item(i), LBMain.ItemData(i));
  }
  if (failed.empty()) return 0;
  SendMessageW(LBMain.hwnd, WM_SETREDRAW, FALSE, 0);
  LBMain.Clear();
  // Each item keeps its slot, and with it its mark and its reason.
  for (const auto& [path, data] : failed) {
    LBMain.Add(path);
    LBMain.SetItemData(LBMain.Count() - 1, data);
  }
  SendMessageW(LBMain.hwnd, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(LBMain.hwnd, nullptr, TRUE);
  LBMain.SetSelection(0);
  return static_cast<int>(failed.size());
}

void TMainForm::LBMainContextMenu(POINT screen) {
  if (screen.x == -1 && screen.y == -1) {
    // From the keyboard: below the selected item, or at the list's corner.
    RECT item{};
    const int selected = LBMain.Selection();
    if (selected < 0 || SendMessageW(LBMain.hwnd, LB_GETITEMRECT, static_cast<WPARAM>(selected),
                                     reinterpret_cast<LPARAM>(&item)) == LB_ERR)
      item = RECT{};
    screen = POINT{item.left, item.bottom};
    ClientToScreen(LBMain.hwnd, &screen);
  }
  bool anyFailed = false;
  for (int i = 0; i < LBMain.Count() && !anyFailed; ++i)
    if (const FileOutcome* outcome = ItemOutcome(i)) anyFailed = !Written(*outcome);
  HMENU menu = CreatePopupMenu();
  AppendMenuW(menu, MF_STRING | (anyFailed && !IsRunning() ? MF_ENABLED : MF_GRAYED),
              KeepFailedCommand, wingui::Widen(KeepFailedCaption).c_str());
  const auto chosen = static_cast<UINT>(TrackPopupMenu(
      menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, screen.x, screen.y, 0, hwnd, nullptr));
  DestroyMenu(menu);
  if (chosen == KeepFailedCommand) KeepOnlyFailed();
}

void TMainForm::LBMainDrawItem(const DRAWITEMSTRUCT& item) {
  HDC dc = item.hDC;
  RECT rect = item.rcItem;
  if (item.itemID == static_cast<UINT>(-1)) {
    if (item.itemState & ODS_FOCUS) DrawFocusRect(dc, &rect);
    return;
  }
  const int index = static_cast<int>(item.itemID);
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  FillRect(dc, &rect, GetSysColorBrush(selected ? COLOR_HIGHLIGHT : COLOR_WINDOW));
  RECT text = rect;
  text.left += 2;
  if (marksShown_) {
    // Once a run has marked items, every text moves past the marks' column.
    const int size = rect.bottom - rect.top;
    if (const FileOutcome* outcome = ItemOutcome(index))
      DrawMark(dc, RECT{rect.left + 1, rect.top, rect.left + 1 + size, rect.bottom},
               Written(*outcome));
    text.left = rect.left + size + 3;
  }
  HGDIOBJ oldFont = SelectObject(dc, formFont_);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  const std::wstring label = wingui::Widen(LBMain.Item(index));
  DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &text,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  SelectObject(dc, oldFont);
  if (item.itemState & ODS_FOCUS) DrawFocusRect(dc, &rect);
}

void TMainForm::SetTaskbarProgress(TBPFLAG state, std::size_t done, std::size_t total) {
  if (!taskbar_) return;
  taskbar_->SetProgressState(hwnd, state);
  if (state == TBPF_NORMAL) taskbar_->SetProgressValue(hwnd, done, total);
}

LRESULT TMainForm::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CLOSE:
      FormClose();
      return 0;
    case WM_DESTROY:
      if (QuitOnDestroy) PostQuitMessage(0);
      return 0;
    case WM_MEASUREITEM: {
      // Sent while the list is created; LB_SETITEMHEIGHT follows the DPI afterwards.
      auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
      measure->itemHeight = static_cast<UINT>(wingui::Scale(LBMainItemHeight, dpi_));
      return TRUE;
    }
    case WM_DRAWITEM: {
      const auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
      if (draw->hwndItem != LBMain.hwnd) break;
      LBMainDrawItem(*draw);
      return TRUE;
    }
    case WM_ACTIVATE:
      if (wingui::KeepFocusOnActivate(hwnd, wp, lastFocus_)) return 0;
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
      wingui::KeepOnWorkArea(hwnd);
      InvalidateRect(hwnd, nullptr, TRUE);
      return 0;
    }
    default:
      if (msg == taskbarCreatedMessage_ && msg != 0) {
        // The shell has made (or, after a restart of Explorer, remade) the taskbar button.
        if (!taskbar_ && SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
          if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                      IID_ITaskbarList3, reinterpret_cast<void**>(&taskbar_))) ||
              FAILED(taskbar_->HrInit())) {
            if (taskbar_) taskbar_->Release();
            taskbar_ = nullptr;
            CoUninitialize();
          }
        }
        return 0;
      }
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

void TMainForm::fileStarting(const FileStart& start) {
  currentSlot_ = start.index;
  SBar.SetPanelText(CounterPanelIndex,
                    CounterText(start.number, start.total, [this](std::string_view text) {
                      return SBar.TextFits(CounterPanelIndex, text);
                    }));
  // LB_SETCURSEL scrolls the item into view.
  if (const int item = ItemOfSlot(start.index); item >= 0) LBMain.SetSelection(item);
  SetTaskbarProgress(TBPF_NORMAL, start.number - 1, start.total);
}

void TMainForm::reportOutcome(const FileOutcome& outcome) {
  if (currentSlot_ >= outcomes_.size()) return;
  outcomes_[currentSlot_] = outcome;
  if (!marksShown_) {
    marksShown_ = true;
    InvalidateRect(LBMain.hwnd, nullptr, TRUE);
  } else if (const int item = ItemOfSlot(currentSlot_); item >= 0) {
    LBMain.RedrawItem(item);
  }
}

void TMainForm::showReport(const RunReport& report) {
  if (closeRequested_) return;
  // The list takes the focus before the box, so that Enter to close the box starts nothing.
  FocusList();
  // A box's text can be copied with Ctrl+C: the count and the list go with it.
  if (report.everyFileWritten())
    MessageBox(report.closing, wingui::ApplicationTitle(), 0);
  else
    MessageBox(ReportText(report), wingui::ApplicationTitle(), MB_ICONWARNING);
}

}  // namespace norvale
