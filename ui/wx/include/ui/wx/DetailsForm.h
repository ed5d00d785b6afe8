#pragma once

#include <wx/dialog.h>

#include <string>
#include <utility>
#include <vector>

#include "ui/DetailsText.h"
#include "ui/wx/Dialogs.h"

class wxButton;
class wxFlexGridSizer;
class wxStaticBitmap;
class wxStaticText;

namespace norvale {

// What one queued file holds: its embedded picture scaled to fit, camera and date, size, the end
// the cut would take, the surplus, and the structure check before and after that cut. Modeless, so
// the batch run goes on around it; it reads only the bytes it shows.
class TDetailsForm : public wxDialog {
 public:
  TDetailsForm(wxWindow* parent, const std::string& utf8Path);

  wxStaticBitmap* Picture = nullptr;  // null when the file holds no picture
  wxStaticText* Camera = nullptr;
  wxStaticText* Taken = nullptr;
  wxStaticText* Size = nullptr;
  wxStaticText* End = nullptr;
  wxStaticText* Surplus = nullptr;
  wxStaticText* Before = nullptr;
  wxStaticText* After = nullptr;
  // "Rebuild with a reference...", for a file with no tail or an unsound cut; null otherwise.
  wxButton* RebuildButton = nullptr;
  // The rows the last rebuild left: what the copy kept and took, or why it was not written.
  std::vector<std::pair<wxStaticText*, wxStaticText*>> Rebuilt;
  // Replaceable so that tests answer the dialog and the box without a modal loop.
  OpenDialogFunction DOpen = ShowOpenDialog;
  MessageBoxFunction MessageBox = ShowMessageBox;

  // Asks for the reference and rebuilds the file into its usual output.
  void RebuildClick();

 private:
  void FormClose(wxCloseEvent& event);

  std::string path_;
  wxFlexGridSizer* rebuiltGrid_ = nullptr;
};

}  // namespace norvale
