#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "batch/BatchPaths.h"
#include "batch/BatchTexts.h"
#include "batch/RunBatch.h"

namespace norvale::test {

// A RunSink that words the run as the status line and message boxes of a window do, and logs it in
// order, one line each: "status:TEXT", "pump", "message:TEXT", "error:NAME" (the messages are kept
// apart, their wording belongs to trim). Pumps during a file's work are counted apart, as how often
// they come depends on the files' sizes.
class RecordingSink : public RunSink {
 public:
  explicit RecordingSink(std::vector<std::string> items) : items(std::move(items)) {}

  // The queue as a window hands it over: each item trimmed, with the folder it was found in.
  std::vector<RunItem> queue() const {
    std::vector<RunItem> queue;
    for (std::size_t i = 0; i < items.size(); ++i)
      queue.push_back({.path = std::string(TrimItem(items[i])),
                       .base = i < bases.size() ? bases[i] : std::string()});
    return queue;
  }

  void nothingQueued() override { log.push_back("message:" + std::string(NoFilesText)); }
  void fileStarting(const FileStart& start) override {
    started.push_back(CounterText(start.number, start.total));
    startedItems.push_back(start.index);
    log.push_back("status:" + ProgressText(FileNamePart(start.input)));
    inFile_ = false;
  }
  void fileFinished(const FileOutcome& outcome) override {
    if (outcome.failure) {
      log.push_back("error:" + outcome.input);
      errorMessages.push_back(Describe(*outcome.failure));
    }
    log.push_back("status:" + ResultLine(FileNamePart(outcome.input),
                                         ResultText(outcome, std::string(FileNamePart(
                                                                 outcome.output)))));
    outcomes.push_back(outcome);
    inFile_ = false;
  }
  void pump() override {
    if (inFile_) {
      ++workPumps;
      if (onWork) onWork(workPumps);
      return;
    }
    // The pump after a file's start or end; any others until its end come during its work.
    inFile_ = true;
    log.push_back("pump");
    ++pumps;
    if (onPump) onPump(pumps);
  }
  bool pumpsDuringFile() const override { return pumping; }
  bool stopRequested() const override { return stopAfterPump != 0 && pumps >= stopAfterPump; }
  void runFinished(const RunReport& report) override {
    reports.push_back(report);
    if (report.stopped) return;
    log.push_back("status:" + std::string(ReadyText));
    log.push_back("message:" + ClosingText(report));
  }

  std::vector<std::string> items;  // the queue, which a pump may change like Select or Clear
  std::vector<std::string> log;
  std::vector<std::string> errorMessages;
  std::vector<std::string> bases;  // the folder each item was found in; missing ones are empty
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

 private:
  bool inFile_ = false;
};

// A run over the sink's queue, as the window starts one.
inline BatchSummary RunBatch(RecordingSink& sink, const RunOptions& options = {}) {
  return norvale::RunBatch(sink.queue(), sink, options);
}

}  // namespace norvale::test
