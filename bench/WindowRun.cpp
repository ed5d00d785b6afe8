// norvale-bench-window-run CARD [MB_PER_S [ROUNDS]]: the main window's run against the console's on
// the same card and the same slow reader. Every CRW file found under CARD is run through the
// console's batch window (what norvale-cli does with the folder: results to /dev/null, no progress
// line) and through the real main window on the current X display (its queue, Decode, the boxes
// answered at once), ROUNDS (2) times in alternating order, with every output removed and synced
// first (not timed). The card reader (SlowReader.h) moves MB_PER_S (20) megabytes a second, reads
// and writes together. Prints each pair's times and ratio, the median ratio, and where the window's
// time went beyond the console's: its pumps and its updates of the list, status bar and title.
#include <unistd.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/init.h>
#include <wx/statusbr.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "SlowReader.h"
#include "TimedForm.h"
#include "WxBench.h"
#include "batch/BatchPaths.h"
#include "batch/BatchTexts.h"
#include "batch/FolderWalk.h"
#include "cli/ConsoleSink.h"
#include "ui/wx/MainUnit.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
namespace slow = norvale::bench::slow;

double Seconds(Clock::duration d) {
  return std::chrono::duration<double>(d).count();
}

using TimedForm = norvale::bench::TimedForm<norvale::TMainForm>;
using norvale::bench::RemoveOutputs;

// One timed run on the slow reader; returns its wall time and checks that it went through the
// reader.
struct SlowRun {
  Clock::duration elapsed{};
  Clock::duration late{};  // of it, the reader's calls coming back late
  std::uint64_t through = 0;
};

template <typename F>
SlowRun OnSlowReader(double bytesPerSecond, F run) {
  slow::bytesThrough = 0;
  slow::lateness = {};
  slow::bytesPerSecond = bytesPerSecond;
  const auto start = Clock::now();
  run();
  SlowRun result;
  result.elapsed = Clock::now() - start;
  slow::bytesPerSecond = 0;
  result.through = slow::bytesThrough;
  result.late = slow::lateness;
  return result;
}

int Run(const fs::path& card, double mbPerSecond, int rounds) {
  const std::vector<norvale::QueuedFile> queue =
      norvale::ExpandPaths({card.string()},
                           [](const norvale::WalkProblem& problem) {
                             // A folder that gave nothing is told below, in the benchmark's words;
                             // a folder that cannot be read leaves the rest of the card to time.
                             if (!problem.gaveNothing)
                               std::fprintf(stderr, "%s: %s\n", problem.path.c_str(),
                                            problem.message.c_str());
                           },
                           {});
  if (queue.empty()) throw std::runtime_error(card.string() + ": no CRW file in it");
  std::vector<std::string> items;
  std::uintmax_t bytes = 0;
  for (const norvale::QueuedFile& file : queue) {
    items.push_back(file.path);
    bytes += fs::file_size(file.path);
  }

  auto* form = new TimedForm;
  form->MessageBox = [](const wxString&, const wxString&, long) {};
  form->ReportBox = [](const wxString&, const wxString&, const std::vector<std::string>&,
                       const wxString&) {};
  form->Show();
  for (int i = 0; i < 20; ++i) wxTheApp->Yield();
  std::FILE* null = std::fopen("/dev/null", "w");
  if (!null) throw std::runtime_error("cannot open /dev/null");

  std::printf("card: %zu CRW files, %.1f MB; reader: %.1f MB/s, reads and writes together\n",
              queue.size(), static_cast<double>(bytes) / 1e6, mbPerSecond);
  std::vector<double> ratios, ratiosOnTime;
  for (int round = 0; round < rounds; ++round) {
    SlowRun console, window;
    const auto runConsole = [&] {
      RemoveOutputs(queue);
      norvale::ConsoleSink batch(queue, null, null, false);
      console = OnSlowReader(mbPerSecond * 1e6, [&] { norvale::RunBatch(batch.queue(), batch); });
    };
    const auto runWindow = [&] {
      RemoveOutputs(queue);
      form->Controller.SetItems(items);
      wxTheApp->Yield();
      form->Reset();
      window = OnSlowReader(mbPerSecond * 1e6, [&] {
        wxCommandEvent click(wxEVT_BUTTON, form->Button1->GetId());
        form->Button1Click(click);
      });
    };
    if (round % 2 == 0) {
      runConsole();
      runWindow();
    } else {
      runWindow();
      runConsole();
    }
    if (console.through == 0 || window.through != console.through)
      std::fprintf(stderr, "the reader carried %llu bytes for the console, %llu for the window\n",
                   static_cast<unsigned long long>(console.through),
                   static_cast<unsigned long long>(window.through));
    const std::string status = form->SBar->GetStatusText(norvale::StatusPanelIndex).utf8_string();
    if (status != norvale::ReadyText)
      throw std::runtime_error("the window's run ended on " + status);
    ratios.push_back(Seconds(window.elapsed) / Seconds(console.elapsed));
    ratiosOnTime.push_back(Seconds(window.elapsed - window.late) /
                           Seconds(console.elapsed - console.late));
    std::printf(
        "  round %d: console %7.2f s  window %7.2f s  ratio %.3f  (%.1f MB through the"
        " reader each)\n",
        round + 1, Seconds(console.elapsed), Seconds(window.elapsed), ratios.back(),
        static_cast<double>(window.through) / 1e6);
    std::printf(
        "           the reader's calls came back late by %.1f ms (console), %.1f ms"
        " (window); without that, ratio %.3f\n",
        Seconds(console.late) * 1000, Seconds(window.late) * 1000, ratiosOnTime.back());
    Clock::duration spent{};
    for (const auto& [name, cost] :
         {std::pair{"pumps", form->pumps}, std::pair{"list", form->list},
          std::pair{"status bar", form->status}, std::pair{"title", form->title},
          std::pair{"taskbar", form->taskbar}}) {
      std::printf("           window's %-10s %6zu calls, %8.1f ms\n", name, cost.calls,
                  Seconds(cost.time) * 1000);
      spent += cost.time;
    }
    norvale::bench::PrintPumps(form->pumpLog);
    std::printf(
        "           window's other work         %8.1f ms\n",
        Seconds(window.elapsed - window.late - spent - (console.elapsed - console.late)) * 1000);
  }
  std::fclose(null);
  RemoveOutputs(queue);
  form->Destroy();
  const auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  std::printf("median ratio window / console: %.3f  target <= 1.05  %s\n", median(ratios),
              median(ratios) <= 1.05 ? "met" : "MISSED");
  std::printf("the same without the reader's late returns: %.3f\n", median(ratiosOnTime));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const double mbPerSecond = argc > 2 ? std::atof(argv[2]) : 20.0;
  const int rounds = argc > 3 ? std::atoi(argv[3]) : 2;
  if (argc < 2 || argc > 4 || mbPerSecond <= 0 || rounds <= 0) {
    std::fprintf(stderr, "usage: %s CARD [MB_PER_S [ROUNDS]]\n", argv[0]);
    return 2;
  }
  return norvale::bench::RunWithWx(argc, argv, [&] { return Run(argv[1], mbPerSecond, rounds); });
}
