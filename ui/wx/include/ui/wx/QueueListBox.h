#pragma once

#include <wx/arrstr.h>
#include <wx/dynarray.h>
#include <wx/vlbox.h>

#include <functional>
#include <memory>
#include <vector>

#include "ui/MainController.h"
#include "ui/wx/Accessible.h"

namespace norvale {

// The queue as a list of one-line texts, each with its mark. GTK's own list box cannot draw a
// picture beside an item, so this one draws every row itself; it offers the part of wxListBox the
// window uses, with the same events (wxEVT_LISTBOX, wxEVT_LISTBOX_DCLICK) and single selection.
class TQueueListBox : public wxVListBox {
 public:
  TQueueListBox(wxWindow* parent, wxWindowID id, const wxPoint& pos, const wxSize& size,
                int itemHeight, long style = wxLB_SINGLE);
  ~TQueueListBox() override;

  // What screen readers hear: the list's name, and each row's name and description (the item's
  // text and nothing until set).
  wxString SpokenName;
  // Drawn, greyed and centred, while the list has no item; none when empty.
  wxString EmptyText;
  std::function<wxString(unsigned n)> SpokenRow;
  std::function<wxString(unsigned n)> SpokenRowDetails;

  unsigned GetCount() const { return static_cast<unsigned>(items_.size()); }
  wxString GetString(unsigned n) const { return items_[n].text; }
  // Replaces every item; the marks go with the old items.
  void Set(const wxArrayString& texts);
  void Append(const wxString& text);
  void Append(const wxArrayString& texts);
  void Delete(unsigned n);
  void Clear();
  int GetSelections(wxArrayInt& selections) const;
  void SetSelection(int n);
  void EnsureVisible(int n);
  // The item under `point` (client coordinates), or wxNOT_FOUND.
  int HitTest(const wxPoint& point) const;

  ItemMark GetMark(unsigned n) const { return items_[n].mark; }
  void SetMark(unsigned n, ItemMark mark);
  // The square in which item `n`'s mark is drawn, in client coordinates; empty while no item has
  // a mark (the texts then start at the left edge).
  wxRect GetMarkRect(unsigned n) const;
  // The colour a mark is drawn in on a row of colour `background`.
  static wxColour MarkColour(ItemMark mark, const wxColour& background);
  // The colour row `n` is drawn on: the list's, or the selection's.
  wxColour RowBackground(unsigned n) const;

 protected:
  void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override;
  void OnDrawBackground(wxDC& dc, const wxRect& rect, size_t n) const override;
  wxCoord OnMeasureItem(size_t n) const override;

 private:
  struct Item {
    wxString text;
    ItemMark mark = ItemMark::None;
  };
  void ItemsChanged();
  bool AnyMark() const;
  void SelectionEvent(wxCommandEvent& event);
  void FocusEvent(wxFocusEvent& event);
  void PaintEvent(wxPaintEvent& event);
  // Where row `n` lies in client coordinates, also while it is scrolled away.
  wxRect RowRect(unsigned n) const;

  std::vector<Item> items_;
  int itemHeight_;
  std::unique_ptr<TAccessible> accessible_;
};

}  // namespace norvale
