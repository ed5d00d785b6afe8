// norvale-bench-window-run CARD [ROUNDS]: the Windows main window's run against the console's on
// the same card, from the page cache. Wine has no slow reader to offer, so this prints what the
// window adds to each file in milliseconds; on a card reader of R MB/s, a file of S MB takes about
// 2 S / R seconds (read and written back), and the window's run is 1 + added / that times the
// console's. Every CRW file under CARD runs through the console's batch window (results to NUL) and
// through the real main window (Decode, boxes answered at once), ROUNDS (3) times in alternating
// order, outputs removed first (not timed).
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "TimedForm.h"
#include "batch/BatchPaths.h"
#include "batch/FolderWalk.h"
#include "cli/ConsoleSink.h"
#include "ui/FormLayout.h"
#include "ui/win32/MainUnit.h"
#include "ui/win32/WinGui.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

using TimedForm = norvale::bench::TimedForm<norvale::TMainForm>;
using norvale::bench::RemoveOutputs;

int Run(const std::string& card, int rounds) {
  const std::vector<norvale::QueuedFile> queue = norvale::ExpandPaths({card}, {}, {});
  if (queue.empty()) throw std::runtime_error(card + ": no CRW file in it");
  std::vector<std::string> items;
  for (const norvale::QueuedFile& file : queue) items.push_back(file.path);

  TimedForm form;
  form.MessageBox = [](const std::string&, const std::string&, UINT) {};
  form.ReportBox = [](const std::string&, const std::string&, const std::vector<std::string>&) {};
  form.Show();
  norvale::wingui::PumpPendingMessages(form.hwnd);
  std::FILE* null = std::fopen("NUL", "w");
  if (!null) throw std::runtime_error("cannot open NUL");

  std::vector<double> added;
  for (int round = 0; round < rounds; ++round) {
    Clock::duration console{}, window{};
    const auto runConsole = [&] {
      RemoveOutputs(queue);
      norvale::ConsoleSink batch(queue, null, null, false);
      const auto start = Clock::now();
      norvale::RunBatch(batch.queue(), batch);
      console = Clock::now() - start;
    };
    const auto runWindow = [&] {
      RemoveOutputs(queue);
      form.Controller.SetItems(items);
      norvale::wingui::PumpPendingMessages(form.hwnd);
      form.Reset();
      const auto start = Clock::now();
      form.Button1Click();
      window = Clock::now() - start;
    };
    if (round % 2 == 0) {
      runConsole();
      runWindow();
    } else {
      runWindow();
      runConsole();
    }
    added.push_back((Ms(window) - Ms(console)) / static_cast<double>(queue.size()));
    std::printf("  round %d: console %8.1f ms  window %8.1f ms  the window adds %.2f ms a file\n",
                round + 1, Ms(console), Ms(window), added.back());
    for (const auto& [name, cost] :
         {std::pair{"pumps", form.pumps}, std::pair{"list", form.list},
          std::pair{"status bar", form.status}, std::pair{"title", form.title},
          std::pair{"taskbar", form.taskbar}})
      std::printf("           window's %-10s %6zu calls, %8.1f ms\n", name, cost.calls,
                  Ms(cost.time));
    norvale::bench::PrintPumps(form.pumpLog);
  }
  std::fclose(null);
  RemoveOutputs(queue);
  std::sort(added.begin(), added.end());
  const double median = added[added.size() / 2];
  // A 6 MB file read and written back at 20 MB/s.
  constexpr double fileMs = 2 * 6.0 / 20.0 * 1000;
  std::printf(
      "%zu files: the window adds %.2f ms a file (median); on a 20 MB/s reader with 6 MB"
      " files that is a ratio of %.3f  target <= 1.05  %s\n",
      queue.size(), median, 1 + median / fileMs, 1 + median / fileMs <= 1.05 ? "met" : "MISSED");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  if (argc < 2 || argc > 3 || rounds <= 0) {
    std::fprintf(stderr, "usage: %s CARD [ROUNDS]\n", argv[0]);
    return 2;
  }
  norvale::wingui::ApplicationTitle() = norvale::AppTitle;
  try {
    return Run(argv[1], rounds);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
