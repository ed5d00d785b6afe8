// Runs the window tests on the thread that owns the windows; any real dialog that opens fails the
// test and is dismissed, so no run can be left waiting for a user who never comes.
#include <windows.h>

#include <gtest/gtest.h>

#include "ui/FormLayout.h"
#include "ui/win32/WinGui.h"

namespace {

LRESULT CALLBACK RefuseDialogs(int code, WPARAM wp, LPARAM lp) {
  if (code == HCBT_ACTIVATE) {
    const HWND window = reinterpret_cast<HWND>(wp);
    wchar_t className[32] = {};
    GetClassNameW(window, className, 32);
    // "#32770" is the class of dialogs, message boxes and the open dialog among them.
    if (lstrcmpW(className, L"#32770") == 0) {
      wchar_t title[256] = {};
      GetWindowTextW(window, title, 256);
      ADD_FAILURE() << "a dialog was opened: " << norvale::wingui::Narrow(title);
      PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    }
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  norvale::wingui::ApplicationTitle() = norvale::AppTitle;
  HHOOK hook = SetWindowsHookExW(WH_CBT, RefuseDialogs, nullptr, GetCurrentThreadId());
  const int status = RUN_ALL_TESTS();
  UnhookWindowsHookEx(hook);
  return status;
}
