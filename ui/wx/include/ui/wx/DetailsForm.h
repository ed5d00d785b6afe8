#pragma once

#include <wx/dialog.h>

#include <string>

#include "ui/DetailsText.h"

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

 private:
  void FormClose(wxCloseEvent& event);
};

}  // namespace norvale
