#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "batch/RunBatch.h"

// The machine-readable report of a console run: one line per file on stdout.
namespace norvale {

enum class ReportFormat {
  Tsv,   // a header line, then tab-separated fields; "\t", "\n", "\r" and "\\" escaped
  Json,  // one JSON object per line
};

// "tsv" or "json"; nullopt for anything else.
std::optional<ReportFormat> ParseReportFormat(std::string_view name);

// The line that starts a report, without its newline; empty when the format has none.
std::string ReportHeader(ReportFormat format);

// One file's line, without its newline. Fields, in this order: input, size, end, surplus, result,
// output, error. What is unknown or absent (the size of an unreadable input, the end of a file
// without one, the output of a file that got none, the error of a file that had none) is null in
// JSON and an empty field in TSV. Names that are not valid UTF-8 get U+FFFD in JSON.
std::string ReportLine(ReportFormat format, const FileOutcome& outcome);

}  // namespace norvale
