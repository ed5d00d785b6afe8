// The Windows program: sets the application title, opens the main window with the files and
// folders given on its command line queued, and runs the event loop until the window is closed.
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ui/BackgroundWork.h"
#include "ui/FormLayout.h"
#include "ui/win32/MainUnit.h"
#include "ui/win32/WinGui.h"

namespace {

// The paths Send To, "Open with" or a drop onto the program hand over, made full: a dialog the
// window opens later may change the current folder.
std::vector<std::string> StartPaths() {
  std::vector<std::string> paths;
  for (int i = 1; i < __argc; ++i) {
    std::wstring path = __wargv[i];
    // A full path is kept as given: the system's own completion drops a dot or blank ending a name.
    if (!path.empty() && !std::filesystem::path(path).is_absolute()) {
      const DWORD need = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
      std::wstring full(need, L'\0');
      const DWORD length = need ? GetFullPathNameW(path.c_str(), need, full.data(), nullptr) : 0;
      if (length > 0 && length < need) path.assign(full.data(), length);
    }
    if (!path.empty()) paths.push_back(norvale::wingui::Narrow(path));
  }
  return paths;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int show) {
  norvale::wingui::LoadLibrariesFromSystemOnly();
  norvale::wingui::ApplicationTitle() = norvale::AppTitle;
  norvale::TMainForm mainForm;
  mainForm.QuitOnDestroy = true;
  mainForm.Show(show);
  // Queued as a drop queues them, once the window shows; Decode stays the user's choice.
  if (const std::vector<std::string> paths = StartPaths(); !paths.empty())
    mainForm.Controller.Drop(paths);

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
