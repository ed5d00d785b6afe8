/*
 * Counts the live guards in one process-wide atomic and marks the running thread in a thread-local
 * flag, and turns a failed flush into a Failure.
 */
#include "RunGuard.h"

#include <atomic>
#include <filesystem>
#include <system_error>

#include "batch/RunBatch.h"
#include "io/FileIO.h"
#include "io/Utf8Path.h"

namespace norvale {

namespace {

std::atomic<int> runsInProgress{0};
thread_local bool runOnThisThread = false;

}  // namespace

namespace batch {

RunGuard::RunGuard() {
  runOnThisThread = true;
  ++runsInProgress;
}

RunGuard::~RunGuard() {
  // Clears the mark outright, so guards must not nest on one thread; RunBatch asks onThisThread()
  // before making one.
  runOnThisThread = false;
  --runsInProgress;
}

bool RunGuard::onThisThread() {
  return runOnThisThread;
}

std::optional<Failure> FlushWritten(const std::vector<std::string>& folders) {
  if (folders.empty()) return std::nullopt;
  std::vector<std::filesystem::path> paths;
  for (const std::string& folder : folders) paths.push_back(PathFromUtf8(folder));
  if (const std::error_code ec = FlushFileSystems(paths)) {
    // One flush covers all the folders, so the last one is named whichever failed.
    return Failure{.kind = FailureKind::Output,
                   .path = folders.back(),
                   .code = ec,
                   .detail = "cannot flush the written files to disk: " + ec.message()};
  }
  return std::nullopt;
}

}  // namespace batch

bool RunInProgress() {
  return runsInProgress.load() > 0;
}

}  // namespace norvale
