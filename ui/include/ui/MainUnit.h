#pragma once

#include <wx/arrstr.h>
#include <wx/frame.h>
#include <wx/string.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/RunBatch.h"
#include "ui/FormLayout.h"
#include "ui/QueueListBox.h"

class wxButton;
class wxKeyEvent;
class wxPanel;
class wxStaticBitmap;
class wxStaticText;
class wxStatusBar;

namespace norvale {

// What the open dialog is shown with and, once confirmed, what it hands back.
struct OpenDialogState {
  wxString filter;
  wxString folder;      // in: the folder the dialog opens on; empty for the working directory
  int filterIndex = 0;  // in: the filter shown; out: the filter in use when confirmed
  wxString fileName;    // in: the text of the name box
  wxArrayString paths;  // out: the chosen full paths, in the dialog's order
};

// Shows the open dialog; true when the user confirmed a selection.
using OpenDialogFunction = std::function<bool(wxWindow* parent, OpenDialogState& state)>;
// Shows a modal message box with an OK button, titled `title`, centred on the screen; `icon` is
// wxICON_NONE for the run's messages, wxICON_WARNING for a drop that queued less than asked and
// wxICON_ERROR for an error that ended a run.
using MessageBoxFunction =
    std::function<void(const wxString& text, const wxString& title, long icon)>;

// Asks a yes-or-no question titled `title`; true for yes.
using QuestionFunction = std::function<bool(const wxString& text, const wxString& title)>;
// Shows the report of a run that did not write every file: the headline, and the list of files not
// written with their reasons in a form the user can copy.
using ReportBoxFunction =
    std::function<void(const wxString& headline, const wxString& details, const wxString& title)>;

bool ShowOpenDialog(wxWindow* parent, OpenDialogState& state);
void ShowMessageBox(const wxString& text, const wxString& title, long icon);
bool AskQuestion(const wxString& text, const wxString& title);
void ShowReportBox(const wxString& headline, const wxString& details, const wxString& title);

// The filter the open dialog is given: the labels of CrwFilter, with patterns that match ".crw"
// in any case (GTK's patterns are case-sensitive) and every file for "All Files" ("*.*" would hide
// names without an extension, which recovery tools leave).
inline constexpr const char* DialogCrwFilter = "CRW Files (*.CRW)|*.[cC][rR][wW]|All Files (*.*)|*";

// The main window: banner, queue of CRW files, Select / Clear / Decode and a three-field status
// bar.
class TMainForm : public wxFrame, public BatchWindow {
 public:
  TMainForm();
  ~TMainForm() override;

  wxButton* Button1 = nullptr;  // Decode
  TQueueListBox* LBMain = nullptr;
  wxButton* Button2 = nullptr;  // Select
  wxButton* Button3 = nullptr;  // Clear
  wxStatusBar* SBar = nullptr;
  wxPanel* Panel1 = nullptr;
  OpenDialogFunction DOpen = ShowOpenDialog;
  wxStaticBitmap* Image1 = nullptr;
  wxStaticText* L1 = nullptr;
  wxStaticText* Label2 = nullptr;

  // Replaceable so that tests can answer message boxes without a modal loop.
  MessageBoxFunction MessageBox = ShowMessageBox;
  QuestionFunction Ask = AskQuestion;
  ReportBoxFunction ReportBox = ShowReportBox;

  void Button2Click(wxCommandEvent& event);
  void Button3Click(wxCommandEvent& event);
  void Button1Click(wxCommandEvent& event);
  void FormCreate();

  // Files and folders dropped onto the list: files are queued as they are, folders as the CRW
  // files found inside them; they add to the list. Folders that gave no CRW file (none inside, or
  // not readable) are named in a message box, or in the status bar during a run. Returns true when
  // anything was queued.
  bool LBMainDropFiles(const wxArrayString& paths);
  // Delete removes the selected items (not during a run, whose queue is fixed anyway).
  void LBMainKeyDown(wxKeyEvent& event);
  // Enter or a double-click on a queued item opens its details window (also during a run).
  void LBMainDblClick(wxCommandEvent& event);
  // Opens the details window of item `index`; null when there is no such item.
  wxWindow* ShowDetails(int index);
  // Ctrl+O opens Select, wherever the focus is; Escape during a run asks whether to stop.
  void FormCharHook(wxKeyEvent& event);
  // Replaces the list with the items the last run did not write (from the list's context menu).
  void KeepOnlyFailed();
  // The tooltip of item `index`: its full path and, after a run, what became of it.
  wxString ItemToolTip(int index) const;

  // BatchWindow
  std::size_t itemCount() const override;
  std::string itemText(std::size_t index) const override;
  void setStatusText(const std::string& text) override;
  void pumpEvents() override;
  void showMessage(const std::string& text) override;
  bool stopRequested() const override { return closeRequested_ || stopRequested_; }
  void fileStarting(const FileStart& start) override;
  void pumpDuringFile() override;
  void reportOutcome(const FileOutcome& outcome) override;
  void showReport(const RunReport& report) override;

  // True while a Decode click is being handled; a click during a run nests one more (refused) call.
  bool IsRunning() const { return runDepth_ > 0; }

 private:
  void CreateComponents();
  void FormClose(wxCloseEvent& event);
  void Panel1Paint(wxPaintEvent& event);
  void LBMainMotion(wxMouseEvent& event);
  void LBMainContextMenu(wxContextMenuEvent& event);
  // Asks whether to stop after the file in progress; true when the user said yes.
  bool AskToStop();
  // The list changed: outcomes of the last run no longer belong to its items.
  void ForgetOutcomes();
  // Marks the non-blank items a stopped run did not reach.
  void MarkNotProcessed();
  // Whether a text fits the counter's panel; the counter shortens itself where it would not.
  std::function<bool(std::string_view)> CounterFits() const;

  int runDepth_ = 0;
  bool closeRequested_ = false;
  bool stopRequested_ = false;
  bool asking_ = false;       // the stop question is showing
  std::size_t runIndex_ = 0;  // the item in progress
  std::chrono::steady_clock::time_point lastPumpTime_{};
  // What the last run did to each item (by index, as the list stood when it started); the
  // reason is empty for a file that was written.
  struct ItemOutcome {
    bool written = false;
    wxString reason;
  };
  std::vector<std::optional<ItemOutcome>> outcomes_;
  bool marksValid_ = false;  // false once the list changed during the run
  // The open dialog reopens on the folder of the last confirmed selection.
  wxString lastFolder_;
  // The open dialog comes back on the filter and first name of the last confirmed selection.
  int lastFilterIndex_ = 0;
  wxString lastFileName_;
};

}  // namespace norvale
