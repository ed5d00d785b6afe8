#include "ui/win32/MainUnit.h"

#include <commctrl.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <stdexcept>

#include "NorvaleResources.h"
#include "batch/BatchPaths.h"
#include "ui/win32/QueueListDraw.h"

namespace norvale {
namespace {

constexpr DWORD FormStyle =
    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN;
constexpr DWORD FormExStyle = WS_EX_CONTROLPARENT;
constexpr wchar_t FormClass[] = L"TMainForm";
// The banner is white in every theme, so its text is dark in every theme too.
constexpr COLORREF BannerColour = RGB(255, 255, 255);
constexpr COLORREF BannerTextColour = RGB(0, 0, 0);
// Tooltips wrap at this width (at 96 dpi), so that a long path stays on the screen.
constexpr int TipWidth = 600;
// The system menu's command that tells the version; the system keeps the low four bits.
constexpr UINT AboutCommand = 0x0010;
constexpr wchar_t AboutCaption[] = L"About Norvale";
// What screen readers call the list, which has no label of its own.
constexpr const char* QueueListName = "Queued files";

// A button's caption with its first letter as the Alt key's mnemonic: "&Select" shows "Select"
// with the S underlined.
std::string Mnemonic(std::string_view caption) {
  return "&" + std::string(caption);
}

// The DPI the form's layout and own font are drawn at: the monitor's, grown by the text size.
UINT LayoutDpiFor(UINT dpi) {
  return static_cast<UINT>(
      MulDiv(static_cast<int>(dpi), static_cast<int>(wingui::TextScalePercent()), 100));
}

// The window's outer rectangle at `dpi`: its corner at the designed position, its client area at
// the designed size for the layout.
RECT FormWindowRect(UINT dpi) {
  const UINT layout = LayoutDpiFor(dpi);
  const RECT client{0, 0, wingui::Scale(MainFormRect.width, layout),
                    wingui::Scale(MainFormRect.height, layout)};
  RECT frame = wingui::WindowRectForClient(client, FormStyle, FormExStyle, dpi);
  const int left = wingui::Scale(MainFormRect.left, dpi);
  const int top = wingui::Scale(MainFormRect.top, dpi);
  return RECT{left, top, left + frame.right - frame.left, top + frame.bottom - frame.top};
}

// Corrects the frame so that the client area has exactly the designed size for the layout at `dpi`,
// wherever the frame metrics the system reports for a DPI differ from the frame it draws.
void FitClientArea(HWND hwnd, UINT dpi) {
  RECT client{}, frame{};
  GetClientRect(hwnd, &client);
  GetWindowRect(hwnd, &frame);
  const UINT layout = LayoutDpiFor(dpi);
  const int dx = wingui::Scale(MainFormRect.width, layout) - (client.right - client.left);
  const int dy = wingui::Scale(MainFormRect.height, layout) - (client.bottom - client.top);
  if (dx == 0 && dy == 0) return;
  SetWindowPos(hwnd, nullptr, 0, 0, frame.right - frame.left + dx, frame.bottom - frame.top + dy,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Place(wingui::Wnd& control, const FormRect& rect, UINT dpi) {
  control.SetBounds(wingui::Scale(rect.left, dpi), wingui::Scale(rect.top, dpi),
                    wingui::Scale(rect.width, dpi), wingui::Scale(rect.height, dpi));
}

}  // namespace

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
  wingui::KeepOnWorkArea(hwnd);
}

TMainForm::~TMainForm() {
  // Destroyed while this object is whole, so the last messages still reach its handlers.
  // The fonts go after it, as the members they are.
  if (hwnd) DestroyWindow(hwnd);
}

void TMainForm::CreateComponents() {
  // Created in tab order (Decode, list, Select, Clear); the banner and status bar take no focus.
  Button1.Create(hwnd, Mnemonic(DecodeCaption));
  LBMain.Create(hwnd);
  LBMain.emptyText = EmptyListText;
  Button2.Create(hwnd, Mnemonic(SelectCaption));
  Button3.Create(hwnd, Mnemonic(ClearCaption));
  SBar.Create(hwnd);
  Panel1.Create(hwnd, BannerColour, BannerTextColour);
  Image1.Create(Panel1.hwnd);
  L1.Create(Panel1.hwnd, "");
  Label2.Create(Panel1.hwnd, Label2Notice);

  Button2.onClick = [this] { Button2Click(); };
  Button3.onClick = [this] { Button3Click(); };
  Button1.onClick = [this] { Button1Click(); };
  LBMain.SetDropHandler([this](const std::vector<std::string>& paths) { Controller.Drop(paths); });
  LBMain.onKeyDown = [this](WPARAM key) { return LBMainKeyDown(key); };
  LBMain.onDoubleClick = [this] { ShowDetails(LBMain.Selection()); };
  LBMainTip.Create(hwnd, LBMain.hwnd, wingui::Scale(TipWidth, dpi_));
  LBMain.onMouseMessage = [this](UINT msg, WPARAM wp, LPARAM lp) { LBMainTip.Relay(msg, wp, lp); };
  LBMain.onMouseOverItem = [this](int index) {
    LBMainTip.SetTipText(index < 0 ? std::string()
                                   : Controller.ItemTip(static_cast<std::size_t>(index)));
  };
  LBMain.onContextMenu = [this](POINT screen) { LBMainContextMenu(screen); };
  LBMainAccessible.Attach(LBMain, QueueListName, [this](int index) {
    return Controller.ItemSpoken(static_cast<std::size_t>(index));
  });

  HMENU system = GetSystemMenu(hwnd, FALSE);
  AppendMenuW(system, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(system, MF_STRING, AboutCommand, AboutCaption);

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
  layoutDpi_ = LayoutDpiFor(dpi);
  const UINT layout = layoutDpi_;
  formFont_.reset(wingui::CreatePointFont(FormFontFace, FormFontPoints, layout));
  // The system's own font, which the system already grows with the text size (tooltips use it).
  statusFont_.reset(wingui::CreateStatusFont(dpi));

  for (wingui::Wnd* control :
       {static_cast<wingui::Wnd*>(&Button1), static_cast<wingui::Wnd*>(&LBMain),
        static_cast<wingui::Wnd*>(&Button2), static_cast<wingui::Wnd*>(&Button3),
        static_cast<wingui::Wnd*>(&L1), static_cast<wingui::Wnd*>(&Label2)})
    control->SetFont(formFont_.get());
  SBar.SetFont(statusFont_.get());

  Place(Panel1, Panel1Rect, layout);
  Place(Image1, Image1Rect, layout);
  Image1.SetIcon(IDI_NORVALE, wingui::Scale(Image1Rect.width, layout));
  Place(Image1, Image1Rect, layout);
  Place(Label2, Label2Rect, layout);
  Place(LBMain, LBMainRect, layout);
  LBMain.SetItemHeight(wingui::Scale(LBMainItemHeight, layout));
  Place(Button2, Button2Rect, layout);
  Place(Button3, Button3Rect, layout);
  Place(Button1, Button1Rect, layout);
  Place(SBar, SBarRect, layout);
  int widths[std::size(SBarPanelWidths)];
  for (std::size_t i = 0; i < std::size(SBarPanelWidths); ++i)
    widths[i] = SBarPanelWidths[i] < 0 ? -1 : wingui::Scale(SBarPanelWidths[i], layout);
  SBar.SetPanelWidths(widths, static_cast<int>(std::size(widths)));
  // The contact line shows whole in its 200-pixel panel: the system's status font (Segoe UI at 9
  // points on Windows, Tahoma at 8 under wine) is too wide for it, so it shrinks by whole pixels
  // until the line fits, down to 7 points, as the Linux window drops GTK's font to 8.
  const int smallest = MulDiv(7, static_cast<int>(dpi), 72);
  for (int smaller = 1; !SBar.TextFits(StatusPanelIndex, ContactLine()); ++smaller) {
    wingui::ScopedFont font(wingui::CreateStatusFont(dpi, smaller));
    LOGFONTW shrunk{};
    GetObjectW(font.get(), sizeof shrunk, &shrunk);
    if (std::abs(shrunk.lfHeight) < smallest) break;
    SBar.SetFont(font.get());
    statusFont_ = std::move(font);
  }

  // L1 keeps its corner and takes the width of its caption.
  const SIZE text = L1.TextExtent();
  L1.SetBounds(wingui::Scale(L1Rect.left, layout), wingui::Scale(L1Rect.top, layout), text.cx,
               std::max<int>(text.cy, wingui::Scale(L1Rect.height, layout)));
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
  Controller.Select();
}

void TMainForm::Button3Click() {
  Controller.Clear();
}

void TMainForm::Button1Click() {
  Controller.Decode();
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
  if (LBMain.Selection() >= 0) Controller.Delete(static_cast<std::size_t>(LBMain.Selection()));
  return true;
}

TDetailsForm* TMainForm::ShowDetails(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= Controller.Count()) return nullptr;
  const std::string path(TrimItem(Controller.Item(static_cast<std::size_t>(index))));
  if (path.empty()) return nullptr;
  // The windows closed since the last one opened are let go now, outside their own messages.
  std::erase_if(details_, [](const auto& form) { return form->hwnd == nullptr; });
  details_.push_back(std::make_unique<TDetailsForm>(hwnd, path, Controller.UsualSize()));
  // Held by this window, it goes before the controller does.
  TDetailsForm& details = *details_.back();
  details.OnRebuilt = [this, index](const FileOutcome& outcome) {
    Controller.TakeRebuild(static_cast<std::size_t>(index), outcome);
  };
  // Its dialog and box may open inside a run's pump: the time they are open is not the pump's.
  details.DOpen = [this, open = details.DOpen](HWND owner, OpenDialogState& state) {
    const MainController::ModalScope modal(Controller);
    return open(owner, state);
  };
  details.MessageBox = [this, box = details.MessageBox](const std::string& text,
                                                        const std::string& title, UINT icon) {
    const MainController::ModalScope modal(Controller);
    box(text, title, icon);
  };
  return details_.back()->hwnd ? details_.back().get() : nullptr;
}

std::vector<TDetailsForm*> TMainForm::DetailsForms() const {
  std::vector<TDetailsForm*> open;
  for (const auto& form : details_)
    if (form->hwnd) open.push_back(form.get());
  return open;
}

bool TMainForm::PreTranslateMessage(MSG& msg) {
  if (msg.message == WM_KEYDOWN && msg.wParam == VK_ESCAPE && Controller.Escape()) return true;
  // Enter on the list opens the details; on a button it still presses that button.
  if (msg.message == WM_KEYDOWN && msg.wParam == VK_RETURN && msg.hwnd == LBMain.hwnd)
    return LBMainKeyDown(msg.wParam);
  if (msg.message != WM_KEYDOWN || (msg.wParam != 'O' && msg.wParam != 'Z' && msg.wParam != 'R'))
    return false;
  if (GetKeyState(VK_CONTROL) >= 0 || GetKeyState(VK_SHIFT) < 0 || GetKeyState(VK_MENU) < 0)
    return false;
  if (msg.wParam == 'Z') return Controller.Undo();
  if (msg.wParam == 'R') {
    Controller.RecoverFromCard();
    return true;
  }
  Button2Click();
  return true;
}

void TMainForm::LBMainContextMenu(POINT screen) {
  // The tip of the item under the mouse would lie over the menu's first entries.
  LBMainTip.Activate(false);
  ShowListMenu(hwnd, screen, Controller);
  LBMainTip.Activate(true);
}

void TMainForm::ShowAbout() {
  MessageBox(
      std::string(FormCaption) + " " + NORVALE_VERSION + "\n" + L1Caption() + "\n" + WebAddress,
      wingui::ApplicationTitle(), MB_ICONINFORMATION);
}

LRESULT TMainForm::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_CLOSE:
      // During a run the controller closes the window once the run has stopped.
      Controller.RequestClose();
      return 0;
    case WM_DESTROY:
      if (QuitOnDestroy) PostQuitMessage(0);
      return 0;
    case WM_SYSCOMMAND:
      if ((wp & 0xFFF0) != AboutCommand) break;
      ShowAbout();
      return 0;
    case WM_MEASUREITEM: {
      // Sent while the list is created; LB_SETITEMHEIGHT follows the DPI afterwards.
      auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lp);
      measure->itemHeight = static_cast<UINT>(wingui::Scale(LBMainItemHeight, layoutDpi_));
      return TRUE;
    }
    case WM_DRAWITEM: {
      const auto* draw = reinterpret_cast<const DRAWITEMSTRUCT*>(lp);
      if (draw->hwndItem != LBMain.hwnd) break;
      // itemID is -1 for an empty list with the focus.
      const Row* row = draw->itemID < rows_.size() ? &rows_[draw->itemID] : nullptr;
      DrawQueueItem(*draw, formFont_.get(), marked_ > 0, row ? row->text : std::string(),
                    row ? row->mark : ItemMark::None);
      return TRUE;
    }
    case WM_ACTIVATE:
      if (wingui::KeepFocusOnActivate(hwnd, wp, lastFocus_)) return 0;
      break;
    case WM_SETFOCUS:
      if (lastFocus_ && IsWindow(lastFocus_)) SetFocus(lastFocus_);
      return 0;
    case WM_SETTINGCHANGE:
      // The text size changed in the Settings app: the window keeps its corner and grows or
      // shrinks with the text.
      if (LayoutDpiFor(dpi_) != layoutDpi_) {
        const RECT rect = FormWindowRect(dpi_);
        SetWindowPos(hwnd, nullptr, 0, 0, rect.right - rect.left, rect.bottom - rect.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        FitClientArea(hwnd, dpi_);
        Layout(dpi_);
        wingui::KeepOnWorkArea(hwnd);
        InvalidateRect(hwnd, nullptr, TRUE);
      }
      break;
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
      if (Taskbar.HandleMessage(msg)) return 0;
      break;
  }
  return Wnd::WndProc(msg, wp, lp);
}

}  // namespace norvale
