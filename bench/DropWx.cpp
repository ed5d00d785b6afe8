// norvale-bench-drop [FILES [ROUNDS]]: how long the main window takes to list a dropped card, and
// how long it stops handling input meanwhile. It drops the four folders of a generated card of
// FILES (800) CRW-named files onto the list, ROUNDS (5) times over a cleared list, and times each
// drop until every file is listed and painted. Runs on the current X display.
#include <wx/app.h>
#include <wx/init.h>
#include <wx/statusbr.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <thread>

#include "DropCard.h"
#include "TempDir.h"
#include "WxBench.h"
#include "ui/wx/MainUnit.h"

namespace {

namespace fs = std::filesystem;
using norvale::bench::Clock;

int Run(int files, int rounds) {
  const norvale::test::TempDir work;
  const std::vector<fs::path> folders = norvale::bench::MakeDropCard(work.path(), files, 4);
  norvale::bench::PrintWalkFigure(folders);
  wxArrayString dropped;
  for (const fs::path& folder : folders) dropped.push_back(wxString::FromUTF8(folder.string()));

  auto* form = new norvale::TMainForm;
  form->MessageBox = [](const wxString&, const wxString&, long) {};
  form->Show();
  for (int i = 0; i < 20; ++i) wxTheApp->Yield();

  std::vector<norvale::bench::DropTiming> timings;
  for (int round = 0; round < rounds; ++round) {
    form->Controller.Clear();
    form->LBMain->Update();
    wxTheApp->Yield();
    norvale::bench::DropTiming timing;
    const auto start = Clock::now();
    form->LBMainDropFiles(dropped);
    timing.longestDeaf = Clock::now() - start;
    // What a walk on a thread of its own hands back arrives through the event loop.
    while (form->LBMain->GetCount() < static_cast<unsigned>(files)) {
      if (Clock::now() - start > std::chrono::seconds(60)) {
        std::fprintf(stderr, "only %u of %d files listed after 60 s\n", form->LBMain->GetCount(),
                     files);
        return 1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      const auto before = Clock::now();
      wxTheApp->Yield();
      timing.longestDeaf = std::max(timing.longestDeaf, Clock::now() - before);
    }
    const auto before = Clock::now();
    form->LBMain->Update();
    timing.longestDeaf = std::max(timing.longestDeaf, Clock::now() - before);
    timing.listed = Clock::now() - start;
    timings.push_back(timing);
  }
  const std::string status = form->SBar->GetStatusText(norvale::StatusPanelIndex).utf8_string();
  form->Destroy();
  std::printf("status line after the drop: %s\n", status.c_str());
  norvale::bench::PrintDropFigures("wx window", timings, files, 1000);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = norvale::bench::ReadDropArgs(argc, argv);
  if (!args) return 2;
  return norvale::bench::RunWithWx(argc, argv, [&] { return Run(args->files, args->rounds); });
}
