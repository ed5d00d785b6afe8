/*
 * Shows progress or failure on a window's taskbar button; until HandleMessage has received the
 * shell's message and obtained the taskbar object, both Show calls do nothing.
 */
#include "ui/win32/TaskbarProgress.h"

namespace norvale {

TaskbarProgress::TaskbarProgress()
    : createdMessage_(RegisterWindowMessageW(L"TaskbarButtonCreated")) {}

TaskbarProgress::~TaskbarProgress() = default;

bool TaskbarProgress::HandleMessage(UINT msg) {
  // Registration yields 0 on failure, which would otherwise match WM_NULL.
  if (msg != createdMessage_ || msg == 0) return false;
  // The shell has made (or, after a restart of Explorer, remade) the taskbar button.
  if (taskbar_) return true;
  if (!com_.emplace().ok()) {
    com_.reset();
    return true;
  }
  if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskbarList3,
                              reinterpret_cast<void**>(&taskbar_))) ||
      FAILED(taskbar_->HrInit())) {
    // The interface is released first, while COM is still held by com_.
    taskbar_.reset();
    com_.reset();
  }
  return true;
}

void TaskbarProgress::Show(HWND window, std::size_t done, std::size_t total) {
  if (!taskbar_) return;
  // A total of 0 removes the bar; 3 of 12 fills a quarter.
  taskbar_->SetProgressState(window, total == 0 ? TBPF_NOPROGRESS : TBPF_NORMAL);
  if (total > 0) taskbar_->SetProgressValue(window, done, total);
}

void TaskbarProgress::ShowFailed(HWND window) {
  if (taskbar_) taskbar_->SetProgressState(window, TBPF_ERROR);
}

}  // namespace norvale
