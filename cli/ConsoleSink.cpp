#include "cli/ConsoleSink.h"

#include <algorithm>
#include <cerrno>
#include <utility>

#include "batch/BatchPaths.h"
#include "batch/BatchTexts.h"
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

namespace {

// Control characters in names are shown escaped, so that a name cannot forge lines or drive the
// terminal.
std::string Shown(const std::string& name) {
  return QuoteName(name);
}

}  // namespace

ConsoleSink::ConsoleSink(const std::vector<std::string>& paths, std::FILE* out, std::FILE* err,
                         bool showProgress)
    : out_(out), err_(err), showProgress_(showProgress) {
  for (const std::string& path : paths) queue_.push_back({.path = path});
}

ConsoleSink::ConsoleSink(const std::vector<QueuedFile>& queue, std::FILE* out, std::FILE* err,
                         bool showProgress)
    : out_(out), err_(err), showProgress_(showProgress) {
  for (const QueuedFile& file : queue) queue_.push_back({.path = file.path, .base = file.base});
}

void ConsoleSink::setReport(ReportFormat format, bool byteOrderMark) {
  report_ = format;
  if (const std::string header = ReportHeader(format, byteOrderMark); !header.empty())
    printLine(out_, header);
}

void ConsoleSink::nothingQueued() {
  printLine(report_ ? err_ : out_, std::string(NoFilesText));
}

void ConsoleSink::fileStarting(const FileStart& start) {
  showProgress(ProgressText(Shown(std::string(FileNamePart(start.input)))), start);
}

void ConsoleSink::showProgress(const std::string& text, const FileStart& start) {
  if (!showProgress_) return;
  const std::string counter =
      start.total > 0 ? std::to_string(start.number) + "/" + std::to_string(start.total) + " "
                      : std::string();
  // Carriage return and erase-to-end-of-line keep the progress on one line.
  WriteText(err_, "\r\x1b[K" + counter + text);
  std::fflush(err_);
  progressShown_ = true;
}

void ConsoleSink::fileFinished(const FileOutcome& outcome) {
  const std::string name = Shown(outcome.input);
  if (outcome.failure) {
    // Errors about the input itself name it once.
    const Failure& failure = *outcome.failure;
    printLine(err_, failure.path.empty() || failure.path == outcome.input
                        ? name + ": " + failure.detail
                        : name + ": " + Shown(failure.path) + ": " + failure.detail);
  }
  if (report_) {
    printLine(out_, ReportLine(*report_, outcome, CheckForReport(outcome)));
    return;
  }
  printLine(out_, ResultLine(Shown(std::string(FileNamePart(outcome.input))),
                             ResultText(outcome, Shown(std::string(FileNamePart(outcome.output))))));
  // A file the search turned down gets the reason the structure check finds, which says more than
  // the result line on stdout.
  if (outcome.result != FileResult::NotCrw && outcome.result != FileResult::NoTail) return;
  const auto check = CheckForReport(outcome);
  const std::string what = outcome.result == FileResult::NotCrw ? "not a CRW file" : "no end found";
  std::string line = name + ": " + what;
  if (check && check->check != "sound") {
    // The check may say the same words first: "not a CRW file: it starts with neither ...".
    line = check->check.starts_with(what) ? name + ": " + check->check : line + ": " + check->check;
  }
  printLine(err_, line);
}

bool ConsoleSink::stopRequested() const {
  return InterruptRequested();
}

void ConsoleSink::runFinished(const RunReport& run) {
  const RunReport report = WithNamesShown(run, Shown);
  if (report.flushFailure) printLine(err_, Describe(*report.flushFailure));
  std::FILE* closing = report_ ? err_ : out_;
  if (report.stopped) {
    const std::string headline = ReportHeadline(report);
    printLine(closing, headline.substr(0, headline.find('\n')));
    return;
  }
  // "Ready." takes the progress line's place, with no file to count.
  showProgress(std::string(ReadyText), {});
  printLine(closing, ClosingText(report));
}

void ConsoleSink::clearProgress() {
  if (!progressShown_) return;
  std::fputs("\r\x1b[K", err_);
  std::fflush(err_);
  progressShown_ = false;
}

void ConsoleSink::printLine(std::FILE* stream, const std::string& text) {
  clearProgress();
  errno = 0;
  const bool written = WriteText(stream, text + '\n') && std::fflush(stream) == 0;
  if (!written && stream == out_ && outputError_ == 0) outputError_ = errno != 0 ? errno : EIO;
}

}  // namespace norvale
