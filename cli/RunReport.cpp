#include "cli/RunReport.h"

#include <nlohmann/json.hpp>

namespace norvale {
namespace {

// TSV has no quoting: the characters that would split a field or a line are escaped instead.
std::string TsvField(std::string_view text) {
  std::string field;
  field.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '\t':
        field += "\\t";
        break;
      case '\n':
        field += "\\n";
        break;
      case '\r':
        field += "\\r";
        break;
      case '\\':
        field += "\\\\";
        break;
      default:
        field += c;
    }
  }
  return field;
}

template <typename T>
std::string TsvNumber(const std::optional<T>& value) {
  return value ? std::to_string(*value) : std::string();
}

nlohmann::json JsonText(const std::string& text) {
  return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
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

std::string ReportHeader(ReportFormat format) {
  if (format == ReportFormat::Tsv) return "input\tsize\tend\tsurplus\tresult\toutput\terror";
  return {};
}

std::string ReportLine(ReportFormat format, const FileOutcome& outcome) {
  if (format == ReportFormat::Tsv) {
    return TsvField(outcome.input) + '\t' + TsvNumber(outcome.size) + '\t' +
           TsvNumber(outcome.end) + '\t' + std::to_string(outcome.surplus) + '\t' +
           std::string(ResultName(outcome.result)) + '\t' + TsvField(outcome.output) + '\t' +
           TsvField(outcome.error);
  }
  // An ordered object keeps the fields in the documented order.
  nlohmann::ordered_json line;
  line["input"] = outcome.input;
  line["size"] = JsonNumber(outcome.size);
  line["end"] = JsonNumber(outcome.end);
  line["surplus"] = outcome.surplus;
  line["result"] = ResultName(outcome.result);
  line["output"] = JsonText(outcome.output);
  line["error"] = JsonText(outcome.error);
  return line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace norvale
