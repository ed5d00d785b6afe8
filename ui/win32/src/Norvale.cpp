// The Windows program: sets the application title, opens the main window and runs the event loop
// until the window is closed.
#include <windows.h>

#include "ui/BackgroundWork.h"
#include "ui/FormLayout.h"
#include "ui/win32/MainUnit.h"
#include "ui/win32/WinGui.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
  norvale::wingui::ApplicationTitle() = norvale::AppTitle;
  norvale::TMainForm mainForm;
  mainForm.QuitOnDestroy = true;
  mainForm.Show(show);

  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
    // The window's shortcuts first; then Tab, the arrow keys and Enter move and press as in a
    // dialog.
    if (norvale::wingui::PreTranslate(mainForm.hwnd, msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  // A details window may still be reading its file.
  norvale::WaitForBackgroundWork();
  return static_cast<int>(msg.wParam);
}
