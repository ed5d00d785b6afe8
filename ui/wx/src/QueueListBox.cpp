#include "ui/wx/QueueListBox.h"

#include <wx/dc.h>
#include <wx/dcclient.h>
#include <wx/renderer.h>
#include <wx/settings.h>

#include <algorithm>
#include <string>

#include "ui/MarkColours.h"
#include "ui/QueueTexts.h"

namespace norvale {

TQueueListBox::TQueueListBox(wxWindow* parent, wxWindowID id, const wxPoint& pos,
                             const wxSize& size, int itemHeight, long style)
    : wxVListBox(parent, id, pos, size, style), itemHeight_(itemHeight) {
  // A list box's colours, not the panel's it sits on.
  SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOX));
  SetForegroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_LISTBOXTEXT));
  // The theme's selection colour drawn flat, so that the marks are chosen against the colour
  // that is really behind them.
  SetSelectionBackground(wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHT));

  AccessibleContent content;
  content.name = [this] { return SpokenName; };
  content.rowCount = [this] { return items_.size(); };
  content.rowName = [this](std::size_t n) {
    return SpokenRow ? SpokenRow(static_cast<unsigned>(n)) : items_[n].text;
  };
  content.rowDescription = [this](std::size_t n) {
    return SpokenRowDetails ? SpokenRowDetails(static_cast<unsigned>(n)) : wxString();
  };
  content.selection = [this] { return GetSelection(); };
  content.rowRect = [this](std::size_t n) { return RowRect(static_cast<unsigned>(n)); };
  accessible_ = std::make_unique<TAccessible>(*this, AccessibleRole::List, std::move(content));
  // The mouse and the keys select through wx's own code, which says so only by this event.
  Bind(wxEVT_LISTBOX, &TQueueListBox::SelectionEvent, this);
  Bind(wxEVT_SET_FOCUS, &TQueueListBox::FocusEvent, this);
  Bind(wxEVT_KILL_FOCUS, &TQueueListBox::FocusEvent, this);
  Bind(wxEVT_PAINT, &TQueueListBox::PaintEvent, this);
}

TQueueListBox::~TQueueListBox() {
  // wx's own destruction, after this, can still send focus events.
  Unbind(wxEVT_LISTBOX, &TQueueListBox::SelectionEvent, this);
  Unbind(wxEVT_SET_FOCUS, &TQueueListBox::FocusEvent, this);
  Unbind(wxEVT_KILL_FOCUS, &TQueueListBox::FocusEvent, this);
  Unbind(wxEVT_PAINT, &TQueueListBox::PaintEvent, this);
}

void TQueueListBox::PaintEvent(wxPaintEvent& event) {
  // With rows, wx paints them.
  if (!items_.empty() || EmptyText.empty()) {
    event.Skip();
    return;
  }
  wxPaintDC dc(this);
  dc.SetBackground(wxBrush(GetBackgroundColour()));
  dc.Clear();
  dc.SetFont(GetFont());
  dc.SetTextForeground(wxSystemSettings::GetColour(wxSYS_COLOUR_GRAYTEXT));
  dc.DrawLabel(EmptyText, wxRect(GetClientSize()).Deflate(8), wxALIGN_CENTER);
}

void TQueueListBox::SelectionEvent(wxCommandEvent& event) {
  event.Skip();
  accessible_->SelectionChanged();
}

void TQueueListBox::FocusEvent(wxFocusEvent& event) {
  event.Skip();
  // The focus frame comes and goes with the focus.
  Refresh();
  accessible_->SelectionChanged();
}

void TQueueListBox::ItemsChanged() {
  SetItemCount(items_.size());
  Refresh();
}

void TQueueListBox::Set(const wxArrayString& texts) {
  SetSelection(wxNOT_FOUND);
  accessible_->RowsRemoved(0, items_.size());
  items_.clear();
  for (const wxString& text : texts) items_.push_back({text});
  accessible_->RowsInserted(0, items_.size());
  ItemsChanged();
  if (!items_.empty()) ScrollToRow(0);
}

void TQueueListBox::Append(const wxString& text) {
  Append(wxArrayString(1, &text));
}

void TQueueListBox::Append(const wxArrayString& texts) {
  const std::size_t from = items_.size();
  for (const wxString& text : texts) items_.push_back({text});
  accessible_->RowsInserted(from, texts.size());
  ItemsChanged();
}

void TQueueListBox::Delete(unsigned n) {
  if (n >= items_.size()) return;
  const int selected = GetSelection();
  items_.erase(items_.begin() + n);
  accessible_->RowsRemoved(n, 1);
  // The selection stays on its item; a deleted item leaves none.
  if (selected == static_cast<int>(n))
    SetSelection(wxNOT_FOUND);
  else if (selected > static_cast<int>(n))
    SetSelection(selected - 1);
  ItemsChanged();
}

void TQueueListBox::Clear() {
  Set({});
}

void TQueueListBox::SetSelection(int n) {
  wxVListBox::SetSelection(n);
  accessible_->SelectionChanged();
}

int TQueueListBox::GetSelections(wxArrayInt& selections) const {
  selections.clear();
  if (GetSelection() != wxNOT_FOUND) selections.push_back(GetSelection());
  return static_cast<int>(selections.size());
}

void TQueueListBox::EnsureVisible(int n) {
  if (n >= 0 && static_cast<unsigned>(n) < items_.size() && !IsRowVisible(n)) ScrollToRow(n);
}

int TQueueListBox::HitTest(const wxPoint& point) const {
  return VirtualHitTest(point.y);
}

void TQueueListBox::SetMark(unsigned n, ItemMark mark) {
  if (n >= items_.size() || items_[n].mark == mark) return;
  const bool columnBefore = AnyMark();
  items_[n].mark = mark;
  accessible_->RowChanged(n);
  // The first mark moves every text past the marks' column.
  if (AnyMark() != columnBefore)
    Refresh();
  else
    RefreshRow(n);
}

bool TQueueListBox::AnyMark() const {
  return std::any_of(items_.begin(), items_.end(),
                     [](const Item& item) { return item.mark != ItemMark::None; });
}

wxRect TQueueListBox::GetMarkRect(unsigned n) const {
  if (n >= items_.size() || !AnyMark()) return {};
  const wxRect row = GetItemRect(n);
  return {row.x + GetMargins().x + 1, row.y, row.height, row.height};
}

wxRect TQueueListBox::RowRect(unsigned n) const {
  const int first = static_cast<int>(GetVisibleRowsBegin());
  return {0, (static_cast<int>(n) - first) * itemHeight_, GetClientSize().x, itemHeight_};
}

wxColour TQueueListBox::MarkColour(ItemMark mark, const wxColour& background) {
  const Rgb colour =
      norvale::MarkColour(mark, {background.Red(), background.Green(), background.Blue()});
  return {colour.red, colour.green, colour.blue};
}

wxColour TQueueListBox::RowBackground(unsigned n) const {
  return IsSelected(n) ? GetSelectionBackground() : GetBackgroundColour();
}

void TQueueListBox::OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const {
  wxVListBox::OnDrawBackground(dc, rect, n);
  // Keyboard users see which row their keys act on.
  if (HasFocus() && IsCurrent(n))
    wxRendererNative::Get().DrawFocusRect(const_cast<TQueueListBox*>(this), dc, rect);
}

void TQueueListBox::OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const {
  const Item& item = items_[n];
  int textLeft = rect.x + 2;
  if (AnyMark()) {
    // A tick, a cross, a dash or a disc in a square of the row's height, like the Windows window's
    // marks.
    const int size = rect.height;
    const wxRect box(rect.x + 1, rect.y, size, size);
    textLeft = box.GetRight() + 3;
    if (item.mark != ItemMark::None) {
      dc.SetPen(wxPen(MarkColour(item.mark, RowBackground(static_cast<unsigned>(n))),
                      std::max(2, size / 6)));
      const auto at = [&](int x, int y) {
        return wxPoint(box.x + size * x / 100, box.y + size * y / 100);
      };
      if (item.mark == ItemMark::Written) {
        const wxPoint tick[] = {at(20, 55), at(42, 75), at(80, 25)};
        dc.DrawLines(3, tick);
      } else if (item.mark == ItemMark::Failed) {
        dc.DrawLine(at(25, 25), at(75, 75));
        dc.DrawLine(at(25, 75), at(75, 25));
      } else if (item.mark == ItemMark::Rebuilt) {
        dc.SetBrush(wxBrush(dc.GetPen().GetColour()));
        const wxPoint from = at(28, 28), to = at(72, 72);
        dc.DrawEllipse(wxRect(from, to));
      } else {
        dc.DrawLine(at(25, 50), at(75, 50));
      }
    }
  }
  dc.SetFont(GetFont());
  dc.SetTextForeground(IsSelected(n) ? wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT)
                                     : GetForegroundColour());
  const wxCoord textHeight = dc.GetCharHeight();
  // Long folders or names would make every row look the same: the name's end stays.
  const int room = rect.GetRight() - textLeft;
  const std::string shown = ElidePath(item.text.utf8_string(), [&dc, room](std::string_view text) {
    return dc.GetTextExtent(wxString::FromUTF8(text.data(), text.size())).GetWidth() <= room;
  });
  dc.DrawText(wxString::FromUTF8(shown), textLeft, rect.y + (rect.height - textHeight) / 2);
}

wxCoord TQueueListBox::OnMeasureItem(size_t) const {
  return itemHeight_;
}

}  // namespace norvale
