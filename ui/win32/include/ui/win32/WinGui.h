#pragma once

// A thin layer over the Win32 controls: one small class per control over a base that owns the
// window handle and receives its messages.
#include <windows.h>

#include <commctrl.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/win32/ScopedWin.h"

namespace norvale::wingui {

std::wstring Widen(std::string_view utf8);
std::string Narrow(std::wstring_view wide);

// Makes every DLL loaded by name from here on come from System32 only, where the system can
// (Windows 8, and 7 with KB2533623): a DLL of the same name in the program's folder (Downloads) or
// the current one is never taken. Called first thing at start-up.
void LoadLibrariesFromSystemOnly();
// A DLL of Windows loaded from System32 by its full path, whatever the search order; null if
// absent.
HMODULE SystemLibrary(const wchar_t* name);

// The title shown on every message box of the application (set once at start-up).
std::string& ApplicationTitle();

// Pixels at `dpi` for a length designed at 96 dpi.
int Scale(int designed, UINT dpi);
// The DPI of the window's monitor (per-monitor aware), or of the system on older Windows.
UINT DpiForWindow(HWND hwnd);
// The DPI of the monitor that holds `point`.
UINT DpiForPoint(POINT point);
// AdjustWindowRectEx for `dpi`, where the system can.
RECT WindowRectForClient(RECT client, DWORD style, DWORD exStyle, UINT dpi);
// The "Make text bigger" setting of Windows 10 and later, as a percentage from 100 to 225; 100
// where it is not set.
unsigned TextScalePercent();
// The system's status-bar font at `dpi`, `smaller` pixels less high; the caller owns it.
HFONT CreateStatusFont(UINT dpi, int smaller = 0);
// The system's message-box font at `dpi`; the caller owns it.
HFONT CreateMessageFont(UINT dpi);

// A font of `face` at `points` for `dpi`; the caller owns it.
HFONT CreatePointFont(std::string_view face, int points, UINT dpi);
// Moves the top-level window so that it lies on its monitor's work area, its corner first.
void KeepOnWorkArea(HWND hwnd);

// Gives `dialog`'s object the first look at a message from the queue (its keyboard shortcuts),
// then dialog keyboard navigation; true when the message needs no further dispatch. Windows of
// ours that `dialog` owns (a modeless details window) get the same for their messages.
bool PreTranslate(HWND dialog, MSG& msg);

// Handles the messages queued so far as the event loop would (PreTranslate, then dispatch); a quit
// request stays queued for the outer loop.
void PumpPendingMessages(HWND dialog);
// For WM_ACTIVATE, as a dialog does it: the child that had the focus when `window` was deactivated
// gets it back when it is activated again. True when it set the focus (the message is handled).
bool KeepFocusOnActivate(HWND window, WPARAM wp, HWND& lastFocus);

// Owns one window; a control's window procedure is replaced so that its messages reach the object
// too.
class Wnd {
 public:
  Wnd() = default;
  virtual ~Wnd();
  Wnd(const Wnd&) = delete;
  Wnd& operator=(const Wnd&) = delete;

  HWND hwnd = nullptr;

  static Wnd* FromHandle(HWND hwnd);

  void SetText(std::string_view utf8);
  std::string GetText() const;
  void SetFont(HFONT font);
  // Position in the parent's client coordinates.
  void SetBounds(int left, int top, int width, int height);
  RECT Bounds() const;
  bool HasStyle(DWORD style) const;
  void Focus();

  // A notification (WM_COMMAND code) the parent passes on to the control that sent it.
  virtual void OnCommand(WORD code);
  // A queued message for this window or one of its children, before it is dispatched; true when
  // it was handled.
  virtual bool PreTranslateMessage(MSG& msg);

 protected:
  // Creates a control of a system class and puts the object's procedure in front of the class's.
  void CreateControl(const wchar_t* className, DWORD style, DWORD exStyle, HWND parent,
                     const wchar_t* text = L"");
  // Creates a window of a class of our own, registered on first use with `background`.
  void CreateCustom(const wchar_t* className, HBRUSH background, HICON icon, DWORD style,
                    DWORD exStyle, HWND parent, int left, int top, int width, int height,
                    const wchar_t* text = L"");
  virtual LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp);
  // The handling the window would get without this object.
  LRESULT DefaultProc(UINT msg, WPARAM wp, LPARAM lp);

 private:
  static LRESULT CALLBACK CustomProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  static LRESULT CALLBACK ControlProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  void Detach();

  // The control's procedure before ours; null for a window of our own class.
  WNDPROC previous_ = nullptr;
};

class Button : public Wnd {
 public:
  void Create(HWND parent, std::string_view caption);
  std::function<void()> onClick;
  void OnCommand(WORD code) override;

 protected:
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;
};

// One of a group of choices, checked when clicked: the first of a group starts it and is its stop
// for the Tab key; the control after the last must start a group of its own.
class RadioButton : public Wnd {
 public:
  void Create(HWND parent, std::string_view caption, bool firstOfGroup);
  bool Checked() const;
  void SetChecked(bool checked);
  // Width and height of the caption in the control's font, without the mnemonic's mark.
  SIZE TextExtent() const;
  std::function<void()> onClick;
  void OnCommand(WORD code) override;
};

class ListBox : public Wnd {
 public:
  void Create(HWND parent, bool ownerDrawn = true);
  int Count() const;
  std::string Item(int index) const;
  void Add(std::string_view item);
  void Clear();
  void SetItemHeight(int height);
  // The selected item, or -1.
  int Selection() const;
  void SetSelection(int index);
  void Delete(int index);

  // Files and folders dropped from the file manager (full paths), when set; the list then accepts
  // drops.
  void SetDropHandler(std::function<void(const std::vector<std::string>&)> handler);
  // A key pressed in the list (WM_KEYDOWN); true when handled.
  std::function<bool(WPARAM key)> onKeyDown;
  // An item was double-clicked (it is the selected one).
  std::function<void()> onDoubleClick;
  void OnCommand(WORD code) override;
  // The mouse moved over item `index` (-1: over no item).
  std::function<void(int index)> onMouseOverItem;
  // A context menu was asked for at `screen`: where the mouse was, or for the keyboard below the
  // selected item.
  std::function<void(POINT screen)> onContextMenu;
  // Each mouse message, before the list handles it.
  std::function<void(UINT msg, WPARAM wp, LPARAM lp)> onMouseMessage;
  // WM_GETOBJECT's answer, or none to leave the request to the list.
  std::function<std::optional<LRESULT>(WPARAM wp, LPARAM lp)> onGetObject;
  // The item at `client` coordinates, or -1.
  int ItemAt(POINT client) const;
  // Drawn, greyed and centred, while the list has no item (UTF-8); none when empty.
  std::string emptyText;
  // A value kept beside item `index` (0 until set).
  LPARAM ItemData(int index) const;
  void SetItemData(int index, LPARAM data);
  void RedrawItem(int index);
  // How often the list has painted: a repaint asked for is still to come while this stays.
  std::size_t Paints() const { return paints_; }

 protected:
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  std::function<void(const std::vector<std::string>&)> onDrop_;
  std::size_t paints_ = 0;
  void PaintEmpty();
};

class Label : public Wnd {
 public:
  void Create(HWND parent, std::string_view text);
  // Width and height of the text in the control's font.
  SIZE TextExtent() const;
};

// A picture of its own: the control shows a bitmap and deletes it when it gets another or goes.
class PictureBox : public Wnd {
 public:
  void Create(HWND parent);
  void SetBitmap(ScopedBitmap bitmap);
  // The size of the bitmap shown; zero without one.
  SIZE BitmapSize() const;

 private:
  ScopedBitmap bitmap_;
};

// A read-only text of many lines that scrolls, can be selected and copied.
class TextView : public Wnd {
 public:
  void Create(HWND parent, std::string_view text);
};

class IconImage : public Wnd {
 public:
  void Create(HWND parent);
  // Shows the icon resource `id` at `size` pixels square.
  void SetIcon(int id, int size);

 private:
  ScopedIcon icon_;
};

class StatusBar : public Wnd {
 public:
  void Create(HWND parent);
  // Widths of the panels; -1 runs on to the right edge.
  void SetPanelWidths(const int* widths, int count);
  int PanelCount() const;
  // Right edge of each panel, as the control keeps them (-1 for the one that runs to the edge).
  int PanelRight(int index) const;
  void SetPanelText(int index, std::string_view text);
  std::string PanelText(int index) const;
  // Whether `text` shows whole in panel `index`, in the bar's font and inside its margins.
  bool TextFits(int index, std::string_view text) const;
};

// A tooltip over the whole of one control; its text is set from outside as the mouse moves.
class ToolTip : public Wnd {
 public:
  // `owner` is the window the tip belongs to, `tool` the control it shows over.
  void Create(HWND owner, HWND tool, int maxWidth);
  // Empty text shows no tip.
  void SetTipText(std::string_view text);
  // A mouse message of the tool, handed on from the tool's procedure.
  void Relay(UINT msg, WPARAM wp, LPARAM lp) const;
  // The text as the tooltip control keeps it.
  std::string TipText() const;
  // Off, the tip is hidden and stays so until it is switched on again.
  void Activate(bool on);

 private:
  TOOLINFOW Info() const;
  HWND owner_ = nullptr;
  HWND tool_ = nullptr;
  std::wstring text_;
};

// A plain child window of a fixed colour with a one-pixel lowered bevel; labels on it share its
// colour and write in `textColour`, whatever the system's theme.
class BevelPanel : public Wnd {
 public:
  void Create(HWND parent, COLORREF colour, COLORREF textColour);

 protected:
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  ScopedBrush brush_;
  COLORREF textColour_ = 0;
};

}  // namespace norvale::wingui
