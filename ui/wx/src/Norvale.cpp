#include <wx/app.h>

#include "ui/wx/MainUnit.h"

class TNorvaleApp : public wxApp {
 public:
  bool OnInit() override {
    // Message boxes and the taskbar show this title.
    SetAppDisplayName(norvale::AppTitle);
    auto* mainForm = new norvale::TMainForm();
    SetTopWindow(mainForm);
    mainForm->Show();
    return true;
  }
};

wxIMPLEMENT_APP(TNorvaleApp);
