#pragma once

// A run's progress on the window's taskbar button.
#include <windows.h>

#include <shobjidl.h>

#include <cstddef>
#include <optional>

#include "ui/win32/ScopedWin.h"

namespace norvale {

// Connects to the taskbar once the shell has announced the window's button, and lets go of it
// (and of COM) when destroyed.
class TaskbarProgress {
 public:
  TaskbarProgress();
  ~TaskbarProgress();
  TaskbarProgress(const TaskbarProgress&) = delete;
  TaskbarProgress& operator=(const TaskbarProgress&) = delete;

  // True for the shell's "TaskbarButtonCreated" message, which the window then needs not handle.
  bool HandleMessage(UINT msg);
  // File `done` + 1 of `total` is in progress; a `total` of 0 takes the progress away.
  void Show(HWND window, std::size_t done, std::size_t total);
  // Turns the bar red where it stands, until the next Show.
  void ShowFailed(HWND window);

 private:
  UINT createdMessage_ = 0;
  std::optional<wingui::ScopedCom> com_;  // before the taskbar, which goes first
  wingui::ScopedComPtr<ITaskbarList3> taskbar_;
};

}  // namespace norvale
