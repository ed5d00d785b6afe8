#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/RunBatch.h"

// The machine-readable report of a console run: one line per file on stdout.
namespace norvale {

enum class ReportFormat {
  Tsv,   // a header line, then tab-separated fields
  Json,  // one JSON object per line
};

// "tsv" or "json"; nullopt for anything else.
std::optional<ReportFormat> ParseReportFormat(std::string_view name);

// The line that starts a report, without its newline; empty when the format has none.
std::string ReportHeader(ReportFormat format);

// The CIFF structure check of what a run keeps of a file: its first `end` bytes when an end was
// found, the whole file otherwise; with the camera and date the file names.
struct ReportCheck {
  std::string check;   // "sound" or the first problem
  std::string camera;  // empty when the file names none
  std::string date;    // "YYYY-MM-DD hh:mm:ss"; empty when the file holds none
  // Both ends, the one taken first, when an earlier end also checks out (see EarlierSoundEnd);
  // empty otherwise.
  std::vector<std::uint64_t> ends;
};

// Reads only the header, the directories and the values shown, and for a sound cut the file below
// it for a second end; nullopt when the input cannot be read. A rebuilt file's check is its
// output's.
std::optional<ReportCheck> CheckForReport(const FileOutcome& outcome);

// One file's line, without its newline. Fields, in this order: input, size, end, surplus, result,
// output, error, check, camera, date, ends (space-separated in TSV), raw_kept, from_reference. What
// is unknown or absent (the size of an unreadable input, the end of a file without one, the output
// of a file that got none, the error of a file that had none, the check when none was made, a
// camera or date the file does not name) is null in JSON and an empty field in TSV. A text field
// the format cannot hold as it is (in TSV: control characters or bytes that are not UTF-8; in
// JSON: bytes that are not UTF-8), or that starts with "'" or "$'", is written quoted as the result
// lines quote names, e.g. 'a'$'\377''.crw'; the shell reads that back as the original bytes.
std::string ReportLine(ReportFormat format, const FileOutcome& outcome,
                       const std::optional<ReportCheck>& check = std::nullopt);

}  // namespace norvale
