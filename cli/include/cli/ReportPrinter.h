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

// The line that starts a report, without its newline; empty when the format has none. With
// `byteOrderMark`, a TSV header starts with the UTF-8 byte order mark.
std::string ReportHeader(ReportFormat format, bool byteOrderMark = false);

// Whether a report starts with the UTF-8 byte order mark: a TSV report written by the Windows
// build to a file or a pipe, since Excel and Windows PowerShell 5.1 read text without one in the
// ANSI code page. Never on a console, which shows text rather than storing it, never elsewhere, and
// never JSON, which must not carry one.
bool ReportByteOrderMark(ReportFormat format, bool windows, bool toConsole);

// The CIFF structure check of what a run keeps of a file: its first `end` bytes when an end was
// found, the whole file otherwise; with the camera and date the file names.
struct ReportCheck {
  std::string check;   // "sound" or the first problem
  std::string camera;  // empty when the file names none
  std::string date;    // "YYYY-MM-DD hh:mm:ss"; empty when the file holds none
  // Both ends, the one taken first, when an earlier end also checks out (see EarlierSoundEnd);
  // empty otherwise.
  std::vector<std::uint64_t> ends;
  // The sensor rows, from the top, that decode as the camera wrote them, of how many; unknown for
  // a file without raw data to decode.
  std::optional<std::uint64_t> rowsIntact;
  std::optional<std::uint64_t> rowsTotal;
  // The decoder table the file's properties name.
  std::optional<int> decoderTable;
};

// Reads only the header, the directories and the values shown, and for a sound cut the file below
// it for a second end; nullopt when the input cannot be read. A rebuilt file's check is its
// output's.
std::optional<ReportCheck> CheckForReport(const FileOutcome& outcome);

// One file's line, without its newline. Fields, in this order: input, size, end, surplus, result,
// output, error, check, camera, date, ends (space-separated in TSV), raw_kept, from_reference,
// rows_intact, rows_total, decoder_table, table_from ("file" or, for a rebuilt file whose table was
// chosen by decoding its kept raw data, "data"). What
// is unknown or absent (the size of an unreadable input, the end of a file without one, the output
// of a file that got none, the error of a file that had none, the check when none was made, a
// camera or date the file does not name) is null in JSON and an empty field in TSV. A text field
// the format cannot hold as it is (in TSV: control characters or bytes that are not UTF-8; in
// JSON: bytes that are not UTF-8), or that starts with "'" or "$'", is written quoted as the result
// lines quote names, e.g. 'a'$'\377''.crw'; the shell reads that back as the original bytes. So is
// a TSV field that spreadsheets and PowerShell would read as something else: one holding a double
// quote (a quoted field to them) or starting with "=", "+", "-" or "@" (a formula to Excel).
std::string ReportLine(ReportFormat format, const FileOutcome& outcome,
                       const std::optional<ReportCheck>& check = std::nullopt);

}  // namespace norvale
