#include "ui/win32/WinGui.h"

#include <commctrl.h>
#include <shellapi.h>
#include <shellscalingapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cwchar>

#include <vector>

namespace norvale::wingui {
namespace {

constexpr wchar_t ObjectProperty[] = L"norvale.wnd";

// Functions newer than the oldest Windows the program runs on are looked up when first needed.
template <typename Function>
Function Lookup(const wchar_t* module, const char* name) {
  HMODULE handle = GetModuleHandleW(module);
  if (!handle) handle = SystemLibrary(module);
  if (!handle) return nullptr;
  return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(handle, name)));
}

UINT SystemDpi() {
  const ScopedGetDC screen(nullptr);
  const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
  return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

HINSTANCE Instance() {
  return GetModuleHandleW(nullptr);
}

}  // namespace

void LoadLibrariesFromSystemOnly() {
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  const auto set = reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories")));
  if (set) set(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

HMODULE SystemLibrary(const wchar_t* name) {
  wchar_t folder[MAX_PATH];
  const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  return LoadLibraryW((std::wstring(folder, length) + L"\\" + name).c_str());
}

std::wstring Widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
  return wide;
}

std::string Narrow(std::wstring_view wide) {
  if (wide.empty()) return {};
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr,
                                    0, nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n,
                      nullptr, nullptr);
  return utf8;
}

std::string& ApplicationTitle() {
  static std::string title;
  return title;
}

int Scale(int designed, UINT dpi) {
  return MulDiv(designed, static_cast<int>(dpi), 96);
}

unsigned TextScalePercent() {
  // Where the Settings app keeps it. The system grows its own fonts with it (title bars, menus,
  // message boxes, tooltips), never a program's layout or the fonts the program picks.
  DWORD percent = 0;
  DWORD size = sizeof percent;
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Accessibility", L"TextScaleFactor",
                   RRF_RT_REG_DWORD, nullptr, &percent, &size) != ERROR_SUCCESS)
    return 100;
  return std::clamp<unsigned>(percent, 100, 225);
}

UINT DpiForWindow(HWND hwnd) {
  using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
  static const auto getDpi = Lookup<GetDpiForWindowFn>(L"user32.dll", "GetDpiForWindow");
  if (getDpi && hwnd) {
    const UINT dpi = getDpi(hwnd);
    if (dpi > 0) return dpi;
  }
  return SystemDpi();
}

UINT DpiForPoint(POINT point) {
  using GetDpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, MONITOR_DPI_TYPE, UINT*, UINT*);
  static const auto getDpi = Lookup<GetDpiForMonitorFn>(L"shcore.dll", "GetDpiForMonitor");
  if (getDpi) {
    UINT x = 0, y = 0;
    HMONITOR monitor = MonitorFromPoint(point, MONITOR_DEFAULTTOPRIMARY);
    if (SUCCEEDED(getDpi(monitor, MDT_EFFECTIVE_DPI, &x, &y)) && y > 0) return y;
  }
  return SystemDpi();
}

RECT WindowRectForClient(RECT client, DWORD style, DWORD exStyle, UINT dpi) {
  using AdjustFn = BOOL(WINAPI*)(RECT*, DWORD, BOOL, DWORD, UINT);
  static const auto adjust = Lookup<AdjustFn>(L"user32.dll", "AdjustWindowRectExForDpi");
  if (!adjust || !adjust(&client, style, FALSE, exStyle, dpi))
    AdjustWindowRectEx(&client, style, FALSE, exStyle);
  return client;
}

namespace {

// One of the system's fonts at `dpi`, picked out of its non-client metrics.
HFONT CreateSystemFont(LOGFONTW NONCLIENTMETRICSW::*which, UINT dpi, int smaller = 0) {
  using ParametersFn = BOOL(WINAPI*)(UINT, UINT, void*, UINT, UINT);
  static const auto forDpi = Lookup<ParametersFn>(L"user32.dll", "SystemParametersInfoForDpi");
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof metrics;
  LOGFONTW& font = metrics.*which;
  if (!forDpi || !forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
    SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
    // The system's metrics are for the system DPI; the window's monitor may differ.
    font.lfHeight = MulDiv(font.lfHeight, static_cast<int>(dpi), static_cast<int>(SystemDpi()));
  }
  // Heights are negative for the character height, positive for the cell's.
  if (smaller > 0) font.lfHeight += font.lfHeight < 0 ? smaller : -smaller;
  return CreateFontIndirectW(&font);
}

}  // namespace

HFONT CreateStatusFont(UINT dpi, int smaller) {
  return CreateSystemFont(&NONCLIENTMETRICSW::lfStatusFont, dpi, smaller);
}

HFONT CreateMessageFont(UINT dpi) {
  return CreateSystemFont(&NONCLIENTMETRICSW::lfMessageFont, dpi);
}

HFONT CreatePointFont(std::string_view face, int points, UINT dpi) {
  // The height in pixels as a negative character height, at this DPI.
  return CreateFontW(-MulDiv(points, static_cast<int>(dpi), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE,
                     FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                     DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, Widen(face).c_str());
}

void KeepOnWorkArea(HWND hwnd) {
  RECT frame{};
  GetWindowRect(hwnd, &frame);
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (!GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor)) return;
  const RECT& work = monitor.rcWork;
  // Right and bottom edges pulled in first, so that a window larger than the work area keeps its
  // caption and corner on it.
  const int left =
      std::max(std::min(frame.left, work.right - (frame.right - frame.left)), work.left);
  const int top = std::max(std::min(frame.top, work.bottom - (frame.bottom - frame.top)), work.top);
  if (left != frame.left || top != frame.top)
    SetWindowPos(hwnd, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool PreTranslate(HWND dialog, MSG& msg) {
  if (!dialog || !IsWindow(dialog) || !msg.hwnd) return false;
  HWND target = dialog;
  if (msg.hwnd != dialog && !IsChild(dialog, msg.hwnd)) {
    // A window of ours that the dialog owns navigates like a dialog of its own.
    target = GetAncestor(msg.hwnd, GA_ROOT);
    if (!target || GetWindow(target, GW_OWNER) != dialog || !Wnd::FromHandle(target)) return false;
  }
  if (Wnd* object = Wnd::FromHandle(target); object && object->PreTranslateMessage(msg))
    return true;
  return IsDialogMessageW(target, &msg) != FALSE;
}

bool KeepFocusOnActivate(HWND window, WPARAM wp, HWND& lastFocus) {
  if (LOWORD(wp) == WA_INACTIVE) {
    HWND focus = GetFocus();
    if (focus && IsChild(window, focus)) lastFocus = focus;
    return false;
  }
  if (!lastFocus || !IsWindow(lastFocus)) return false;
  SetFocus(lastFocus);
  return true;
}

void PumpPendingMessages(HWND dialog) {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      // Put back for the event loop, which ends the program once the run has returned.
      PostQuitMessage(static_cast<int>(msg.wParam));
      return;
    }
    if (PreTranslate(dialog, msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// --- Wnd

Wnd::~Wnd() {
  if (hwnd) {
    HWND own = hwnd;
    Detach();
    DestroyWindow(own);
  }
}

Wnd* Wnd::FromHandle(HWND hwnd) {
  return hwnd ? static_cast<Wnd*>(GetPropW(hwnd, ObjectProperty)) : nullptr;
}

void Wnd::Detach() {
  if (!hwnd) return;
  // A procedure put in front of ours since (a tooltip's) stays; ours then hands everything on to
  // the class's.
  if (previous_ &&
      GetWindowLongPtrW(hwnd, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&Wnd::ControlProc))
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(previous_));
  RemovePropW(hwnd, ObjectProperty);
  if (GetWindowLongPtrW(hwnd, GWLP_USERDATA) == reinterpret_cast<LONG_PTR>(this))
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
  previous_ = nullptr;
  hwnd = nullptr;
}

void Wnd::SetText(std::string_view utf8) {
  SetWindowTextW(hwnd, Widen(utf8).c_str());
}

std::string Wnd::GetText() const {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(hwnd)) + 1, L'\0');
  text.resize(
      static_cast<std::size_t>(GetWindowTextW(hwnd, text.data(), static_cast<int>(text.size()))));
  return Narrow(text);
}

void Wnd::SetFont(HFONT font) {
  SendMessageW(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), TRUE);
}

void Wnd::SetBounds(int left, int top, int width, int height) {
  SetWindowPos(hwnd, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
}

RECT Wnd::Bounds() const {
  RECT rect{};
  GetWindowRect(hwnd, &rect);
  MapWindowPoints(HWND_DESKTOP, GetParent(hwnd), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

bool Wnd::HasStyle(DWORD style) const {
  return (static_cast<DWORD>(GetWindowLongPtrW(hwnd, GWL_STYLE)) & style) == style;
}

void Wnd::Focus() {
  SetFocus(hwnd);
}

void Wnd::OnCommand(WORD) {}

bool Wnd::PreTranslateMessage(MSG&) {
  return false;
}

void Wnd::CreateControl(const wchar_t* className, DWORD style, DWORD exStyle, HWND parent,
                        const wchar_t* text) {
  hwnd = CreateWindowExW(exStyle, className, text, style | WS_CHILD | WS_VISIBLE, 0, 0, 0, 0,
                         parent, nullptr, Instance(), nullptr);
  if (!hwnd) return;
  SetPropW(hwnd, ObjectProperty, this);
  // Not SetWindowSubclass: wine looks its chain up in the window's properties, kept in its server,
  // a trip there per message and layer. The system's controls leave their user data to us.
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  previous_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrW(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Wnd::ControlProc)));
}

void Wnd::CreateCustom(const wchar_t* className, HBRUSH background, HICON icon, DWORD style,
                       DWORD exStyle, HWND parent, int left, int top, int width, int height,
                       const wchar_t* text) {
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  if (!GetClassInfoExW(Instance(), className, &wc)) {
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = CustomProc;
    wc.hInstance = Instance();
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = background;
    wc.hIcon = icon;
    wc.lpszClassName = className;
    RegisterClassExW(&wc);
  }
  CreateWindowExW(exStyle, className, text, style, left, top, width, height, parent, nullptr,
                  Instance(), this);
}

LRESULT Wnd::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_COMMAND && lp != 0) {
    // Notifications go to the object of the control that sent them.
    if (Wnd* child = FromHandle(reinterpret_cast<HWND>(lp))) {
      child->OnCommand(HIWORD(wp));
      return 0;
    }
  }
  return DefaultProc(msg, wp, lp);
}

LRESULT Wnd::DefaultProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (previous_) return CallWindowProcW(previous_, hwnd, msg, wp, lp);
  return DefWindowProcW(hwnd, msg, wp, lp);
}

LRESULT CALLBACK Wnd::CustomProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_NCCREATE) {
    auto* self = static_cast<Wnd*>(reinterpret_cast<CREATESTRUCTW*>(lp)->lpCreateParams);
    self->hwnd = hwnd;
    SetPropW(hwnd, ObjectProperty, self);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  // The class is ours, and so is its user data. Wine keeps a window's properties in its server, a
  // trip there for every message; the user data it keeps in the process.
  Wnd* self = reinterpret_cast<Wnd*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  const LRESULT result = self->WndProc(msg, wp, lp);
  if (msg == WM_NCDESTROY) self->Detach();
  return result;
}

LRESULT CALLBACK Wnd::ControlProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  Wnd* self = reinterpret_cast<Wnd*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self || !self->previous_) {
    // Reached through a procedure put in front of ours after the object let go.
    const auto classProc = reinterpret_cast<WNDPROC>(GetClassLongPtrW(hwnd, GCLP_WNDPROC));
    return CallWindowProcW(classProc, hwnd, msg, wp, lp);
  }
  if (msg == WM_NCDESTROY) {
    const WNDPROC previous = self->previous_;
    self->Detach();
    return CallWindowProcW(previous, hwnd, msg, wp, lp);
  }
  return self->WndProc(msg, wp, lp);
}

}  // namespace norvale::wingui
