// Starts wxWidgets around the GoogleTest run; listing the tests needs no display.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/init.h>
#include <wx/modalhook.h>

#include <cstdlib>

#include "ModalDialogs.h"
#include "ui/BackgroundWork.h"
#include "ui/wx/MainUnit.h"

namespace {

// Tests answer dialogs through the window's replaceable functions; a real modal dialog would wait
// for a user who never comes, so it fails the test and is cancelled before it shows, unless the
// test allows it and answers it itself.
class RefuseModalDialogs : public wxModalDialogHook {
 protected:
  int Enter(wxDialog* dialog) override {
    if (norvale::test::AllowModalDialogs::allowed()) return wxID_NONE;
    ADD_FAILURE() << "a modal dialog was opened: " << dialog->GetTitle().utf8_string();
    return wxID_CANCEL;
  }
  void Exit(wxDialog*) override {}
};

}  // namespace

int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  if (GTEST_FLAG_GET(list_tests)) return RUN_ALL_TESTS();

  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(argc, argv)) {
    fprintf(stderr, "cannot start wxWidgets (no display?)\n");
    return 1;
  }
  wxTheApp->SetAppDisplayName(norvale::AppTitle);
  // The desktop's font, as a desktop's settings daemon would set it: 8 points, the size the layout
  // was drawn for, unless the test run asks for another.
  const char* font = std::getenv("NORVALE_TEST_GTK_FONT");
  g_object_set(gtk_settings_get_default(), "gtk-font-name", font ? font : "Sans 8", nullptr);
  RefuseModalDialogs hook;
  hook.Register();
  const int status = RUN_ALL_TESTS();
  hook.Unregister();
  // As the program does: no reading or rebuilding thread may report to an application that is gone.
  norvale::WaitForBackgroundWork();
  wxEntryCleanup();
  return status;
}
