#include "batch/RunBatch.h"

#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "batch/BatchPaths.h"
#include "batch/BatchTexts.h"
#include "trim/PostProcess.h"
#include "trim/Utf8Path.h"

namespace norvale {
namespace {

// Everything runs on the one user-interface thread; a Decode click handled during a pump must not
// start a second run inside the first.
thread_local bool runInProgress = false;

class RunGuard {
 public:
  RunGuard() { runInProgress = true; }
  ~RunGuard() { runInProgress = false; }
  RunGuard(const RunGuard&) = delete;
  RunGuard& operator=(const RunGuard&) = delete;
};

void CreateFolder(const std::string& folder) {
  const std::filesystem::path path = PathFromUtf8(folder);
  std::error_code ec;
  // A failure surfaces later, when the output file cannot be created.
  if (!std::filesystem::is_directory(path, ec)) std::filesystem::create_directories(path, ec);
}

}  // namespace

BatchSummary RunBatch(BatchWindow& window) {
  BatchSummary summary;
  if (runInProgress) return summary;
  const RunGuard guard;

  if (window.itemCount() == 0) {
    window.showMessage(std::string(NoFilesText));
    return summary;
  }

  // The list may change while events are pumped; the run works on the queue as it was at the start.
  std::vector<std::string> queue(window.itemCount());
  for (std::size_t i = 0; i < queue.size(); ++i) queue[i] = window.itemText(i);
  summary.ran = true;

  std::string lastFolder;
  std::string result;
  for (const std::string& item : queue) {
    const std::string name(TrimItem(item));
    if (name.empty()) continue;

    const std::string folder = OutputFolderOf(name);
    lastFolder = folder;
    CreateFolder(folder);
    const std::string out = OutputPathOf(name);
    const std::string fileName(FileNamePart(name));

    window.setStatusText(ProgressText(fileName));
    // A close seen here still lets the file whose progress line is showing be written.
    window.pumpEvents();

    ++summary.files;
    result.clear();
    try {
      PostProcessFile(PathFromUtf8(name), PathFromUtf8(out), result);
    } catch (const std::exception& e) {
      window.reportFileError(name, e.what());
    }
    if (result.starts_with(SuccessText)) ++summary.succeeded;

    window.setStatusText(ResultLine(fileName, result));
    window.pumpEvents();
    if (window.stopRequested()) return summary;
  }

  window.setStatusText(std::string(ReadyText));
  window.showMessage(std::string(CompletedText) + lastFolder);
  return summary;
}

}  // namespace norvale
