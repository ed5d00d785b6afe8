#include <wx/app.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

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
    // The files and folders a file manager's "Open with" hands over, queued as a drop queues
    // them; made full, since a dialog may change the current folder later.
    std::vector<std::string> paths;
    for (int i = 1; i < argc; ++i) {
      std::filesystem::path path(std::string(argv[i].fn_str()));
      std::error_code error;
      if (const auto full = std::filesystem::absolute(path, error); !error) path = full;
      if (!path.empty()) paths.push_back(path.string());
    }
    if (!paths.empty()) mainForm->Controller.Drop(paths);
    return true;
  }
  int OnExit() override {
    // A details window may still be reading its file; that thread reports to this application.
    norvale::WaitForBackgroundWork();
    return wxApp::OnExit();
  }
};

wxIMPLEMENT_APP(TNorvaleApp);
