#pragma once

// The main window on Windows, on the system's own controls.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "batch/RunBatch.h"
#include "ui/FormLayout.h"
#include "ui/win32/OpenDialog.h"
#include "ui/win32/WinGui.h"

namespace norvale {

// Shows a modal message box with an OK button, titled `title`, centred on the screen; `icon` is 0
// for the run's messages and MB_ICONERROR for an error that ended a run.
using MessageBoxFunction =
    std::function<void(const std::string& text, const std::string& title, UINT icon)>;
void ShowMessageBox(const std::string& text, const std::string& title, UINT icon);

// The main window: banner, queue of CRW files, Select / Clear / Decode and a three-panel status
// bar.
class TMainForm : public wingui::Wnd, public BatchWindow {
 public:
  TMainForm();
  ~TMainForm() override;

  wingui::Button Button1;  // Decode
  wingui::ListBox LBMain;
  wingui::Button Button2;  // Select
  wingui::Button Button3;  // Clear
  wingui::StatusBar SBar;
  wingui::BevelPanel Panel1;
  OpenDialogFunction DOpen = ShowOpenDialog;
  wingui::IconImage Image1;
  wingui::Label L1;
  wingui::Label Label2;

  // Replaceable so that tests can answer message boxes without a modal loop.
  MessageBoxFunction MessageBox = ShowMessageBox;
  // The program ends its event loop when this window is gone.
  bool QuitOnDestroy = false;

  void Button2Click();
  void Button3Click();
  void Button1Click();
  void FormCreate();

  // Files and folders dropped onto the list: files are queued as they are, folders as the CRW
  // files found inside them; they add to the list. Folders that cannot be read are named in the
  // status bar. Returns true when anything was queued.
  bool LBMainDropFiles(const std::vector<std::string>& paths);
  // Delete removes the selected item (not during a run, whose queue is fixed anyway).
  bool LBMainKeyDown(WPARAM key);
  // Ctrl+O opens Select, wherever the focus is.
  bool PreTranslateMessage(MSG& msg) override;

  void Show(int command = SW_SHOWNORMAL);
  // The DPI the layout is scaled for.
  UINT Dpi() const { return dpi_; }

  // BatchWindow
  std::size_t itemCount() const override;
  std::string itemText(std::size_t index) const override;
  void setStatusText(const std::string& text) override;
  void pumpEvents() override;
  void showMessage(const std::string& text) override;
  bool stopRequested() const override { return closeRequested_; }

  // True while a Decode click is being handled.
  bool IsRunning() const { return runDepth_ > 0; }

 protected:
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  void CreateComponents();
  // Places and sizes everything for `dpi`, with fonts and icon to match.
  void Layout(UINT dpi);
  void FormClose();
  void DeleteFonts();

  UINT dpi_ = 96;
  HFONT formFont_ = nullptr;
  HFONT statusFont_ = nullptr;
  HWND lastFocus_ = nullptr;
  int runDepth_ = 0;
  bool closeRequested_ = false;
  // The open dialog comes back on the filter and first name of the last confirmed selection.
  int lastFilterIndex_ = 0;
  std::string lastFileName_;
};

}  // namespace norvale
