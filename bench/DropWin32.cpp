// norvale-bench-drop [FILES [ROUNDS]]: how long the main window takes to list a dropped card, and
// how long it stops handling input meanwhile. It drops the four folders of a generated card of
// FILES (800) CRW-named files onto the list as the shell does (WM_DROPFILES), ROUNDS (5) times over
// a cleared list, and times each drop until every file is listed and painted.
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>

#include "DropCard.h"
#include "ShellDrop.h"
#include "TempDir.h"
#include "ui/FormLayout.h"
#include "ui/win32/MainUnit.h"
#include "ui/win32/WinGui.h"

namespace {

namespace fs = std::filesystem;
using norvale::bench::Clock;

// Handles the messages queued so far as the program's loop does; returns the longest one.
Clock::duration Pump(HWND window) {
  Clock::duration longest{};
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    const auto start = Clock::now();
    if (!norvale::wingui::PreTranslate(window, msg)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    longest = std::max(longest, Clock::now() - start);
  }
  return longest;
}

int Run(int files, int rounds) {
  const norvale::test::TempDir work;
  const std::vector<fs::path> dropped = norvale::bench::MakeDropCard(work.path(), files, 4);

  norvale::bench::PrintWalkFigure(dropped);
  norvale::TMainForm form;
  form.MessageBox = [](const std::string&, const std::string&, UINT) {};
  form.Show();
  for (int i = 0; i < 20; ++i) Pump(form.hwnd);

  std::vector<norvale::bench::DropTiming> timings;
  for (int round = 0; round < rounds; ++round) {
    form.Controller.Clear();
    UpdateWindow(form.LBMain.hwnd);
    Pump(form.hwnd);
    norvale::bench::DropTiming timing;
    const auto start = Clock::now();
    PostMessageW(form.LBMain.hwnd, WM_DROPFILES,
                 reinterpret_cast<WPARAM>(norvale::test::MakeDrop(dropped)), 0);
    while (form.LBMain.Count() < files) {
      if (Clock::now() - start > std::chrono::seconds(60)) {
        std::fprintf(stderr, "only %d of %d files listed after 60 s\n", form.LBMain.Count(), files);
        return 1;
      }
      timing.longestDeaf = std::max(timing.longestDeaf, Pump(form.hwnd));
      if (form.LBMain.Count() < files) Sleep(1);
    }
    const auto before = Clock::now();
    UpdateWindow(form.LBMain.hwnd);
    timing.longestDeaf = std::max(timing.longestDeaf, Clock::now() - before);
    timing.listed = Clock::now() - start;
    timings.push_back(timing);
  }
  std::printf("status line after the drop: %s\n",
              form.SBar.PanelText(norvale::StatusPanelIndex).c_str());
  norvale::bench::PrintDropFigures("Win32 window", timings, files, 2000);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = norvale::bench::ReadDropArgs(argc, argv);
  if (!args) return 2;
  norvale::wingui::ApplicationTitle() = norvale::AppTitle;
  try {
    return Run(args->files, args->rounds);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
