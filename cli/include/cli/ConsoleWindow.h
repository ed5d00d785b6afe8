#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "batch/RunBatch.h"

namespace norvale {

// The batch window of the command line: the queue is the arguments, result lines and the closing
// message go to stdout, errors to stderr, and on a terminal the progress shows on one stderr line.
class ConsoleWindow final : public BatchWindow {
 public:
  ConsoleWindow(std::vector<std::string> paths, std::FILE* out, std::FILE* err, bool showProgress);

  std::size_t itemCount() const override { return paths_.size(); }
  std::string itemText(std::size_t index) const override { return paths_.at(index); }
  void setStatusText(const std::string& text) override;
  void pumpEvents() override;
  void showMessage(const std::string& text) override;
  void reportFileError(const std::string& name, const std::string& message) override;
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
  std::FILE* out_;
  std::FILE* err_;
  bool showProgress_;
  bool progressShown_ = false;
  // The run's status texts alternate: a progress text, then that file's result line.
  bool nextIsResult_ = false;
  int outputError_ = 0;
};

}  // namespace norvale
