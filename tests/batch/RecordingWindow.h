#pragma once

#include <cstddef>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "batch/RunBatch.h"

namespace norvale::test {

// A BatchWindow that logs every call, in order, as one line each: "status:TEXT", "pump",
// "message:TEXT", "error:NAME" (the messages are kept apart, their wording belongs to trim).
class RecordingWindow : public BatchWindow {
 public:
  explicit RecordingWindow(std::vector<std::string> items) : items(std::move(items)) {}

  std::size_t itemCount() const override { return items.size(); }
  std::string itemText(std::size_t index) const override {
    if (index >= items.size()) {
      throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
    }
    return items[index];
  }
  void setStatusText(const std::string& text) override { log.push_back("status:" + text); }
  void pumpEvents() override {
    log.push_back("pump");
    ++pumps;
    if (onPump) onPump(pumps);
  }
  void showMessage(const std::string& text) override { log.push_back("message:" + text); }
  void reportFileError(const std::string& name, const std::string& message) override {
    log.push_back("error:" + name);
    errorMessages.push_back(message);
  }
  bool stopRequested() const override { return stopAfterPump != 0 && pumps >= stopAfterPump; }
  std::string itemBase(std::size_t index) const override {
    return index < bases.size() ? bases[index] : std::string();
  }
  void reportOutcome(const FileOutcome& outcome) override { outcomes.push_back(outcome); }
  // Kept apart from the log: how often they come depends on the files' sizes.
  void fileStarting(const FileStart& start) override {
    started.push_back(CounterText(start.number, start.total));
    startedItems.push_back(start.index);
  }
  void pumpDuringFile() override {
    ++workPumps;
    if (onWork) onWork(workPumps);
  }
  bool pumpsDuringFile() const override { return pumping; }
  void showReport(const RunReport& report) override {
    reports.push_back(report);
    BatchWindow::showReport(report);
  }

  std::vector<std::string> items;  // the queue, which a pump may change like Select or Clear
  std::vector<std::string> log;
  std::vector<std::string> errorMessages;
  std::vector<std::string> bases;  // itemBase by index; missing ones are empty
  std::vector<FileOutcome> outcomes;
  std::function<void(int pumpNumber)> onPump;  // runs inside the pump, as a click handler would
  std::vector<std::string> started;            // "n / N" for each file started
  std::vector<std::size_t> startedItems;       // and the index of its item
  std::vector<RunReport> reports;
  std::function<void(int workPump)> onWork;  // runs inside a pump during a file's work
  int workPumps = 0;
  bool pumping = true;  // false: a front end with nothing to pump during a file
  int pumps = 0;
  int stopAfterPump = 0;  // 0: never
};

}  // namespace norvale::test
