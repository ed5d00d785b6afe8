#include "ui/win32/QueueListDraw.h"

#include <algorithm>
#include <vector>

#include "ui/MarkColours.h"
#include "ui/QueueTexts.h"
#include "ui/win32/ScopedWin.h"
#include "ui/win32/WinGui.h"

namespace norvale {
namespace {

// A tick for a file written, a cross for one that was not, a dash for one a stopped run never
// reached, a disc for a copy rebuilt from a reference, in a square of the item's height, in a
// colour that stands out from the row's `back`.
void DrawMark(HDC dc, const RECT& box, ItemMark mark, COLORREF back) {
  const int size = box.bottom - box.top;
  const Rgb shade = MarkColour(mark, {GetRValue(back), GetGValue(back), GetBValue(back)});
  const COLORREF colour = RGB(shade.red, shade.green, shade.blue);
  const wingui::ScopedGdiObj<HPEN> pen(CreatePen(PS_SOLID, std::max(2, size / 6), colour));
  const wingui::ScopedSelectObject penSelected(dc, pen.get());
  const auto at = [&](int x, int y) {
    return POINT{box.left + MulDiv(size, x, 100), box.top + MulDiv(size, y, 100)};
  };
  if (mark == ItemMark::Written) {
    const POINT tick[] = {at(20, 55), at(42, 75), at(80, 25)};
    Polyline(dc, tick, 3);
  } else if (mark == ItemMark::Failed) {
    const POINT down[] = {at(25, 25), at(75, 75)};
    const POINT up[] = {at(25, 75), at(75, 25)};
    Polyline(dc, down, 2);
    Polyline(dc, up, 2);
  } else if (mark == ItemMark::Rebuilt) {
    const wingui::ScopedBrush brush(CreateSolidBrush(colour));
    const wingui::ScopedSelectObject brushSelected(dc, brush.get());
    const POINT from = at(28, 28), to = at(72, 72);
    Ellipse(dc, from.x, from.y, to.x, to.y);
  } else {
    const POINT dash[] = {at(25, 50), at(75, 50)};
    Polyline(dc, dash, 2);
  }
}

}  // namespace

void DrawQueueItem(const DRAWITEMSTRUCT& item, HFONT font, bool marked, const std::string& text,
                   ItemMark mark) {
  HDC dc = item.hDC;
  RECT rect = item.rcItem;
  if (item.itemID == static_cast<UINT>(-1)) {
    if (item.itemState & ODS_FOCUS) DrawFocusRect(dc, &rect);
    return;
  }
  const bool selected = (item.itemState & ODS_SELECTED) != 0;
  const int background = selected ? COLOR_HIGHLIGHT : COLOR_WINDOW;
  FillRect(dc, &rect, GetSysColorBrush(background));
  RECT textBox = rect;
  textBox.left += 2;
  if (marked) {
    // While any item has a mark, every text moves past the marks' column.
    const int size = rect.bottom - rect.top;
    if (mark != ItemMark::None)
      DrawMark(dc, RECT{rect.left + 1, rect.top, rect.left + 1 + size, rect.bottom}, mark,
               GetSysColor(background));
    textBox.left = rect.left + size + 3;
  }
  HGDIOBJ oldFont = SelectObject(dc, font);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, GetSysColor(selected ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
  const int room = textBox.right - textBox.left;
  const std::wstring label = wingui::Widen(ElidePath(text, [dc, room](std::string_view candidate) {
    const std::wstring wide = wingui::Widen(candidate);
    SIZE size{};
    GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
    return size.cx <= room;
  }));
  DrawTextW(dc, label.c_str(), static_cast<int>(label.size()), &textBox,
            DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
  SelectObject(dc, oldFont);
  if (item.itemState & ODS_FOCUS) DrawFocusRect(dc, &rect);
}

void ShowListMenu(HWND owner, POINT screen, MainController& controller) {
  const std::vector<ListMenuEntry> entries = controller.ListMenu();
  HMENU menu = CreatePopupMenu();
  for (std::size_t i = 0; i < entries.size(); ++i)
    AppendMenuW(menu, MF_STRING | (entries[i].enabled ? MF_ENABLED : MF_GRAYED), i + 1,
                wingui::Widen(entries[i].caption).c_str());
  std::size_t chosen = 0;
  {
    // The menu's own loop may run inside a run's pump.
    const MainController::ModalScope modal(controller);
    chosen = static_cast<std::size_t>(TrackPopupMenu(menu,
                                                     TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY,
                                                     screen.x, screen.y, 0, owner, nullptr));
  }
  DestroyMenu(menu);
  // Run after the menu is gone, so that the list it changes is not under an open menu.
  if (chosen >= 1 && chosen <= entries.size()) controller.Run(entries[chosen - 1].command);
}

}  // namespace norvale
