#include "cli/ConsoleWindow.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "cli/Interrupts.h"
#include "cli/QuoteName.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <io.h>
#include <windows.h>
#endif

namespace norvale {

bool WriteText(std::FILE* stream, const std::string& text) {
#ifdef _WIN32
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  DWORD mode = 0;
  if (handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0) {
    // What the stream still buffers goes first, so the order on screen stays the order written.
    if (std::fflush(stream) != 0) return false;
    if (text.empty()) return true;
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    if (size <= 0) return std::fputs(text.c_str(), stream) >= 0;
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    // A console takes at most some tens of kilobytes per call on older systems.
    for (std::size_t done = 0; done < wide.size();) {
      std::size_t chunk = std::min<std::size_t>(wide.size() - done, 8192);
      // A surrogate pair stays in one call.
      if (chunk < wide.size() - done && IS_HIGH_SURROGATE(wide[done + chunk - 1])) --chunk;
      DWORD written = 0;
      if (WriteConsoleW(handle, wide.data() + done, static_cast<DWORD>(chunk), &written, nullptr) ==
              0 ||
          written == 0)
        return false;
      done += written;
    }
    return true;
  }
#endif
  return std::fputs(text.c_str(), stream) >= 0;
}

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

void ConsoleWindow::setReport(ReportFormat format, bool byteOrderMark) {
  report_ = format;
  if (const std::string header = ReportHeader(format, byteOrderMark); !header.empty())
    printLine(out_, header);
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
  std::string line = displayName(outcome.input) + ": " + what;
  if (check && check->check != "sound") {
    // The check may say the same words first: "not a CRW file: it starts with neither ...".
    line = check->check.starts_with(what) ? displayName(outcome.input) + ": " + check->check
                                          : line + ": " + check->check;
  }
  printLine(err_, line);
}

void ConsoleWindow::setStatusText(const std::string& text) {
  if (nextIsResult_) {
    // "Ready." comes in a progress line's place, with no file to count.
    start_ = {};
    if (!report_) printLine(out_, text);
  } else if (showProgress_) {
    // Carriage return and erase-to-end-of-line keep the progress on one line.
    const std::string counter =
        start_.total > 0 ? std::to_string(start_.number) + "/" + std::to_string(start_.total) + " "
                         : std::string();
    WriteText(err_, "\r\x1b[K" + counter + text);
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

bool ConsoleWindow::stopRequested() const {
  return InterruptRequested();
}

void ConsoleWindow::showReport(const RunReport& report) {
  if (!report.stopped) {
    showMessage(report.closing);
    return;
  }
  const std::string headline = ReportHeadline(report);
  showMessage(headline.substr(0, headline.find('\n')));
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
  const bool written = WriteText(stream, text + '\n') && std::fflush(stream) == 0;
  if (!written && stream == out_ && outputError_ == 0) outputError_ = errno != 0 ? errno : EIO;
}

}  // namespace norvale
