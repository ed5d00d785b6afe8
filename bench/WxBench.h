#pragma once

// The start and end every wx benchmark shares: wxWidgets up on the current display without an
// event loop of its own, the application named as the program names it, `run`'s status returned
// and its error printed.
#include <wx/app.h>
#include <wx/init.h>

#include <cstdio>
#include <exception>

#include "ui/FormLayout.h"

namespace norvale::bench {

template <typename Run>
int RunWithWx(int argc, char** argv, Run run) {
  wxApp::SetInstance(new wxApp);
  if (!wxEntryStart(argc, argv)) {
    std::fprintf(stderr, "cannot start wxWidgets (no display?)\n");
    return 1;
  }
  wxTheApp->SetAppDisplayName(AppTitle);
  int status = 1;
  try {
    status = run();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
  }
  wxEntryCleanup();
  return status;
}

}  // namespace norvale::bench
