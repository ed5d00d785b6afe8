#pragma once

#include <wx/arrstr.h>
#include <wx/frame.h>
#include <wx/string.h>

#include <functional>
#include <string>

#include "batch/RunBatch.h"
#include "ui/FormLayout.h"

class wxButton;
class wxKeyEvent;
class wxListBox;
class wxPanel;
class wxStaticBitmap;
class wxStaticText;
class wxStatusBar;

namespace norvale {

// What the open dialog is shown with and, once confirmed, what it hands back.
struct OpenDialogState {
  wxString filter;
  int filterIndex = 0;  // in: the filter shown; out: the filter in use when confirmed
  wxString fileName;    // in: the text of the name box
  wxArrayString paths;  // out: the chosen full paths, in the dialog's order
};

// Shows the open dialog; true when the user confirmed a selection.
using OpenDialogFunction = std::function<bool(wxWindow* parent, OpenDialogState& state)>;
// Shows a modal message box with an OK button, titled `title`, centred on the screen; `icon` is
// wxICON_NONE for the run's messages and wxICON_ERROR for an error that ended a run.
using MessageBoxFunction =
    std::function<void(const wxString& text, const wxString& title, long icon)>;

bool ShowOpenDialog(wxWindow* parent, OpenDialogState& state);
void ShowMessageBox(const wxString& text, const wxString& title, long icon);

// True when a selection of these full paths fits the open dialog's name buffer.
bool FitsOpenDialogBuffer(const wxArrayString& paths);

// The main window: banner, queue of CRW files, Select / Clear / Decode and a three-field status
// bar.
class TMainForm : public wxFrame, public BatchWindow {
 public:
  TMainForm();
  ~TMainForm() override;

  wxButton* Button1 = nullptr;  // Decode
  wxListBox* LBMain = nullptr;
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

  void Button2Click(wxCommandEvent& event);
  void Button3Click(wxCommandEvent& event);
  void Button1Click(wxCommandEvent& event);
  void FormCreate();

  // Files and folders dropped onto the list: files are queued as they are, folders as the CRW
  // files found inside them; they add to the list. Folders that cannot be read are named in the
  // status bar. Returns true when anything was queued.
  bool LBMainDropFiles(const wxArrayString& paths);
  // Delete removes the selected items (not during a run, whose queue is fixed anyway).
  void LBMainKeyDown(wxKeyEvent& event);
  // Enter or a double-click on a queued item opens its details window (also during a run).
  void LBMainDblClick(wxCommandEvent& event);
  // Opens the details window of item `index`; null when there is no such item.
  wxWindow* ShowDetails(int index);
  // Ctrl+O opens Select, wherever the focus is.
  void FormCharHook(wxKeyEvent& event);

  // BatchWindow
  std::size_t itemCount() const override;
  std::string itemText(std::size_t index) const override;
  void setStatusText(const std::string& text) override;
  void pumpEvents() override;
  void showMessage(const std::string& text) override;
  bool stopRequested() const override { return closeRequested_; }

  // True while a Decode click is being handled; a click during a run nests one more (refused) call.
  bool IsRunning() const { return runDepth_ > 0; }

 private:
  void CreateComponents();
  void FormClose(wxCloseEvent& event);
  void Panel1Paint(wxPaintEvent& event);

  int runDepth_ = 0;
  bool closeRequested_ = false;
  // The open dialog comes back on the filter and first name of the last confirmed selection.
  int lastFilterIndex_ = 0;
  wxString lastFileName_;
};

}  // namespace norvale
