#pragma once

// The main window on Windows, on the system's own controls.
#include <windows.h>

#include <shobjidl.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "batch/RunBatch.h"
#include "ui/FormLayout.h"
#include "ui/win32/DetailsForm.h"
#include "ui/win32/OpenDialog.h"
#include "ui/win32/WinGui.h"

namespace norvale {

// Shows a modal message box with an OK button, titled `title`, centred on the screen; `icon` is 0
// for the run's messages, MB_ICONWARNING for a run that did not write every file and MB_ICONERROR
// for an error that ended a run.
using MessageBoxFunction =
    std::function<void(const std::string& text, const std::string& title, UINT icon)>;
void ShowMessageBox(const std::string& text, const std::string& title, UINT icon);
// Asks a question with Yes and No buttons, titled `title`; true for Yes.
using QuestionFunction = std::function<bool(const std::string& text, const std::string& title)>;
bool AskYesNo(const std::string& text, const std::string& title);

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
  QuestionFunction AskQuestion = AskYesNo;
  // The full path of the item under the mouse, and its outcome once a run has looked at it.
  wingui::ToolTip LBMainTip;
  // The program ends its event loop when this window is gone.
  bool QuitOnDestroy = false;

  void Button2Click();
  void Button3Click();
  void Button1Click();
  void FormCreate();

  // Files and folders dropped onto the list: files are queued as they are, folders as the CRW
  // files found inside them; they add to the list. Folders that gave no CRW file (none inside, or
  // not readable) are named in a message box, or in the status bar during a run. Returns true when
  // anything was queued.
  bool LBMainDropFiles(const std::vector<std::string>& paths);
  // Enter opens the selected item's details; Delete removes it (not during a run, whose queue is
  // fixed anyway).
  bool LBMainKeyDown(WPARAM key);
  // Opens the details window of item `index`, also during a run; null for no item.
  TDetailsForm* ShowDetails(int index);
  // The details windows still open.
  std::vector<TDetailsForm*> DetailsForms() const;
  // Ctrl+O opens Select, wherever the focus is; Escape during a run asks whether to stop.
  bool PreTranslateMessage(MSG& msg) override;
  // The list's context menu at `screen`: "Keep only failed files".
  void LBMainContextMenu(POINT screen);
  // Replaces the list with the items the last run did not write; returns how many are kept.
  int KeepOnlyFailed();
  // What the last run made of item `index`, if it looked at it.
  const FileOutcome* ItemOutcome(int index) const;
  // The tooltip text of item `index`: its path, then its outcome.
  std::string ItemTip(int index) const;
  // Asks whether to stop the run after the file in progress; true when it will stop.
  bool AskToStop();

  void Show(int command = SW_SHOWNORMAL);
  // The DPI the layout is scaled for.
  UINT Dpi() const { return dpi_; }

  // BatchWindow
  std::size_t itemCount() const override;
  std::string itemText(std::size_t index) const override;
  void setStatusText(const std::string& text) override;
  void pumpEvents() override;
  void showMessage(const std::string& text) override;
  bool stopRequested() const override { return stopRequested_ || closeRequested_; }
  void fileStarting(const FileStart& start) override;
  void reportOutcome(const FileOutcome& outcome) override;
  void showReport(const RunReport& report) override;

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
  void LBMainDrawItem(const DRAWITEMSTRUCT& item);
  void FocusList();
  // A new list: the last run's marks and counter go (not during a run).
  void ForgetRun();
  // The list item that holds queue slot `slot` of the run, or -1.
  int ItemOfSlot(std::size_t slot) const;
  void SetTaskbarProgress(TBPFLAG state, std::size_t done, std::size_t total);

  UINT dpi_ = 96;
  HFONT formFont_ = nullptr;
  HFONT statusFont_ = nullptr;
  HWND lastFocus_ = nullptr;
  int runDepth_ = 0;
  bool closeRequested_ = false;
  bool stopRequested_ = false;
  bool asking_ = false;
  // The open dialog comes back on the filter, folder and first name of the last confirmed
  // selection.
  int lastFilterIndex_ = 0;
  std::string lastFileName_;
  std::string lastFolder_;
  // The last run's outcomes by queue slot; each list item keeps its slot + 1 as its item data.
  std::vector<std::optional<FileOutcome>> outcomes_;
  std::size_t currentSlot_ = 0;
  bool marksShown_ = false;
  // The taskbar button's progress, once the shell has announced the button.
  UINT taskbarCreatedMessage_ = 0;
  ITaskbarList3* taskbar_ = nullptr;
  // Owned here and let go once their windows are closed.
  std::vector<std::unique_ptr<TDetailsForm>> details_;
};

}  // namespace norvale
