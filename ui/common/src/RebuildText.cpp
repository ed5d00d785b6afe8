#include "ui/RebuildText.h"

#include <exception>

#include "batch/RunReport.h"
#include "io/Utf8Path.h"
#include "rebuild/Rebuild.h"
#include "trim/PostProcess.h"
#include "ui/DetailsText.h"

namespace norvale {
namespace {

std::string PreviewsKept(const FileOutcome& outcome) {
  if (outcome.previewKept && outcome.thumbnailKept) return "preview and thumbnail";
  if (outcome.previewKept) return "preview";
  if (outcome.thumbnailKept) return "thumbnail";
  return "none";
}

std::string FromReference(const FileOutcome& outcome) {
  return outcome.fromReference.empty() ? "nothing" : outcome.fromReference;
}

// The run of one file: it shows nothing and pumps nothing, so that the main window's run cannot
// start inside it.
class OneFileRun : public BatchWindow {
 public:
  explicit OneFileRun(std::string path) : path_(std::move(path)) {}
  std::optional<FileOutcome> outcome;

  std::size_t itemCount() const override { return 1; }
  std::string itemText(std::size_t) const override { return path_; }
  void setStatusText(const std::string&) override {}
  void pumpEvents() override {}
  void showMessage(const std::string&) override {}
  bool pumpsDuringFile() const override { return false; }
  void reportOutcome(const FileOutcome& result) override { outcome = result; }
  void showReport(const RunReport&) override {}

 private:
  std::string path_;
};

}  // namespace

std::string ReferenceProblem(const std::string& utf8Reference) {
  try {
    rebuild::CheckReference(PathFromUtf8(utf8Reference));
    return {};
  } catch (const std::exception& e) {
    return e.what();
  }
}

std::vector<DetailsRow> RebuiltRows(const FileOutcome& outcome) {
  if (outcome.result == FileResult::Rebuilt) {
    return {{RebuiltCopyLabel, outcome.output},
            {RawKeptLabel, GroupedBytes(outcome.rawKept.value_or(0))},
            {PreviewsKeptLabel, PreviewsKept(outcome)},
            {FromReferenceLabel, FromReference(outcome)}};
  }
  switch (outcome.result) {
    case FileResult::Cut:
    case FileResult::Clean:
      // The file changed since its details were read: its cut is sound now.
      return {{RebuildFailedLabel, std::string(SuccessText) + outcome.output}};
    case FileResult::NotCrw:
      return {{RebuildFailedLabel, std::string(NotCrwText)}};
    case FileResult::NoTail:
      return {{RebuildFailedLabel, std::string(NoTailText)}};
    default:
      return {{RebuildFailedLabel, ReasonOf(outcome.input, outcome.error)}};
  }
}

std::string RebuiltTip(const FileOutcome& outcome) {
  return "Rebuilt from a reference: " + GroupedBytes(outcome.rawKept.value_or(0)) +
         " of raw data kept; previews kept: " + PreviewsKept(outcome) +
         "; from the reference: " + FromReference(outcome) + ".";
}

RebuildAttempt RebuildWithReference(const std::string& utf8Path, const std::string& utf8Reference) {
  RebuildAttempt attempt;
  attempt.refusal = ReferenceProblem(utf8Reference);
  if (!attempt.refusal.empty()) return attempt;
  OneFileRun run(utf8Path);
  RunOptions options;
  options.reference = utf8Reference;
  if (!RunBatch(run, options).ran || !run.outcome) {
    attempt.refusal = RebuildDuringRunText;
    return attempt;
  }
  attempt.outcome = run.outcome;
  attempt.rows = RebuiltRows(*run.outcome);
  return attempt;
}

}  // namespace norvale
