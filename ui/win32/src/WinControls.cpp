// The controls of the thin layer over Win32, each over the window base of WinGui.cpp.
#include "ui/win32/WinGui.h"

#include <commctrl.h>
#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <vector>

namespace norvale::wingui {

void Button::Create(HWND parent, std::string_view caption) {
  CreateControl(WC_BUTTONW, BS_PUSHBUTTON | WS_TABSTOP, 0, parent, Widen(caption).c_str());
}

void Button::OnCommand(WORD code) {
  if (code == BN_CLICKED && onClick) onClick();
}

LRESULT Button::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_GETDLGCODE) {
    // As in a dialog, the focused push button is the default one: Enter presses it.
    const LRESULT code = Wnd::WndProc(msg, wp, lp) & ~(DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON);
    return code | (GetFocus() == hwnd ? DLGC_DEFPUSHBUTTON : DLGC_UNDEFPUSHBUTTON);
  }
  return Wnd::WndProc(msg, wp, lp);
}

void RadioButton::Create(HWND parent, std::string_view caption, bool firstOfGroup) {
  CreateControl(WC_BUTTONW, BS_AUTORADIOBUTTON | (firstOfGroup ? WS_GROUP | WS_TABSTOP : 0), 0,
                parent, Widen(caption).c_str());
}

bool RadioButton::Checked() const {
  return SendMessageW(hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void RadioButton::SetChecked(bool checked) {
  SendMessageW(hwnd, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

SIZE RadioButton::TextExtent() const {
  const std::wstring text = Widen(GetText());
  RECT rect{};
  const ScopedGetDC dc(hwnd);
  const ScopedSelectObject font(dc,
                                reinterpret_cast<HGDIOBJ>(SendMessageW(hwnd, WM_GETFONT, 0, 0)));
  DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &rect, DT_CALCRECT | DT_SINGLELINE);
  return SIZE{rect.right - rect.left, rect.bottom - rect.top};
}

void RadioButton::OnCommand(WORD code) {
  if (code == BN_CLICKED && onClick) onClick();
}

void ListBox::Create(HWND parent, bool ownerDrawn) {
  // Single selection, items in the order they were added, and no height rounded to whole items.
  // The queue is drawn by the parent, which marks each item with its outcome beside the text.
  CreateControl(WC_LISTBOXW,
                LBS_NOTIFY | LBS_HASSTRINGS | (ownerDrawn ? LBS_OWNERDRAWFIXED : 0) |
                    LBS_NOINTEGRALHEIGHT | WS_VSCROLL | WS_TABSTOP,
                WS_EX_CLIENTEDGE, parent);
}

int ListBox::Count() const {
  return static_cast<int>(SendMessageW(hwnd, LB_GETCOUNT, 0, 0));
}

std::string ListBox::Item(int index) const {
  const LRESULT length = SendMessageW(hwnd, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length == LB_ERR) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const LRESULT got = SendMessageW(hwnd, LB_GETTEXT, static_cast<WPARAM>(index),
                                   reinterpret_cast<LPARAM>(text.data()));
  text.resize(got == LB_ERR ? 0 : static_cast<std::size_t>(got));
  return Narrow(text);
}

void ListBox::Add(std::string_view item) {
  const std::wstring text = Widen(item);
  SendMessageW(hwnd, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void ListBox::Clear() {
  SendMessageW(hwnd, LB_RESETCONTENT, 0, 0);
}

void ListBox::SetItemHeight(int height) {
  SendMessageW(hwnd, LB_SETITEMHEIGHT, 0, MAKELPARAM(height, 0));
}

int ListBox::Selection() const {
  const LRESULT index = SendMessageW(hwnd, LB_GETCURSEL, 0, 0);
  return index == LB_ERR ? -1 : static_cast<int>(index);
}

void ListBox::SetSelection(int index) {
  SendMessageW(hwnd, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

void ListBox::Delete(int index) {
  SendMessageW(hwnd, LB_DELETESTRING, static_cast<WPARAM>(index), 0);
}

int ListBox::ItemAt(POINT client) const {
  const LRESULT hit = SendMessageW(hwnd, LB_ITEMFROMPOINT, 0, MAKELPARAM(client.x, client.y));
  // The high word is set when the point lies outside every item.
  if (HIWORD(hit) != 0 || LOWORD(hit) >= Count()) return -1;
  return LOWORD(hit);
}

LPARAM ListBox::ItemData(int index) const {
  const LRESULT data = SendMessageW(hwnd, LB_GETITEMDATA, static_cast<WPARAM>(index), 0);
  return data == LB_ERR ? 0 : data;
}

void ListBox::SetItemData(int index, LPARAM data) {
  SendMessageW(hwnd, LB_SETITEMDATA, static_cast<WPARAM>(index), data);
}

void ListBox::RedrawItem(int index) {
  RECT rect{};
  if (SendMessageW(hwnd, LB_GETITEMRECT, static_cast<WPARAM>(index),
                   reinterpret_cast<LPARAM>(&rect)) != LB_ERR)
    InvalidateRect(hwnd, &rect, TRUE);
}

void ListBox::OnCommand(WORD code) {
  if (code == LBN_DBLCLK && onDoubleClick) onDoubleClick();
}

void ListBox::SetDropHandler(std::function<void(const std::vector<std::string>&)> handler) {
  onDrop_ = std::move(handler);
  DragAcceptFiles(hwnd, onDrop_ ? TRUE : FALSE);
}

void ListBox::PaintEmpty() {
  const ScopedPaint dc(hwnd);
  RECT client{};
  GetClientRect(hwnd, &client);
  FillRect(dc, &client, GetSysColorBrush(COLOR_WINDOW));
  const ScopedSelectObject font(dc,
                                reinterpret_cast<HGDIOBJ>(SendMessageW(hwnd, WM_GETFONT, 0, 0)));
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
  const std::wstring text = Widen(emptyText);
  RECT box = client;
  InflateRect(&box, -8, -8);
  // Centred both ways, wrapped where the list is narrow.
  RECT measured = box;
  DrawTextW(dc, text.c_str(), -1, &measured, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX | DT_CALCRECT);
  OffsetRect(&box, 0,
             std::max<LONG>(0, (box.bottom - box.top - (measured.bottom - measured.top)) / 2));
  DrawTextW(dc, text.c_str(), -1, &box, DT_CENTER | DT_WORDBREAK | DT_NOPREFIX);
}

LRESULT ListBox::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_PAINT) ++paints_;
  if (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST && onMouseMessage) onMouseMessage(msg, wp, lp);
  if (msg == WM_GETOBJECT && onGetObject) {
    if (const std::optional<LRESULT> answer = onGetObject(wp, lp)) return *answer;
  }
  if (!emptyText.empty()) {
    if (msg == WM_PAINT && Count() == 0) {
      PaintEmpty();
      return 0;
    }
    // The text comes and goes with the first item: the whole list is painted anew.
    if (msg == LB_ADDSTRING || msg == LB_INSERTSTRING || msg == LB_DELETESTRING ||
        msg == LB_RESETCONTENT) {
      const bool wasEmpty = Count() == 0;
      const LRESULT result = Wnd::WndProc(msg, wp, lp);
      if ((Count() == 0) != wasEmpty) InvalidateRect(hwnd, nullptr, TRUE);
      return result;
    }
  }
  if (msg == WM_DROPFILES) {
    auto* drop = reinterpret_cast<HDROP>(wp);
    std::vector<std::string> paths;
    const UINT count = DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
      std::wstring path(DragQueryFileW(drop, i, nullptr, 0) + 1, L'\0');
      path.resize(DragQueryFileW(drop, i, path.data(), static_cast<UINT>(path.size())));
      paths.push_back(Narrow(path));
    }
    DragFinish(drop);
    if (onDrop_) onDrop_(paths);
    return 0;
  }
  if (msg == WM_KEYDOWN && onKeyDown && onKeyDown(wp)) return 0;
  if (msg == WM_MOUSEMOVE && onMouseOverItem)
    onMouseOverItem(ItemAt(POINT{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)}));
  if (msg == WM_CONTEXTMENU && onContextMenu) {
    POINT screen{GET_X_LPARAM(lp), GET_Y_LPARAM(lp)};
    if (screen.x == -1 && screen.y == -1) {
      // From the keyboard: below the selected item, or at the list's corner.
      RECT item{};
      const int selected = Selection();
      if (selected < 0 || SendMessageW(hwnd, LB_GETITEMRECT, static_cast<WPARAM>(selected),
                                       reinterpret_cast<LPARAM>(&item)) == LB_ERR)
        item = RECT{};
      screen = POINT{item.left, item.bottom};
      ClientToScreen(hwnd, &screen);
    }
    onContextMenu(screen);
    return 0;
  }
  return Wnd::WndProc(msg, wp, lp);
}

void Label::Create(HWND parent, std::string_view text) {
  CreateControl(WC_STATICW, SS_LEFT | SS_NOPREFIX, 0, parent, Widen(text).c_str());
}

SIZE Label::TextExtent() const {
  const std::wstring text = Widen(GetText());
  SIZE size{};
  const ScopedGetDC dc(hwnd);
  const ScopedSelectObject font(dc,
                                reinterpret_cast<HGDIOBJ>(SendMessageW(hwnd, WM_GETFONT, 0, 0)));
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  return size;
}

void PictureBox::Create(HWND parent) {
  // SS_REALSIZECONTROL: the control keeps the size it is given rather than the bitmap's.
  CreateControl(WC_STATICW, SS_BITMAP | SS_REALSIZECONTROL, 0, parent);
}

void PictureBox::SetBitmap(ScopedBitmap bitmap) {
  SendMessageW(hwnd, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap.get()));
  bitmap_ = std::move(bitmap);
}

SIZE PictureBox::BitmapSize() const {
  BITMAP info{};
  if (!bitmap_ || !GetObjectW(bitmap_.get(), sizeof info, &info)) return SIZE{0, 0};
  return SIZE{info.bmWidth, info.bmHeight < 0 ? -info.bmHeight : info.bmHeight};
}

void TextView::Create(HWND parent, std::string_view text) {
  // Edit controls break lines at CR LF only.
  std::string lines;
  for (const char c : text) {
    if (c == '\n') lines += '\r';
    lines += c;
  }
  CreateControl(WC_EDITW, ES_MULTILINE | ES_READONLY | ES_AUTOVSCROLL | WS_VSCROLL | WS_TABSTOP,
                WS_EX_CLIENTEDGE, parent, Widen(lines).c_str());
}

void IconImage::Create(HWND parent) {
  // SS_REALSIZECONTROL keeps the size it is given and scales the picture to it.
  CreateControl(WC_STATICW, SS_ICON | SS_REALSIZECONTROL, 0, parent);
}

void IconImage::SetIcon(int id, int size) {
  HICON icon = static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, size, size, 0));
  if (!icon) return;
  SendMessageW(hwnd, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
  icon_.reset(icon);
}

void StatusBar::Create(HWND parent) {
  // Placed by the form like any other control; no grip, since the window has a fixed size.
  CreateControl(STATUSCLASSNAMEW, CCS_NORESIZE | CCS_NOPARENTALIGN | CCS_NODIVIDER, 0, parent);
}

void StatusBar::SetPanelWidths(const int* widths, int count) {
  std::vector<int> rights(static_cast<std::size_t>(count));
  int right = 0;
  for (int i = 0; i < count; ++i) {
    right = widths[i] < 0 ? -1 : right + widths[i];
    rights[static_cast<std::size_t>(i)] = right;
  }
  SendMessageW(hwnd, SB_SETPARTS, static_cast<WPARAM>(count),
               reinterpret_cast<LPARAM>(rights.data()));
}

int StatusBar::PanelCount() const {
  return static_cast<int>(SendMessageW(hwnd, SB_GETPARTS, 0, 0));
}

int StatusBar::PanelRight(int index) const {
  int rights[256] = {};
  const int count =
      static_cast<int>(SendMessageW(hwnd, SB_GETPARTS, 256, reinterpret_cast<LPARAM>(rights)));
  return index < count ? rights[index] : 0;
}

void StatusBar::SetPanelText(int index, std::string_view text) {
  const std::wstring wide = Widen(text);
  // Wine's bar paints the panel there and then (Windows' only marks it): a run sets two texts
  // before each pump, and each paint cost about as much as the pump's own messages. With redraw
  // off the panel is only marked, and the pump paints both.
  SendMessageW(hwnd, WM_SETREDRAW, FALSE, 0);
  SendMessageW(hwnd, SB_SETTEXTW, static_cast<WPARAM>(index),
               reinterpret_cast<LPARAM>(wide.c_str()));
  SendMessageW(hwnd, WM_SETREDRAW, TRUE, 0);
  RECT panel{};
  if (SendMessageW(hwnd, SB_GETRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&panel)))
    InvalidateRect(hwnd, &panel, FALSE);
}

std::string StatusBar::PanelText(int index) const {
  const LRESULT info = SendMessageW(hwnd, SB_GETTEXTLENGTHW, static_cast<WPARAM>(index), 0);
  std::wstring text(static_cast<std::size_t>(LOWORD(info)) + 1, L'\0');
  SendMessageW(hwnd, SB_GETTEXTW, static_cast<WPARAM>(index),
               reinterpret_cast<LPARAM>(text.data()));
  text.resize(LOWORD(info));
  return Narrow(text);
}

bool StatusBar::TextFits(int index, std::string_view text) const {
  RECT panel{};
  if (!SendMessageW(hwnd, SB_GETRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&panel)))
    return true;
  const std::wstring wide = Widen(text);
  SIZE extent{};
  {
    const ScopedGetDC dc(hwnd);
    const ScopedSelectObject font(dc,
                                  reinterpret_cast<HGDIOBJ>(SendMessageW(hwnd, WM_GETFONT, 0, 0)));
    GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &extent);
  }
  // The control draws a panel's text inside its sunken edge and a few pixels in from the left.
  const int margin = 2 * GetSystemMetrics(SM_CXEDGE) + 2;
  return extent.cx <= panel.right - panel.left - margin;
}

void ToolTip::Create(HWND owner, HWND tool, int maxWidth) {
  owner_ = owner;
  tool_ = tool;
  hwnd = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                         WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                         CW_USEDEFAULT, CW_USEDEFAULT, owner, nullptr, GetModuleHandleW(nullptr),
                         nullptr);
  if (!hwnd) return;
  TOOLINFOW info = Info();
  SendMessageW(hwnd, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
  // A width lets long paths and the lines after them wrap instead of running off the screen.
  SendMessageW(hwnd, TTM_SETMAXTIPWIDTH, 0, maxWidth);
}

TOOLINFOW ToolTip::Info() const {
  TOOLINFOW info{};
  info.cbSize = sizeof info;
  // The whole control is the tool. Its mouse messages come through Relay: with TTF_SUBCLASS the
  // tooltip would put a procedure in front of the tool's, and under wine each of the tool's
  // messages would cost trips to its server.
  info.uFlags = TTF_IDISHWND;
  info.hwnd = owner_;
  info.uId = reinterpret_cast<UINT_PTR>(tool_);
  info.lpszText = const_cast<wchar_t*>(text_.c_str());
  return info;
}

void ToolTip::SetTipText(std::string_view text) {
  std::wstring wide = Widen(text);
  if (!hwnd || wide == text_) return;
  text_ = std::move(wide);
  TOOLINFOW info = Info();
  SendMessageW(hwnd, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
}

void ToolTip::Relay(UINT msg, WPARAM wp, LPARAM lp) const {
  // The messages the tooltip would watch with TTF_SUBCLASS.
  switch (msg) {
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
      break;
    default:
      return;
  }
  if (!hwnd) return;
  MSG message{};
  message.hwnd = tool_;
  message.message = msg;
  message.wParam = wp;
  message.lParam = lp;
  SendMessageW(hwnd, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&message));
}

std::string ToolTip::TipText() const {
  std::wstring text(4096, L'\0');
  TOOLINFOW info = Info();
  info.lpszText = text.data();
  SendMessageW(hwnd, TTM_GETTEXTW, text.size(), reinterpret_cast<LPARAM>(&info));
  text.resize(wcsnlen(text.c_str(), text.size()));
  return Narrow(text);
}

void ToolTip::Activate(bool on) {
  if (hwnd) SendMessageW(hwnd, TTM_ACTIVATE, on ? TRUE : FALSE, 0);
}

void BevelPanel::Create(HWND parent, COLORREF colour, COLORREF textColour) {
  brush_.reset(CreateSolidBrush(colour));
  textColour_ = textColour;
  // The class paints nothing itself; WM_ERASEBKGND below fills with the panel's own brush.
  CreateCustom(L"NorvaleBevelPanel", nullptr, nullptr, WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0,
               parent, 0, 0, 0, 0);
}

LRESULT BevelPanel::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    case WM_ERASEBKGND: {
      RECT rect;
      GetClientRect(hwnd, &rect);
      FillRect(reinterpret_cast<HDC>(wp), &rect, brush_.get());
      // One pixel lowered: shadow along the top and left, highlight along the bottom and right.
      DrawEdge(reinterpret_cast<HDC>(wp), &rect, BDR_SUNKENOUTER, BF_RECT);
      return 1;
    }
    case WM_CTLCOLORSTATIC: {
      // Labels and the picture on the panel take its colour, not the dialog face.
      LOGBRUSH logBrush{};
      GetObjectW(brush_.get(), sizeof logBrush, &logBrush);
      SetBkColor(reinterpret_cast<HDC>(wp), logBrush.lbColor);
      // Fixed like the background: a dark theme's light text would vanish on it.
      SetTextColor(reinterpret_cast<HDC>(wp), textColour_);
      return reinterpret_cast<LRESULT>(brush_.get());
    }
    default:
      return Wnd::WndProc(msg, wp, lp);
  }
}

}  // namespace norvale::wingui
