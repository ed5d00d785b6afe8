#pragma once

// The main window of either toolkit, adding up the time spent in what the console does not do:
// its pumps and its updates of the list, the status bar and the title.
#include <chrono>
#include <cstddef>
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
  Cost pumps, list, status, title;

  void pumpEvents() override {
    Timed(pumps, [this] { Form::pumpEvents(); });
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
  void Reset() { pumps = list = status = title = {}; }

 private:
  template <typename F>
  static void Timed(Cost& cost, F work) {
    const auto start = Clock::now();
    work();
    ++cost.calls;
    cost.time += Clock::now() - start;
  }
};

// Takes away what a run wrote, so that the next one starts from the same card.
inline void RemoveOutputs(const std::vector<QueuedFile>& queue) {
  for (const QueuedFile& file : queue) {
    std::error_code ec;
    std::filesystem::remove_all(std::filesystem::path(file.path).parent_path() / OutputFolderName,
                                ec);
  }
}

}  // namespace norvale::bench
