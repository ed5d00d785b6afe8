#pragma once

// Rebuilding a file cut short from the windows: the captions, the rebuild of one file from its
// details window (through the batch run, so it gets the run's output safety), and what came of it
// in rows the details window shows.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "batch/RunBatch.h"

namespace norvale {

// The details window's button, for a file with no tail or whose cut is not sound.
inline constexpr const char* RebuildCaption = "Rebuild with a reference\u2026";
// The title of the dialog that asks for the reference, in the words of what to choose.
inline constexpr const char* ReferenceDialogTitle = "Choose a reference shot from the same camera";

inline constexpr const char* RebuiltCopyLabel = "Rebuilt copy:";
// The camera the copy names, from the reference, where the damaged file's own rows say "unknown".
inline constexpr const char* RebuiltCameraLabel = "Camera of the copy:";
inline constexpr const char* RawKeptLabel = "Raw data kept:";
inline constexpr const char* PreviewsKeptLabel = "Previews kept:";
inline constexpr const char* FromReferenceLabel = "From the reference:";
inline constexpr const char* RebuildFailedLabel = "Not rebuilt:";
// A rebuild asked for from a details window while the main window runs.
inline constexpr const char* RebuildDuringRunText =
    "A run is in progress: rebuild this file once it is over.";

struct DetailsRow {
  std::string label;
  std::string value;
  bool operator==(const DetailsRow&) const = default;
};

// A reference as a window reads it before a run: the reference, read and checked, or why it
// cannot serve ("ref.crw: not a sound CRW ...").
struct ReferenceRead {
  std::shared_ptr<const rebuild::Reference> reference;
  std::string problem;
};
ReferenceRead ReadReference(const std::string& utf8Reference);

// The rows a details window shows for a rebuild's outcome: the copy and its camera (read from the
// copy written; none in a dry run), the raw data bytes kept, the
// previews kept and what came from the reference; or why nothing was written.
std::vector<DetailsRow> RebuiltRows(const FileOutcome& outcome);

// The tooltip's line for a rebuilt item.
std::string RebuiltTip(const FileOutcome& outcome);

struct RebuildAttempt {
  std::string refusal;  // for a message box: the reference refused, or a run in progress
  std::optional<FileOutcome> outcome;  // when the file was run
  std::vector<DetailsRow> rows;        // RebuiltRows of the outcome
};

// Rebuilds `utf8Path` from `utf8Reference` into its usual output (PostProcessed beside it), as a
// run of that one file with the reference does. The reference is checked first.
RebuildAttempt RebuildWithReference(const std::string& utf8Path, const std::string& utf8Reference);

}  // namespace norvale
