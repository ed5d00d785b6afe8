#pragma once

// What screen readers are told about the controls wx draws itself. GTK shows such a control as an
// unnamed panel with nothing inside; this gives it a role, a name and, for a list, one object per
// row, all asked for when a reader asks.
#include <wx/gdicmn.h>
#include <wx/string.h>

#include <cstddef>
#include <functional>
#include <memory>

class wxWindow;

namespace norvale {

enum class AccessibleRole { List, StatusBar };

// The answers, read at the time a screen reader asks; a status bar needs only `name`.
struct AccessibleContent {
  std::function<wxString()> name;
  std::function<std::size_t()> rowCount;
  std::function<wxString(std::size_t row)> rowName;
  std::function<wxString(std::size_t row)> rowDescription;
  std::function<int()> selection;                  // the selected row, or wxNOT_FOUND
  std::function<wxRect(std::size_t row)> rowRect;  // in the window's client coordinates
};

// Makes `window` readable by screen readers for as long as this object lives. The window's owner
// says what changed, so that readers that follow the window hear it.
class TAccessible {
 public:
  TAccessible(wxWindow& window, AccessibleRole role, AccessibleContent content);
  ~TAccessible();
  TAccessible(const TAccessible&) = delete;
  TAccessible& operator=(const TAccessible&) = delete;

  void RowsInserted(std::size_t from, std::size_t count);
  void RowsRemoved(std::size_t from, std::size_t count);
  // The row's name or description changed.
  void RowChanged(std::size_t row);
  // The selection moved, or the window took or lost the focus.
  void SelectionChanged();
  void NameChanged();

  struct State;

 private:
  std::unique_ptr<State> state_;
};

}  // namespace norvale
