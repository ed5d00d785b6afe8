#include "cli/ConsoleWindow.h"

#include <cerrno>
#include <utility>

#include "cli/QuoteName.h"

namespace norvale {

ConsoleWindow::ConsoleWindow(std::vector<std::string> paths, std::FILE* out, std::FILE* err,
                             bool showProgress)
    : paths_(std::move(paths)), out_(out), err_(err), showProgress_(showProgress) {}

ConsoleWindow::ConsoleWindow(const std::vector<QueuedFile>& queue, std::FILE* out, std::FILE* err,
                             bool showProgress)
    : out_(out), err_(err), showProgress_(showProgress) {
  for (const QueuedFile& file : queue) {
    paths_.push_back(file.path);
    bases_.push_back(file.base);
  }
}

void ConsoleWindow::setReport(ReportFormat format) {
  report_ = format;
  if (const std::string header = ReportHeader(format); !header.empty()) printLine(out_, header);
}

void ConsoleWindow::reportOutcome(const FileOutcome& outcome) {
  if (report_) {
    printLine(out_, ReportLine(*report_, outcome, CheckForReport(outcome)));
    return;
  }
  // Failed files have had their error already; a file the search turned down gets the reason the
  // structure check finds, which says more than the result line on stdout.
  if (outcome.result != FileResult::NotCrw && outcome.result != FileResult::NoTail) return;
  const auto check = CheckForReport(outcome);
  const std::string what = outcome.result == FileResult::NotCrw ? "not a CRW file" : "no end found";
  printLine(err_, displayName(outcome.input) + ": " + what +
                      (check && check->check != "sound" ? ": " + check->check : std::string()));
}

void ConsoleWindow::setStatusText(const std::string& text) {
  if (nextIsResult_) {
    // "Ready." comes in a progress line's place, with no file to count.
    start_ = {};
    if (!report_) printLine(out_, text);
  } else if (showProgress_) {
    // Carriage return and erase-to-end-of-line keep the progress on one line.
    std::fputs("\r\x1b[K", err_);
    if (start_.total > 0) std::fprintf(err_, "%zu/%zu ", start_.number, start_.total);
    std::fputs(text.c_str(), err_);
    std::fflush(err_);
    progressShown_ = true;
  }
  nextIsResult_ = !nextIsResult_;
}

void ConsoleWindow::pumpEvents() {}

void ConsoleWindow::showMessage(const std::string& text) {
  printLine(report_ ? err_ : out_, text);
}

void ConsoleWindow::reportFileError(const std::string& name, const std::string& message) {
  // Errors about the input itself already start with its path; it is not repeated.
  const std::string prefix = name + ": ";
  printLine(err_, message.starts_with(prefix) ? message : prefix + message);
}

void ConsoleWindow::clearProgress() {
  if (!progressShown_) return;
  std::fputs("\r\x1b[K", err_);
  std::fflush(err_);
  progressShown_ = false;
}

std::string ConsoleWindow::displayName(const std::string& name) const {
  return QuoteName(name);
}

void ConsoleWindow::printLine(std::FILE* stream, const std::string& text) {
  clearProgress();
  errno = 0;
  const bool written = std::fputs(text.c_str(), stream) >= 0 && std::fputc('\n', stream) != EOF &&
                       std::fflush(stream) == 0;
  if (!written && stream == out_ && outputError_ == 0) outputError_ = errno != 0 ? errno : EIO;
}

}  // namespace norvale
