#pragma once

// The main window of either toolkit, adding up the time spent in what the console does not do:
// its pumps and its updates of the list, the status bar, the title and the taskbar, and logging
// each pump: what it cost and how long input waited for it.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "batch/BatchPaths.h"
#include "batch/FolderWalk.h"
#include "ui/MainController.h"

namespace norvale::bench {

template <typename Form>
class TimedForm : public Form {
 public:
  using Clock = std::chrono::steady_clock;
  struct Cost {
    std::size_t calls = 0;
    Clock::duration time{};
  };
  Cost pumps, list, status, title, taskbar;
  // One pump of a run: the updates shown since the one before (the controller shows its pending
  // updates just before it hands the window its messages), then the messages' handling.
  struct PumpTimes {
    Clock::duration updates{};
    Clock::time_point start{}, end{};  // of the messages' handling
  };
  std::vector<PumpTimes> pumpLog;

  void pumpEvents() override {
    PumpTimes pump{updates_, Clock::now(), {}};
    Timed(pumps, [this] { Form::pumpEvents(); });
    pump.end = Clock::now();
    updates_ = {};
    pumpLog.push_back(pump);
  }
  void showRunProgress(std::size_t done, std::size_t total) override {
    Timed(taskbar, [&] { Form::showRunProgress(done, total); });
  }
  void setItemMark(std::size_t index, ItemMark mark) override {
    Timed(list, [&] { Form::setItemMark(index, mark); });
  }
  void selectItem(std::size_t index) override {
    Timed(list, [&] { Form::selectItem(index); });
  }
  void setPanelText(int panel, const std::string& text) override {
    Timed(status, [&] { Form::setPanelText(panel, text); });
  }
  void setTitle(const std::string& text) override {
    Timed(title, [&] { Form::setTitle(text); });
  }
  void Reset() {
    pumps = list = status = title = taskbar = {};
    pumpLog.clear();
    updates_ = {};
  }

 private:
  Clock::duration updates_{};

  template <typename F>
  void Timed(Cost& cost, F work) {
    const auto start = Clock::now();
    work();
    const auto time = Clock::now() - start;
    ++cost.calls;
    cost.time += time;
    if (&cost != &pumps) updates_ += time;
  }
};

// The pumps of one run: their number, their median cost (the updates shown and the messages
// handled), how long input waited between two of them (median and longest) and their share of the
// time from the first to the last: the pacing keeps that share whatever the reader's speed, so it
// tells what the pumps add to a run on a slow reader too.
template <typename PumpTimes>
void PrintPumps(const std::vector<PumpTimes>& log) {
  using Ms = std::chrono::duration<double, std::milli>;
  if (log.empty()) return;
  std::vector<double> cost, updates, messages, wait;
  for (std::size_t i = 0; i < log.size(); ++i) {
    updates.push_back(Ms(log[i].updates).count());
    messages.push_back(Ms(log[i].end - log[i].start).count());
    cost.push_back(updates.back() + messages.back());
    if (i > 0) wait.push_back(Ms(log[i].start - log[i - 1].end).count());
  }
  const auto median = [](std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  double all = 0;
  for (std::size_t i = 1; i < cost.size(); ++i) all += cost[i];
  const double span = Ms(log.back().end - log.front().end).count();
  std::printf(
      "           %zu pumps: median cost %.1f ms (updates %.1f, messages %.1f); input waited"
      " %.0f ms between pumps (median), %.0f ms at most; pumps took %.1f%% of the run\n",
      log.size(), median(cost), median(updates), median(messages), median(wait),
      wait.empty() ? 0.0 : *std::max_element(wait.begin(), wait.end()),
      span > 0 ? 100 * all / span : 0.0);
}

// Takes away what a run wrote, so that the next one starts from the same card.
inline void RemoveOutputs(const std::vector<QueuedFile>& queue) {
  for (const QueuedFile& file : queue) {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(file.path).parent_path() / OutputFolderName,
                                ec);
  }
}

}  // namespace norvale::bench
