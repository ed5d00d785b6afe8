/*
 * Rebuilds one file with a reference file and puts the outcome into words. RebuildWithReference
 * loads the reference, runs the file and has RebuiltRows turn the outcome into caption and value
 * rows; RebuiltTip words the same outcome as one sentence. A refusal ends the attempt before the
 * run, so it then carries neither outcome nor rows.
 */
#include "ui/RebuildText.h"

#include <exception>

#include "ciff/CiffFile.h"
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

// The camera the rebuilt copy names, read as the details window reads a file's; empty when the copy
// cannot be read (a dry run writes none).
std::string CopyCamera(const FileOutcome& outcome) {
  if (outcome.dryRun || outcome.output.empty()) return {};
  try {
    return ciff::CameraName(ciff::CheckFile(PathFromUtf8(outcome.output)).facts);
  } catch (const std::exception&) {
    // An unreadable copy costs only the camera row: RebuiltRows leaves it out when the name is
    // empty.
    return {};
  }
}

}  // namespace

// A load that throws gives a null reference and the exception's text, which the caller tells from
// success by `problem`.
ReferenceRead ReadReference(const std::string& utf8Reference) {
  try {
    return {std::make_shared<const rebuild::Reference>(
                rebuild::LoadReference(PathFromUtf8(utf8Reference))),
            {}};
  } catch (const std::exception& e) {
    return {nullptr, e.what()};
  }
}

// Rows for a rebuilt copy list what it kept and took; for other results a single row under the
// failure label says what happened instead.
std::vector<DetailsRow> RebuiltRows(const FileOutcome& outcome) {
  if (outcome.result == FileResult::Rebuilt) {
    std::vector<DetailsRow> rows{{RebuiltCopyLabel, outcome.output}};
    if (const std::string camera = CopyCamera(outcome); !camera.empty())
      rows.push_back({RebuiltCameraLabel, camera});
    rows.push_back({RawKeptLabel, GroupedBytes(outcome.rawKept.value_or(0))});
    rows.push_back({PreviewsKeptLabel, PreviewsKept(outcome)});
    rows.push_back({FromReferenceLabel, FromReference(outcome)});
    return rows;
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
      return {{RebuildFailedLabel, WhyNotWritten(outcome)}};
  }
}

std::string RebuiltTip(const FileOutcome& outcome) {
  return "Rebuilt from a reference: " + GroupedBytes(outcome.rawKept.value_or(0)) +
         " of raw data kept; previews kept: " + PreviewsKept(outcome) +
         "; from the reference: " + FromReference(outcome) + ".";
}

RebuildAttempt RebuildWithReference(const std::string& utf8Path, const std::string& utf8Reference) {
  RebuildAttempt attempt;
  ReferenceRead read = ReadReference(utf8Reference);
  attempt.refusal = std::move(read.problem);
  if (!attempt.refusal.empty()) return attempt;
  // The main window's run may be writing the same outputs.
  if (RunInProgress()) {
    // Checked after the reference is loaded, so a bad reference is reported first even while a run
    // is going on.
    attempt.refusal = RebuildDuringRunText;
    return attempt;
  }
  attempt.outcome = RunOneFile(
      utf8Path, {.reference = utf8Reference, .loadedReference = std::move(read.reference)});
  attempt.rows = RebuiltRows(*attempt.outcome);
  // Read back from the copy just written, so only a Rebuilt result is asked; an empty text adds no
  // row.
  if (const std::string rows = attempt.outcome->result == FileResult::Rebuilt
                                   ? RowsOfFile(PathFromUtf8(attempt.outcome->output))
                                   : std::string();
      !rows.empty())
    attempt.rows.push_back({DetailsRowsLabel, rows});
  return attempt;
}

}  // namespace norvale
