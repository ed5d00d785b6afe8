// Runs the window tests on the thread that owns the windows; any real dialog that opens fails the
// test and is dismissed, so no run can be left waiting for a user who never comes.
#include <windows.h>

#include <gtest/gtest.h>

#include "ui/FormLayout.h"
#include "ui/win32/WinGui.h"

namespace {

BOOL CALLBACK FindDefaultButton(HWND child, LPARAM found) {
  wchar_t className[16] = {};
  GetClassNameW(child, className, 16);
  const auto type = static_cast<DWORD>(GetWindowLongPtrW(child, GWL_STYLE)) & BS_TYPEMASK;
  if (lstrcmpiW(className, L"Button") != 0 || type != BS_DEFPUSHBUTTON || !IsWindowVisible(child))
    return TRUE;
  *reinterpret_cast<int*>(found) = GetDlgCtrlID(child);
  return FALSE;
}

// The id of the dialog's default button, the one drawn as such (wine's message boxes answer
// DM_GETDEFID with their template's, whatever button they made the default); IDCANCEL for none.
int DefaultButton(HWND dialog) {
  int found = IDCANCEL;
  EnumChildWindows(dialog, FindDefaultButton, reinterpret_cast<LPARAM>(&found));
  return found;
}

HWND opened = nullptr;

// Runs in the dialog's own loop, once the dialog has picked its default button: fails the test
// and closes the dialog with that button, which a box without Cancel (Yes and No) also takes.
void CALLBACK DismissDialog(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  if (!IsWindow(opened)) return;
  wchar_t title[256] = {};
  GetWindowTextW(opened, title, 256);
  const int button = DefaultButton(opened);
  ADD_FAILURE() << "a dialog was opened: " << norvale::wingui::Narrow(title) << " (default button "
                << button << ")";
  PostMessageW(opened, WM_COMMAND, static_cast<WPARAM>(button), 0);
}

LRESULT CALLBACK RefuseDialogs(int code, WPARAM wp, LPARAM lp) {
  if (code == HCBT_ACTIVATE) {
    const HWND window = reinterpret_cast<HWND>(wp);
    wchar_t className[32] = {};
    GetClassNameW(window, className, 32);
    // "#32770" is the class of dialogs, message boxes and the open dialog among them.
    if (lstrcmpW(className, L"#32770") == 0) {
      opened = window;
      SetTimer(nullptr, 0, 0, DismissDialog);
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
