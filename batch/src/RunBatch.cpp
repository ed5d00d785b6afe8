#include "batch/RunBatch.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "batch/BatchPaths.h"
#include "batch/BatchTexts.h"
#include "FileStep.h"
#include "io/FileIO.h"
#include "io/Utf8Path.h"
#include "trim/PostProcess.h"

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

namespace fs = std::filesystem;
using batch::FileContext;
using batch::FileStepResult;
using batch::OutputPlan;

bool IsRegularFile(const std::string& path) {
  return IsRegularInput(PathFromUtf8(path));
}

// Users take the card out, or format it, once the run says "Completed": what it wrote must be on
// the disk by then. A failure is reported like a file's, under the folder's name.
void FlushWritten(BatchWindow& window, const std::vector<std::string>& folders) {
  if (folders.empty()) return;
  std::vector<fs::path> paths;
  for (const std::string& folder : folders) paths.push_back(PathFromUtf8(folder));
  if (const std::error_code ec = FlushFileSystems(paths)) {
    window.reportFileError(window.displayName(folders.back()),
                           window.displayName(folders.back()) +
                               ": cannot flush the written files to disk: " + ec.message());
  }
}

// The list may change while events are pumped; the run works on the queue as it was at the start,
// each item as the path it names (empty for an item the run skips), with the folder it was found in.
struct Queue {
  std::vector<std::string> names;
  std::vector<std::string> bases;
};

Queue ReadQueue(const BatchWindow& window) {
  Queue queue;
  queue.names.resize(window.itemCount());
  queue.bases.resize(queue.names.size());
  for (std::size_t i = 0; i < queue.names.size(); ++i) {
    const std::string item = window.itemText(i);
    queue.names[i] = window.trimsItems() ? std::string(TrimItem(item)) : item;
    queue.bases[i] = window.itemBase(i);
  }
  return queue;
}

// The reference, read and checked once: it is an input of the run, which no output replaces, and
// every rebuild takes from what was read here, whatever becomes of the file meanwhile. Where it
// cannot serve, each file that needs it fails with the reason.
void LoadReference(const std::string& path, batch::OutputLedger& ledger,
                   std::optional<rebuild::Reference>& reference, std::exception_ptr& problem) {
  if (path.empty()) return;
  try {
    reference = rebuild::LoadReference(PathFromUtf8(path));
  } catch (const std::exception&) {
    problem = std::current_exception();
  }
  ledger.protect(path);
}

// What a run keeps across its files.
struct RunState {
  RunReport report;
  std::string lastFolder;
  // The output folder last found or made; the files of one folder come one after another.
  std::string readyFolder;
  // The folders written into, to be flushed to disk before the run says it is done.
  std::vector<std::string> writtenFolders;
};

// The front end's words for a step: the result line ends with the output's name as the window
// shows names, and a failure names its path likewise.
void TellStep(BatchWindow& window, const std::string& name, FileStepResult& step) {
  if (step.failure) {
    const batch::Failure& failure = *step.failure;
    window.reportFileError(window.displayName(name),
                           failure.path.empty()
                               ? failure.cause
                               : window.displayName(failure.path) + ": " + failure.cause);
  }
  for (const std::string_view text :
       {SuccessText, DryRunText, rebuild::RebuiltText, rebuild::DryRunRebuiltText}) {
    if (step.result.starts_with(text))
      step.result = std::string(text) + window.displayName(step.result.substr(text.size()));
  }
}

void Count(const BatchWindow& window, const std::string& name, const OutputPlan& plan,
           const FileStepResult& step, BatchSummary& summary, RunState& state) {
  const FileOutcome& outcome = step.outcome;
  RunReport& report = state.report;
  ++report.processed;
  if (step.wrote && (state.writtenFolders.empty() || state.writtenFolders.back() != plan.folder))
    state.writtenFolders.push_back(plan.folder);
  switch (outcome.result) {
    case FileResult::Cut:
    case FileResult::Clean:
    case FileResult::Rebuilt: {
      ++summary.succeeded;
      ++(outcome.result == FileResult::Cut     ? summary.cut
         : outcome.result == FileResult::Clean ? summary.clean
                                               : summary.rebuilt);
      ++report.written;
      report.lastWrittenFolder = window.displayName(plan.folder);
      if (std::find(report.outputFolders.begin(), report.outputFolders.end(),
                    report.lastWrittenFolder) == report.outputFolders.end())
        report.outputFolders.push_back(report.lastWrittenFolder);
      return;
    }
    case FileResult::Failed:
      report.notWritten.push_back({window.displayName(name), ReasonOf(name, outcome.error)});
      return;
    case FileResult::NotCrw:
    case FileResult::NoTail:
      report.notWritten.push_back({window.displayName(name), step.result});
      return;
  }
}

// One queued file, from its progress line to its result line.
void RunOne(BatchWindow& window, std::size_t index, const std::string& name,
            const std::string& base, FileContext& context, BatchSummary& summary,
            RunState& state) {
  const OutputPlan plan = batch::PlanOutput(name, base, context.options);
  state.lastFolder = plan.folder;
  // A missing input or a folder given as a file leaves no empty output folder behind.
  batch::FolderForecast forecast;
  if (plan.folder != state.readyFolder && IsRegularFile(name)) {
    forecast = batch::PrepareFolder(plan, context.options.dryRun);
    if (!forecast.folder && !forecast.file) state.readyFolder = plan.folder;
  }
  const std::string fileName = window.displayName(std::string(FileNamePart(name)));
  window.fileStarting(
      {.index = index, .number = state.report.processed + 1, .total = state.report.total});
  window.setStatusText(ProgressText(fileName));
  // A close seen here still lets the file whose progress line is showing be written.
  window.pumpEvents();

  ++summary.files;
  FileStepResult step = batch::ProcessFile(name, plan, forecast, context);
  TellStep(window, name, step);
  Count(window, name, plan, step, summary, state);
  window.setStatusText(ResultLine(fileName, step.result));
  window.reportOutcome(step.outcome);
  window.pumpEvents();
}

}  // namespace

std::string_view ResultName(FileResult result) {
  switch (result) {
    case FileResult::Cut:
      return "cut";
    case FileResult::Clean:
      return "clean";
    case FileResult::NotCrw:
      return "not-crw";
    case FileResult::NoTail:
      return "no-tail";
    case FileResult::Rebuilt:
      return "rebuilt";
    case FileResult::Failed:
      break;
  }
  return "failed";
}

BatchSummary RunBatch(BatchWindow& window, const RunOptions& options) {
  BatchSummary summary;
  if (runInProgress) return summary;
  const RunGuard guard;
  if (window.itemCount() == 0) {
    window.showMessage(std::string(NoFilesText));
    return summary;
  }
  const Queue queue = ReadQueue(window);
  summary.ran = true;
  RunState state;
  state.report.dryRun = options.dryRun;
  batch::OutputLedger ledger(!options.outputFolder.empty());
  for (const std::string& name : queue.names) {
    if (name.empty()) continue;
    ++state.report.total;
    ledger.protect(name);
  }
  std::optional<rebuild::Reference> reference;
  FileContext context{.options = options, .ledger = ledger, .reference = reference,
                      .referenceProblem = {}, .onProgress = {}};
  LoadReference(options.reference, ledger, reference, context.referenceProblem);
  if (window.pumpsDuringFile()) context.onProgress = [&window] { window.pumpDuringFile(); };

  for (std::size_t i = 0; i < queue.names.size(); ++i) {
    if (queue.names[i].empty()) continue;
    RunOne(window, i, queue.names[i], queue.bases[i], context, summary, state);
    if (window.stopRequested() && state.report.processed < state.report.total) {
      state.report.stopped = true;
      FlushWritten(window, state.writtenFolders);
      window.showReport(state.report);
      return summary;
    }
  }
  FlushWritten(window, state.writtenFolders);
  window.setStatusText(std::string(ReadyText));
  state.report.closing = std::string(options.dryRun ? DryRunCompletedText : CompletedText) +
                         window.displayName(state.lastFolder);
  window.showReport(state.report);
  return summary;
}

}  // namespace norvale
