#include <wx/app.h>

#include "ui/BackgroundWork.h"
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
  int OnExit() override {
    // A details window may still be reading its file; that thread reports to this application.
    norvale::WaitForBackgroundWork();
    return wxApp::OnExit();
  }
};

wxIMPLEMENT_APP(TNorvaleApp);
