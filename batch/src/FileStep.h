#pragma once

// One file of a run, in three steps that each read on their own: where its output goes (a pure
// plan), the ledger of every path the run must not replace, and the step that trims or rebuilds
// the file and tells what became of it.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "batch/OutputClash.h"
#include "batch/RunBatch.h"
#include "io/FileIO.h"
#include "rebuild/Rebuild.h"

namespace norvale::batch {

// Where one input's output goes.
struct OutputPlan {
  std::string output;  // the output path
  std::string folder;  // the folder it lies in
  // The folder the user named, and the folders below it that the run opens link by link.
  std::string root;
  std::string below;
};

// The plan for `input`, found by a walk of `base` (empty when queued as a file). Pure: it looks at
// no file.
OutputPlan PlanOutput(const std::string& input, const std::string& base,
                      const RunOptions& options);

// What a run must never replace, and what its outputs took so far.
class OutputLedger {
 public:
  // `dryRun`: no output is written, each is kept as if it were.
  OutputLedger(bool intoOutputFolder, bool dryRun)
      : intoOutputFolder_(intoOutputFolder), dryRun_(dryRun) {}

  // An input of the run (a queued file or the reference), by name and by identity.
  void protect(const std::string& input);
  void protect(const FileIdentity& identity) { inputs_.push_back(identity); }
  std::span<const FileIdentity> inputs() const { return inputs_; }

  // A Clash when `output` would replace an input or an output of the run.
  std::optional<Failure> checkFree(const std::string& output);
  // `input` produced `output`; `written` when a file now holds it.
  void took(const std::string& output, const std::string& input, bool written,
            const std::optional<WrittenFile>& file);

 private:
  bool intoOutputFolder_;
  bool dryRun_;
  // Every input of the run, so that no output replaces one, before or after it is processed.
  std::vector<FileIdentity> inputs_;
  // The same, by name: what identities cannot tell where inode numbers are not kept.
  OutputClash inputNames_;
  // Output path (as its SameNameKey) -> the input that took it.
  std::map<std::string, std::string> takenOutputs_;
  // Outputs written so far, by name, for two spellings that one case-folding folder takes as one.
  OutputClash writtenNames_;
  // Written output (volume, file) -> its input: two spellings the names do not tell apart (a
  // case-insensitive card, a folder link) still reach one file.
  std::map<WrittenFile, std::string> writtenOutputs_;
};

// What a real run would meet making the output's folder and a file in it (foreseen in a dry run,
// met in a real one): the cause that keeps the folder from being made, or the one that keeps files
// out of it.
struct FolderForecast {
  std::error_code folder;
  std::error_code file;
};

// Makes the plan's folder, or foresees it in a dry run.
FolderForecast PrepareFolder(const OutputPlan& plan, bool dryRun);

// What every file of a run shares.
struct FileContext {
  const RunOptions& options;
  OutputLedger& ledger;
  // The run's reference, read once; or why it cannot serve.
  const std::optional<rebuild::Reference>& reference;
  std::optional<Failure> referenceProblem;
  // Why no output can go where the run was told to put them, for every file.
  std::optional<Failure> outputProblem{};
  std::function<void()> onProgress;
};

struct FileStepResult {
  FileOutcome outcome;
  bool wrote = false;  // a file now holds the output (never in a dry run)
};

// One file's step: trims it, or rebuilds it from the reference, into the plan's output. Failures
// come back as data, not as exceptions.
FileStepResult ProcessFile(const std::string& input, const OutputPlan& plan,
                           const FolderForecast& forecast, FileContext& context);

}  // namespace norvale::batch
