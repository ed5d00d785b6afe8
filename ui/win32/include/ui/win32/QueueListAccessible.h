#pragma once

// What screen readers learn of the queue. The list is owner-drawn, so the system's own accessible
// object knows neither what the list is for nor what the mark drawn in front of a row says; this
// one answers the names and leaves everything else (roles, states, places) to the system's.
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ui/win32/WinGui.h"

namespace norvale {

class QueueListAccessible {
 public:
  // The name of row `index`, in UTF-8.
  using NameFunction = std::function<std::string(int index)>;

  QueueListAccessible() = default;
  ~QueueListAccessible();
  QueueListAccessible(const QueueListAccessible&) = delete;
  QueueListAccessible& operator=(const QueueListAccessible&) = delete;

  // Answers WM_GETOBJECT for `list`'s client area: `listName` names the list, `itemName` each row.
  void Attach(wingui::ListBox& list, const std::string& listName, NameFunction itemName);
  // Tells screen readers that row `index` reads differently now.
  void NameChanged(int index) const;

  // The names, shared with the objects handed out: a screen reader may hold one past the window.
  struct Names {
    std::wstring list;
    NameFunction item;  // empty once the window is gone
  };

 private:
  static std::optional<LRESULT> Answer(HWND list, const std::shared_ptr<Names>& names, WPARAM wp,
                                       LPARAM lp);
  void Detach();

  HWND list_ = nullptr;
  std::shared_ptr<Names> names_;
};

}  // namespace norvale
