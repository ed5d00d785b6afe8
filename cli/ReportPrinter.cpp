#include "cli/ReportPrinter.h"

#include <exception>
#include <nlohmann/json.hpp>

#include "RawRows.h"
#include "ciff/CiffFile.h"
#include "cli/QuoteName.h"
#include "io/Utf8Path.h"
#include "trim/Inspect.h"

namespace norvale {
namespace {

// A text field is written as it is where the format can hold it, and otherwise in the quoted form
// of the result lines, which a shell reads back as the same bytes. Text that starts the way the
// quoted form does is quoted too, so a field starting with "'" or "$'" is always the quoted form.

// TSV holds no tab or line break, and control bytes or broken UTF-8 would garble a terminal or a
// spreadsheet. Excel and PowerShell's Import-Csv take a double quote for the start or end of a
// quoted field, and Excel a leading "=", "+", "-" or "@" for a formula. "\" stays as it is, so
// Windows paths read as they are.
std::string TsvField(std::string_view text) {
  const bool misread =
      text.find('"') != std::string_view::npos ||
      (!text.empty() && std::string_view("=+-@").find(text[0]) != std::string_view::npos);
  return NeedsQuoting(text) || LooksQuoted(text) || misread ? QuoteAlways(text) : std::string(text);
}

template <typename T>
std::string TsvNumber(const std::optional<T>& value) {
  return value ? std::to_string(*value) : std::string();
}

// JSON escapes control characters itself, but its strings are Unicode: bytes that are not UTF-8
// would otherwise become U+FFFD, and two different names would read the same.
nlohmann::json JsonString(const std::string& text) {
  return IsUtf8(text) && !LooksQuoted(text) ? nlohmann::json(text)
                                            : nlohmann::json(QuoteAlways(text));
}

std::string TsvEnds(const std::vector<std::uint64_t>& ends) {
  std::string field;
  for (const std::uint64_t end : ends) field += (field.empty() ? "" : " ") + std::to_string(end);
  return field;
}

nlohmann::json JsonText(const std::string& text) {
  return text.empty() ? nlohmann::json(nullptr) : JsonString(text);
}

template <typename T>
nlohmann::json JsonNumber(const std::optional<T>& value) {
  return value ? nlohmann::json(*value) : nlohmann::json(nullptr);
}

}  // namespace

std::optional<ReportFormat> ParseReportFormat(std::string_view name) {
  if (name == "tsv") return ReportFormat::Tsv;
  if (name == "json") return ReportFormat::Json;
  return std::nullopt;
}

std::string ReportHeader(ReportFormat format, bool byteOrderMark) {
  if (format == ReportFormat::Tsv) {
    return std::string(byteOrderMark ? "\xEF\xBB\xBF" : "") +
           "input\tsize\tend\tsurplus\tresult\toutput\terror\tcheck\tcamera\tdate\tends\traw_kept\t"
           "from_reference\trows_intact\trows_total\tdecoder_table\ttable_from";
  }
  return {};
}

bool ReportByteOrderMark(ReportFormat format, bool windows, bool toConsole) {
  return format == ReportFormat::Tsv && windows && !toConsole;
}

std::optional<ReportCheck> CheckForReport(const FileOutcome& outcome) {
  try {
    // A rebuilt file has no end of its own; what counts is the copy, once it exists.
    const bool rebuilt = outcome.result == FileResult::Rebuilt;
    if (rebuilt && outcome.output.empty()) return std::nullopt;
    const std::filesystem::path file = PathFromUtf8(rebuilt ? outcome.output : outcome.input);
    const ciff::FileCheck check = ciff::CheckFile(file, outcome.end);
    std::optional<ReportCheck> report(std::in_place);
    report->check = check.tree.sound() ? "sound" : check.tree.problem;
    report->camera = ciff::CameraName(check.facts);
    if (check.facts.timestamp) report->date = ciff::FormatTimestamp(*check.facts.timestamp);
    if (outcome.end && check.tree.sound()) {
      if (const auto earlier = EarlierSoundEnd(file, *outcome.end))
        report->ends = {*outcome.end, *earlier};
    }
    // As --check tells it: a sound structure whose picture stops decoding is damaged.
    if (check.tree.sound()) {
      if (const auto picture = RawRows(file, check.tree)) {
        report->rowsIntact = picture->rows.rowsIntact;
        report->rowsTotal = picture->rows.rowsTotal;
        if (picture->table >= 0) report->decoderTable = picture->table;
        if (const std::string damage = RowsDamage(picture->rows); !damage.empty())
          report->check = damage;
      }
    }
    return report;
  } catch (const std::exception&) {
    // The run's own error for this file says why.
    return std::nullopt;
  }
}

std::string ReportLine(ReportFormat format, const FileOutcome& outcome,
                       const std::optional<ReportCheck>& check) {
  const ReportCheck none;
  const ReportCheck& c = check ? *check : none;
  // A rebuilt copy's table is the rebuild's word, also in a dry run, where no copy is read.
  const std::optional<int> table = outcome.decoderTable ? outcome.decoderTable : c.decoderTable;
  const std::string tableFrom = !table                 ? ""
                                : outcome.tableFromData ? "data"
                                                        : "file";
  if (format == ReportFormat::Tsv) {
    return TsvField(outcome.input) + '\t' + TsvNumber(outcome.size) + '\t' +
           TsvNumber(outcome.end) + '\t' + std::to_string(outcome.surplus) + '\t' +
           std::string(ResultName(outcome.result)) + '\t' + TsvField(outcome.output) + '\t' +
           TsvField(ErrorText(outcome)) + '\t' + TsvField(c.check) + '\t' + TsvField(c.camera) + '\t' +
           TsvField(c.date) + '\t' + TsvEnds(c.ends) + '\t' + TsvNumber(outcome.rawKept) + '\t' +
           TsvField(outcome.fromReference) + '\t' + TsvNumber(c.rowsIntact) + '\t' +
           TsvNumber(c.rowsTotal) + '\t' + TsvNumber(table) + '\t' + TsvField(tableFrom);
  }
  // An ordered object keeps the fields in the documented order.
  nlohmann::ordered_json line;
  line["input"] = JsonString(outcome.input);
  line["size"] = JsonNumber(outcome.size);
  line["end"] = JsonNumber(outcome.end);
  line["surplus"] = outcome.surplus;
  line["result"] = ResultName(outcome.result);
  line["output"] = JsonText(outcome.output);
  line["error"] = JsonText(ErrorText(outcome));
  line["check"] = JsonText(c.check);
  line["camera"] = JsonText(c.camera);
  line["date"] = JsonText(c.date);
  line["ends"] = c.ends.empty() ? nlohmann::json(nullptr) : nlohmann::json(c.ends);
  line["raw_kept"] = JsonNumber(outcome.rawKept);
  line["from_reference"] = JsonText(outcome.fromReference);
  line["rows_intact"] = JsonNumber(c.rowsIntact);
  line["rows_total"] = JsonNumber(c.rowsTotal);
  line["decoder_table"] = JsonNumber(table);
  line["table_from"] = JsonText(tableFrom);
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace norvale
