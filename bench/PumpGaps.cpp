// norvale-bench-pumps [MB_PER_S]: how long the window goes without handling input during a run on
// slow media. It queues large CRW files in the real main window (on the current X display), reads
// and writes them as a card reader of MB_PER_S megabytes a second would (20 by default), presses
// Decode and prints the largest and the 99th-percentile gap between two event pumps, in ms.
//
// The card reader is SlowReader.h's: reads and writes of regular files wait for its bus.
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
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "CiffBuilder.h"
#include "SlowReader.h"
#include "TempDir.h"
#include "WxBench.h"
#include "batch/BatchTexts.h"
#include "ui/wx/MainUnit.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

void WriteFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error(path.string() + ": cannot write");
}

// The main window, noting when each pump starts and ends.
class TimedForm : public norvale::TMainForm {
 public:
  void pumpEvents() override {
    const auto start = Clock::now();
    if (lastEnd_ != Clock::time_point{}) gaps.push_back(start - lastEnd_);
    TMainForm::pumpEvents();
    lastEnd_ = Clock::now();
  }
  void StartClock() { lastEnd_ = Clock::now(); }
  void StopClock() { gaps.push_back(Clock::now() - lastEnd_); }

  std::vector<Clock::duration> gaps;

 private:
  Clock::time_point lastEnd_{};
};

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

int Run(double mbPerSecond) {
  const norvale::test::TempDir work;

  // A 25 MB picture with 5 MB of surplus (searched from the end, then 25 MB written), and a 30 MB
  // file whose end is never found: the whole load is searched, the longest work without output.
  using norvale::test::MakeCrw;
  using norvale::test::WithSurplus;
  const std::vector<fs::path> inputs = {work / "LARGE_01.CRW", work / "BROKEN_02.CRW"};
  WriteFile(inputs[0], WithSurplus(MakeCrw(25'000'000, 3), 5'000'000, 7));
  auto broken = WithSurplus(MakeCrw(1'000'000, 3), 29'000'000, 8);
  broken[1'000'000 - 1] ^= 0xFF;  // the root directory's offset no longer closes the heap
  WriteFile(inputs[1], broken);
  // Queued three times over, for enough gaps that the 99th percentile is not the largest.
  constexpr int Rounds = 3;
  std::uint64_t bytes = 0;
  std::vector<std::string> items;
  for (int round = 0; round < Rounds; ++round) {
    for (const fs::path& input : inputs) {
      bytes += fs::file_size(input);
      items.push_back(input.string());
    }
  }

  auto* form = new TimedForm;
  form->MessageBox = [](const wxString&, const wxString&, long) {};
  form->ReportBox = [](const wxString&, const wxString&, const std::vector<std::string>&,
                       const wxString&) {};
  form->Show();
  for (int i = 0; i < 20; ++i) wxTheApp->Yield();
  form->Controller.SetItems(items);
  // Whatever the inputs left in the page cache, the reader's speed is what the run sees.
  norvale::bench::slow::bytesPerSecond = mbPerSecond * 1e6;
  const auto start = Clock::now();
  form->StartClock();
  wxCommandEvent click(wxEVT_BUTTON, form->Button1->GetId());
  form->Button1Click(click);
  form->StopClock();
  const auto elapsed = Clock::now() - start;
  norvale::bench::slow::bytesPerSecond = 0;
  const std::string status = form->SBar->GetStatusText(norvale::StatusPanelIndex).utf8_string();

  std::vector<Clock::duration> gaps = form->gaps;
  form->Destroy();
  std::sort(gaps.begin(), gaps.end());
  const std::size_t p99 = std::min(gaps.size() - 1, gaps.size() * 99 / 100);
  std::printf("reader speed:        %.1f MB/s (reads and writes share it)\n", mbPerSecond);
  std::printf("files:               %zu, %.1f MB in all; the run took %.2f s\n",
              static_cast<std::size_t>(items.size()), static_cast<double>(bytes) / 1e6,
              Ms(elapsed) / 1000);
  std::printf("through the reader:   %.1f MB\n",
              static_cast<double>(norvale::bench::slow::bytesThrough) / 1e6);
  std::printf("pumps:               %zu gaps\n", gaps.size());
  std::printf("largest gap:         %.1f ms\n", Ms(gaps.back()));
  std::printf("99th-percentile gap: %.1f ms\n", Ms(gaps[p99]));
  std::printf("median gap:          %.1f ms\n", Ms(gaps[gaps.size() / 2]));
  std::printf("target:              input answered within 100 ms: %s\n",
              Ms(gaps.back()) < 100 ? "met" : "MISSED");
  if (norvale::bench::slow::bytesThrough < bytes) {
    std::fprintf(stderr, "the files did not go through the slowed reader\n");
    return 1;
  }
  if (status != norvale::ReadyText) {
    std::fprintf(stderr, "the run did not end with \"Ready.\" (status: %s)\n", status.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const double mbPerSecond = argc > 1 ? std::atof(argv[1]) : 20.0;
  if (mbPerSecond <= 0) {
    std::fprintf(stderr, "usage: %s [MB_PER_S]\n", argv[0]);
    return 2;
  }
  return norvale::bench::RunWithWx(argc, argv, [&] { return Run(mbPerSecond); });
}
