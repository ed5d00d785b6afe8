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

// The batch window of the command line: the queue is the arguments, result lines and the closing
// message go to stdout, errors to stderr, and on a terminal the progress shows on one stderr line.
class ConsoleWindow final : public BatchWindow {
 public:
  ConsoleWindow(std::vector<std::string> paths, std::FILE* out, std::FILE* err, bool showProgress);
  // A queue from folder walks, whose items keep the folder they were found in.
  ConsoleWindow(const std::vector<QueuedFile>& queue, std::FILE* out, std::FILE* err,
                bool showProgress);

  // With a report, `out` carries only the report: one line per file (after the format's header)
  // instead of the result lines; the closing message goes to `err`. See ReportByteOrderMark for
  // `byteOrderMark`.
  void setReport(ReportFormat format, bool byteOrderMark = false);

  std::size_t itemCount() const override { return paths_.size(); }
  std::string itemText(std::size_t index) const override { return paths_.at(index); }
  std::string itemBase(std::size_t index) const override {
    return index < bases_.size() ? bases_[index] : std::string();
  }
  // Without a report, a file that got no output says why on `err`, as errors do.
  void reportOutcome(const FileOutcome& outcome) override;
  // The progress line counts the files: "12/783 Processing file ...".
  void fileStarting(const FileStart& start) override { start_ = start; }
  void setStatusText(const std::string& text) override;
  void pumpEvents() override;
  bool pumpsDuringFile() const override { return false; }
  void showMessage(const std::string& text) override;
  void reportFileError(const std::string& name, const std::string& message) override;
  // Ctrl-C stops the run after the file in progress.
  bool stopRequested() const override;
  // A stopped run says how far it got where the closing message would be: "Post-Process Stopped. -
  // 21 of 150 files processed; 129 not."
  void showReport(const RunReport& report) override;
  // Arguments are exact paths: a blank in a name is part of it.
  bool trimsItems() const override { return false; }
  // Control characters in names are shown escaped, so a name cannot forge lines or drive the
  // terminal.
  std::string displayName(const std::string& name) const override;

  // The error number of the first failed write to `out`, 0 while every write succeeded.
  int outputError() const { return outputError_; }

 private:
  void clearProgress();
  void printLine(std::FILE* stream, const std::string& text);

  std::vector<std::string> paths_;
  std::vector<std::string> bases_;
  std::optional<ReportFormat> report_;
  std::FILE* out_;
  std::FILE* err_;
  bool showProgress_;
  bool progressShown_ = false;
  // The run's status texts alternate: a progress text, then that file's result line.
  bool nextIsResult_ = false;
  FileStart start_{};
  int outputError_ = 0;
};

}  // namespace norvale
