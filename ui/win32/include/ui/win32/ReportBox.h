#pragma once

// The closing box of a run whose report is too long for a message box, which cannot scroll.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "ui/win32/WinGui.h"

namespace norvale {

// Shows a modal message box with an OK button, titled `title`, centred on the screen; `icon` is 0,
// MB_ICONWARNING or MB_ICONERROR. A text too long for a message box shows in a box that scrolls.
using MessageBoxFunction =
    std::function<void(const std::string& text, const std::string& title, UINT icon)>;
void ShowMessageBox(const std::string& text, const std::string& title, UINT icon);
// Asks a question with Yes and No buttons, titled `title`; true for Yes.
using QuestionFunction = std::function<bool(const std::string& text, const std::string& title)>;
bool AskYesNo(const std::string& text, const std::string& title);

// The report of a run, in a TReportBox whatever its length.
using ReportBoxFunction = std::function<void(const std::string& text, const std::string& title,
                                             const std::vector<std::string>& folders)>;
void ShowReportBox(const std::string& text, const std::string& title,
                   const std::vector<std::string>& folders);

// Whether `text` fits into a message box on the primary monitor's work area.
bool FitsMessageBox(const std::string& text);

// Opens a folder in Explorer; false when that failed.
using OpenFolderFunction = std::function<bool(const std::string& folder)>;
bool OpenFolderInShell(const std::string& folder);

// A box titled `title` with `text` in a read-only field that scrolls and can be selected and
// copied, the run's output folders with "Open folder", "Copy" and an OK button with the focus; at
// most the size of the work area, centred on it.
class TReportBox : public wingui::Wnd {
 public:
  TReportBox(const std::string& text, const std::string& title,
             const std::vector<std::string>& folders = {});
  ~TReportBox() override;

  wingui::TextView Text;
  wingui::ListBox Folders;  // only with folders
  wingui::Button OpenButton;
  wingui::Button CopyButton;
  wingui::Button OKButton;
  OpenFolderFunction OpenFolder = OpenFolderInShell;
  // What Copy puts on the clipboard: the text, then the folders.
  std::string Report;

  // Shows the box and waits for OK, Enter, Escape or its close box; every other window of the
  // thread takes no input meanwhile, as with a task-modal message box.
  void ShowModal();
  // Fonts and layout for `dpi`, centred on the work area of the monitor that holds `suggested`:
  // what WM_DPICHANGED asks for.
  void Rescale(UINT dpi, const RECT& suggested);

 protected:
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  // Sizes the box to its text at `dpi` within `work`, centred on it.
  void Layout(UINT dpi, const RECT& work);

  wingui::ScopedFont font_;
  bool done_ = false;
};

}  // namespace norvale
