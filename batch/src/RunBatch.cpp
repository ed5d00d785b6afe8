#include "batch/RunBatch.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "batch/BatchPaths.h"
#include "batch/BatchTexts.h"
#include "FileStep.h"
#include "RunGuard.h"
#include "io/FileIO.h"
#include "io/Utf8Path.h"
#include "trim/PostProcess.h"

namespace norvale {
namespace {

namespace fs = std::filesystem;
using batch::FileContext;
using batch::FileStepResult;
using batch::OutputPlan;

bool IsRegularFile(const std::string& path) {
  return IsRegularInput(PathFromUtf8(path));
}

// What a run keeps across its files.
struct RunState {
  RunReport report;
  // The output folder last found or made; the files of one folder come one after another.
  std::string readyFolder;
  // The folders written into, to be flushed to disk before the run says it is done.
  std::vector<std::string> writtenFolders;
};

// What every file of a run shares, and what it keeps across them.
class Run {
 public:
  Run(const RunOptions& options, const std::vector<RunItem>& queue)
      : ledger_(!options.outputFolder.empty(), options.dryRun),
        context_{.options = options,
                 .ledger = ledger_,
                 .reference = reference_,
                 .referenceProblem = {},
                 .outputProblem = {},
                 .onProgress = {}} {
    for (const RunItem& item : queue) {
      if (item.path.empty()) continue;
      ++state_.report.total;
      ledger_.protect(item.path);
    }
    LoadReference(options);
    state_.report.dryRun = options.dryRun;
    // The folder the user named is followed wherever it leads, unless it is a link that someone
    // else planted in a shared folder: that would take the outputs into a stranger's files.
    if (!options.outputFolder.empty() && IsForeignLink(PathFromUtf8(options.outputFolder))) {
      context_.outputProblem = Failure{
          .kind = FailureKind::Folder,
          .path = options.outputFolder,
          .detail = "the output folder is a symbolic link that belongs to another user; it is "
                    "not followed"};
    }
  }

  void pumpDuringFiles(RunSink& sink) {
    context_.onProgress = [&sink] { sink.pump(); };
  }

  // One queued file, from its start to its outcome.
  FileOutcome runOne(std::size_t index, const RunItem& item, RunSink* sink,
                     BatchSummary& summary) {
    const OutputPlan plan = batch::PlanOutput(item.path, item.base, context_.options);
    state_.report.lastFolder = plan.folder;
    // A missing input or a folder given as a file leaves no empty output folder behind.
    batch::FolderForecast forecast;
    if (plan.folder != state_.readyFolder && !context_.outputProblem &&
        IsRegularFile(item.path)) {
      forecast = batch::PrepareFolder(plan, context_.options.dryRun);
      if (!forecast.folder && !forecast.file) state_.readyFolder = plan.folder;
    }
    if (sink) {
      sink->fileStarting({.index = index,
                          .number = state_.report.processed + 1,
                          .total = state_.report.total,
                          .input = item.path});
      // A close seen here still lets the file that was announced be written.
      sink->pump();
    }
    ++summary.files;
    const FileStepResult step = batch::ProcessFile(item.path, plan, forecast, context_);
    count(plan, step, summary);
    return step.outcome;
  }

  RunReport& report() { return state_.report; }

  // Flushes what was written; the report says whether that failed.
  void finish() { state_.report.flushFailure = batch::FlushWritten(state_.writtenFolders); }

 private:
  // The reference, read and checked once: it is an input of the run, which no output replaces,
  // and every rebuild takes from what was read here, whatever becomes of the file meanwhile. Where
  // it cannot serve, each file that needs it fails with the reason.
  void LoadReference(const RunOptions& options) {
    const std::string& path = options.reference;
    if (path.empty()) return;
    ledger_.protect(path);
    if (options.loadedReference) {
      reference_ = *options.loadedReference;
      if (reference_->identity) ledger_.protect(*reference_->identity);
      return;
    }
    try {
      reference_ = rebuild::LoadReference(PathFromUtf8(path));
    } catch (const FileError& e) {
      context_.referenceProblem = Failure{.kind = FailureKind::Reference,
                                          .path = Utf8FromPath(e.file()),
                                          .code = e.code(),
                                          .detail = e.cause()};
    } catch (const std::exception& e) {
      context_.referenceProblem =
          Failure{.kind = FailureKind::Reference, .path = path, .detail = e.what()};
    }
  }

  void count(const OutputPlan& plan, const FileStepResult& step, BatchSummary& summary) {
    const FileOutcome& outcome = step.outcome;
    RunReport& report = state_.report;
    ++report.processed;
    if (step.wrote &&
        (state_.writtenFolders.empty() || state_.writtenFolders.back() != plan.folder))
      state_.writtenFolders.push_back(plan.folder);
    if (!Written(outcome)) {
      report.notWritten.push_back({outcome.input, WhyNotWritten(outcome)});
      return;
    }
    ++summary.succeeded;
    ++(outcome.result == FileResult::Cut     ? summary.cut
       : outcome.result == FileResult::Clean ? summary.clean
                                             : summary.rebuilt);
    ++report.written;
    report.lastWrittenFolder = plan.folder;
    if (std::find(report.outputFolders.begin(), report.outputFolders.end(), plan.folder) ==
        report.outputFolders.end())
      report.outputFolders.push_back(plan.folder);
  }

  batch::OutputLedger ledger_;
  std::optional<rebuild::Reference> reference_;
  FileContext context_;
  RunState state_;
};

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
    case FileResult::Recovered:
      return "recovered";
    case FileResult::Failed:
      break;
  }
  return "failed";
}

bool Written(const FileOutcome& outcome) {
  return outcome.result == FileResult::Cut || outcome.result == FileResult::Clean ||
         outcome.result == FileResult::Rebuilt || outcome.result == FileResult::Recovered;
}

std::string ErrorText(const FileOutcome& outcome) {
  return outcome.result == FileResult::Failed && outcome.failure ? Describe(*outcome.failure)
                                                                 : std::string();
}

std::string WhyNotWritten(const FileOutcome& outcome) {
  switch (outcome.result) {
    case FileResult::NotCrw:
      return std::string(NotCrwText);
    case FileResult::NoTail:
      return std::string(NoTailText);
    case FileResult::Failed:
      if (!outcome.failure) return {};
      // The input is named anyway wherever this is shown.
      return outcome.failure->path == outcome.input ? outcome.failure->detail
                                                    : Describe(*outcome.failure);
    default:
      return {};
  }
}

std::string ResultText(const FileOutcome& outcome, const std::string& fileName) {
  switch (outcome.result) {
    case FileResult::Cut:
    case FileResult::Clean:
      return std::string(outcome.dryRun ? DryRunText : SuccessText) + fileName;
    case FileResult::Rebuilt:
      return std::string(outcome.dryRun ? rebuild::DryRunRebuiltText : rebuild::RebuiltText) +
             fileName;
    case FileResult::Recovered:
      return RecoveredText(outcome.dryRun, outcome.shot && outcome.shot->crw.result ==
                                                              card::Result::Incomplete) +
             fileName;
    case FileResult::NotCrw:
      return std::string(NotCrwText);
    case FileResult::NoTail:
      return std::string(NoTailText);
    case FileResult::Failed:
      break;
  }
  return {};
}

BatchSummary RunBatch(const std::vector<RunItem>& queue, RunSink& sink,
                      const RunOptions& options) {
  BatchSummary summary;
  if (batch::RunGuard::onThisThread()) return summary;
  const batch::RunGuard guard;
  if (queue.empty()) {
    sink.nothingQueued();
    return summary;
  }
  summary.ran = true;
  Run run(options, queue);
  if (sink.pumpsDuringFile()) run.pumpDuringFiles(sink);
  for (std::size_t i = 0; i < queue.size(); ++i) {
    if (queue[i].path.empty()) continue;
    const FileOutcome outcome = run.runOne(i, queue[i], &sink, summary);
    sink.fileFinished(outcome);
    sink.pump();
    RunReport& report = run.report();
    if (sink.stopRequested() && report.processed < report.total) {
      report.stopped = true;
      break;
    }
  }
  run.finish();
  sink.runFinished(run.report());
  return summary;
}

FileOutcome RunOneFile(const std::string& input, const RunOptions& options) {
  const std::vector<RunItem> queue{{.path = input}};
  Run run(options, queue);
  BatchSummary summary;
  FileOutcome outcome = run.runOne(0, queue.front(), nullptr, summary);
  run.finish();
  return outcome;
}

}  // namespace norvale
