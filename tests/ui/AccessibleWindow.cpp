// The main window after a run over two files, one written and one without a file tail, held open
// while a screen-reader check reads it over AT-SPI. Usage: ui_accessible_window CHECK [ARG...]:
// CHECK runs with its arguments once the run is over, and its exit status is this program's.
#include <wx/app.h>
#include <wx/process.h>
#include <wx/utils.h>

#include <cstdio>
#include <string>
#include <vector>

#include "CiffBuilder.h"
#include "TempDir.h"
#include "ui/wx/MainUnit.h"

using norvale::test::TempDir;

// Outside any unnamed namespace: wxIMPLEMENT_APP defines wxGetApp() for it.
class TAccessibleWindowApp : public wxApp {
 public:
  bool OnInit() override {
    if (argc < 2) {
      std::fprintf(stderr, "usage: ui_accessible_window CHECK [ARG...]\n");
      return false;
    }
    SetAppDisplayName(norvale::AppTitle);
    // Recovery tools name carved files like this one.
    const auto noTail = folder_ / "f0013665.crw";
    const auto good = folder_ / "IMG_0001.CRW";
    norvale::test::WriteFile(noTail, {'I'});
    norvale::test::WriteFile(
        good, norvale::test::WithSurplus(norvale::test::MakeCrw(700'000, 3), 100, 7));

    form_ = new TMainFormQuiet();
    SetTopWindow(form_);
    form_->Show();
    CallAfter([this, noTail, good] {
      form_->Controller.SetItems({good.string(), noTail.string()});
      form_->Controller.Decode();
      StartCheck();
    });
    return true;
  }

  int OnRun() override {
    wxApp::OnRun();
    return status_;
  }

 private:
  // The boxes a run ends with would wait for a user.
  struct TMainFormQuiet : norvale::TMainForm {
    TMainFormQuiet() {
      MessageBox = [](const wxString&, const wxString&, long) {};
      ReportBox = [](const wxString&, const wxString&, const std::vector<std::string>&,
                     const wxString&) {};
      Ask = [](const wxString&, const wxString&) { return false; };
    }
  };

  class TCheck : public wxProcess {
   public:
    explicit TCheck(TAccessibleWindowApp& app) : app_(app) {}
    void OnTerminate(int, int status) override {
      app_.status_ = status;
      app_.form_->Destroy();
      app_.ExitMainLoop();
      delete this;
    }

   private:
    TAccessibleWindowApp& app_;
  };

  void StartCheck() {
    std::vector<std::string> command;
    for (int i = 1; i < argc; ++i) command.push_back(argv[i].utf8_string());
    std::vector<const char*> args;
    for (const std::string& arg : command) args.push_back(arg.c_str());
    args.push_back(nullptr);
    if (wxExecute(args.data(), wxEXEC_ASYNC, new TCheck(*this)) <= 0) {
      std::fprintf(stderr, "cannot start %s\n", args[0]);
      status_ = 1;
      form_->Destroy();
      ExitMainLoop();
    }
  }

  TempDir folder_;
  TMainFormQuiet* form_ = nullptr;
  int status_ = 1;
};

wxIMPLEMENT_APP(TAccessibleWindowApp);
