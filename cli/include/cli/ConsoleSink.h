#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "batch/FolderWalk.h"
#include "batch/RunBatch.h"
#include "cli/ReportPrinter.h"

namespace norvale {

// Writes UTF-8 text to `stream`: to a Windows console as UTF-16 through WriteConsoleW, which shows
// every name whatever the console's code page and font handling; elsewhere as the bytes given.
// False when the write failed.
bool WriteText(std::FILE* stream, const std::string& text);

// Where a run of the command line reports: the queue is the arguments, result lines and the
// closing message go to stdout, errors to stderr, and on a terminal the progress shows on one stderr
// line.
class ConsoleSink final : public RunSink {
 public:
  ConsoleSink(const std::vector<std::string>& paths, std::FILE* out, std::FILE* err,
              bool showProgress);
  // A queue from folder walks, whose items keep the folder they were found in.
  ConsoleSink(const std::vector<QueuedFile>& queue, std::FILE* out, std::FILE* err,
              bool showProgress);

  // With a report, `out` carries only the report: one line per file (after the format's header)
  // instead of the result lines; the closing message goes to `err`. See ReportByteOrderMark for
  // `byteOrderMark`.
  void setReport(ReportFormat format, bool byteOrderMark = false);

  // The run's queue. Arguments are exact paths: a blank in a name is part of it.
  const std::vector<RunItem>& queue() const { return queue_; }

  void nothingQueued() override;
  // The progress line counts the files: "12/783 Processing file ...".
  void fileStarting(const FileStart& start) override;
  // The result line; an error, or why a file the search turned down is no CRW, on `err`.
  void fileFinished(const FileOutcome& outcome) override;
  bool pumpsDuringFile() const override { return false; }
  // Ctrl-C stops the run after the file in progress.
  bool stopRequested() const override;
  // A stopped run says how far it got where the closing message would be: "Post-Process Stopped. -
  // 21 of 150 files processed; 129 not."
  void runFinished(const RunReport& report) override;

  // The error number of the first failed write to `out`, 0 while every write succeeded.
  int outputError() const { return outputError_; }

 private:
  void showProgress(const std::string& text, const FileStart& start);
  void clearProgress();
  void printLine(std::FILE* stream, const std::string& text);

  std::vector<RunItem> queue_;
  std::optional<ReportFormat> report_;
  std::FILE* out_;
  std::FILE* err_;
  bool showProgress_;
  bool progressShown_ = false;
  int outputError_ = 0;
};

}  // namespace norvale
