// norvale-cli --card: the shots of a card image written to a folder, one report line each. The
// run itself is batch's RecoverCard; this words what it tells.

#include "cli/CardRun.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <optional>
#include <string_view>

#include "batch/BatchTexts.h"
#include "batch/CardRun.h"
#include "batch/CardTexts.h"
#include "cli/ConsoleSink.h"
#include "cli/Interrupts.h"
#include "cli/QuoteName.h"
#include "cli/ReportPrinter.h"

namespace norvale {

namespace {

constexpr int ExitWhole = 0;
constexpr int ExitNotWhole = 1;
constexpr int ExitUsage = 2;

int CardUsage(const std::string& message) {
  WriteText(stderr, "norvale-cli: " + message + "\nTry 'norvale-cli --help'.\n");
  return ExitUsage;
}

struct CardArgs {
  CardRunOptions run;
  std::optional<ReportFormat> format;
  bool quiet = false;
};

// The arguments of a card run; a status to exit with on bad usage.
std::optional<int> ParseCardArgs(const std::vector<std::string>& args, CardArgs& into) {
  std::string reportName;
  bool outputGiven = false;
  bool reportGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    const auto value = [&](std::string_view longName, std::string& to) {
      if (arg.rfind(std::string(longName) + "=", 0) == 0) {
        to = arg.substr(longName.size() + 1);
        return true;
      }
      if (i + 1 >= args.size()) return false;
      to = args[++i];
      return true;
    };
    const auto is = [&](std::string_view longName) {
      return arg == longName || arg.rfind(std::string(longName) + "=", 0) == 0;
    };
    if (is("--card")) {
      if (!value("--card", into.run.image)) return CardUsage("--card needs a card image or device");
    } else if (arg == "-o" || is("--output-dir")) {
      outputGiven = true;
      if (!value("--output-dir", into.run.outputFolder)) return CardUsage("--output-dir needs a folder");
    } else if (is("--report")) {
      reportGiven = true;
      if (!value("--report", reportName)) return CardUsage("--report needs 'tsv' or 'json'");
    } else if (arg == "-n" || arg == "--dry-run") {
      into.run.dryRun = true;
    } else if (arg == "-q" || arg == "--quiet") {
      into.quiet = true;
    } else {
      return CardUsage("--card takes only -o, -n, -q and --report, not '" + arg + "'");
    }
  }
  if (into.run.image.empty()) return CardUsage("--card needs a card image or device");
  if (!outputGiven || into.run.outputFolder.empty()) return CardUsage("--card needs -o DIR for the shots");
  if (reportGiven) {
    into.format = ParseReportFormat(reportName);
    if (!into.format) return CardUsage("--report takes 'tsv' or 'json', not '" + reportName + "'");
  }
  return std::nullopt;
}

// The line of a shot as a reader reads it.
std::string PlainLine(const CardReportRow& row, const std::string& cameraName) {
  std::string line = QuoteName(row.output) + ": " + row.result + ", " + std::to_string(row.size) +
                     " bytes in " + std::to_string(row.pieces) + " piece" +
                     (row.pieces == 1 ? "" : "s") + ", camera's name " + cameraName;
  if (!row.camera.empty()) line += ", " + row.camera;
  if (row.rowsIntact && row.rowsTotal)
    line += ", raw rows " + std::to_string(*row.rowsIntact) + " of " + std::to_string(*row.rowsTotal);
  // The file system vouches for such a shot's bytes: its rows were not decoded.
  if (!row.rowsIntact && row.rowsTotal) line += ", " + std::to_string(*row.rowsTotal) + " raw rows, not decoded";
  if (!row.thumbnail.empty()) line += ", with " + row.thumbnail;
  if (!row.error.empty()) line += " (not written: " + row.error + ")";
  return line + "\n";
}

std::string JsonLine(const CardReportRow& row) {
  const auto orNull = [](const auto& value, bool known) {
    return known ? nlohmann::ordered_json(value) : nlohmann::ordered_json();
  };
  nlohmann::ordered_json j;
  j["output"] = row.output;
  j["camera_name"] = orNull(row.cameraName, !row.cameraName.empty());
  j["size"] = row.size;
  j["pieces"] = row.pieces;
  j["result"] = row.result;
  j["rows_intact"] = orNull(row.rowsIntact.value_or(0), row.rowsIntact.has_value());
  j["rows_total"] = orNull(row.rowsTotal.value_or(0), row.rowsTotal.has_value());
  j["camera"] = row.camera;
  j["expected_size"] = row.expectedSize;
  j["deleted"] = row.deleted;
  j["thm"] = orNull(row.thumbnail, !row.thumbnail.empty());
  j["error"] = orNull(row.error, !row.error.empty());
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

std::string ReportLineFor(std::optional<ReportFormat> format, const CardReportRow& row) {
  const std::string cameraName = row.cameraName.empty() ? "none" : row.cameraName;
  if (!format) return PlainLine(row, cameraName);
  if (*format == ReportFormat::Json) return JsonLine(row);
  const auto field = [](std::string text) {
    for (char& c : text) c = (c == '\t' || c == '\n' || c == '\r') ? ' ' : c;
    return text;
  };
  const auto count = [](const std::optional<std::uint32_t>& n) { return n ? std::to_string(*n) : "-"; };
  return field(row.output) + "\t" + field(cameraName) + "\t" + std::to_string(row.size) + "\t" +
         std::to_string(row.pieces) + "\t" + row.result + "\t" + count(row.rowsIntact) + "\t" +
         count(row.rowsTotal) + "\t" + field(row.camera) + "\t" + field(row.thumbnail) + "\t" +
         field(row.error) + "\n";
}

// The card run's report on the console: a line per shot on stdout; on a terminal, the progress on
// one stderr line.
class CardConsole final : public CardRunSink {
 public:
  CardConsole(std::optional<ReportFormat> format, bool showProgress)
      : format_(format), showProgress_(showProgress) {}

  void scanning(const card::ScanProgress& progress) override {
    const std::string text = ScanningText(progress);
    // A large card tells thousands of steps: the line changes only when its text does.
    if (text == shownText_) return;
    shownText_ = text;
    show(text);
  }
  void scanned(const CardScanned&) override {
    if (format_ == ReportFormat::Tsv)
      print(stdout, "output\tcamera_name\tsize\tpieces\tresult\trows_intact\trows_total\tcamera\tthm\terror\n");
  }
  // A line of the report could not be written.
  bool outputFailed() const { return outputFailed_; }

  void nothingQueued() override {}
  void fileStarting(const FileStart& start) override {
    show(std::to_string(start.number) + "/" + std::to_string(start.total) + " " +
         ProgressText(QuoteName(start.input)));
  }
  void fileFinished(const FileOutcome& outcome) override {
    print(stdout, ReportLineFor(format_, CardRowOf(outcome)));
  }
  bool pumpsDuringFile() const override { return false; }
  // Ctrl-C stops the scan, or the run after the shot in progress.
  bool stopRequested() const override { return InterruptRequested(); }
  // A stopped run says how far it got, as every stopped run of the console does.
  void runFinished(const RunReport& run) override {
    const RunReport report = WithNamesShown(run, [](const std::string& name) { return QuoteName(name); });
    if (report.flushFailure) print(stderr, Describe(*report.flushFailure) + "\n");
    if (report.stopped) {
      // Stopped during the scan, the run has no shot to count: "0 of 0 files" would say nothing.
      const std::string headline =
          report.total == 0 ? CardStoppedText(report) : ReportHeadline(report);
      print(format_ ? stderr : stdout, headline.substr(0, headline.find('\n')) + "\n");
    }
    show({});
  }

 private:
  // Carriage return and erase-to-end-of-line keep the progress on one line; empty text clears it.
  void show(const std::string& text) {
    if (!showProgress_ || (text.empty() && !progressShown_)) return;
    WriteText(stderr, "\r\x1b[K" + text);
    std::fflush(stderr);
    progressShown_ = !text.empty();
  }
  void print(std::FILE* stream, const std::string& text) {
    show({});
    shownText_.clear();
    // Each line as its shot is done: a reader at the other end of a pipe follows the run.
    const bool written = WriteText(stream, text) && std::fflush(stream) == 0;
    if (!written && stream == stdout) outputFailed_ = true;
  }

  std::optional<ReportFormat> format_;
  bool showProgress_;
  bool progressShown_ = false;
  bool outputFailed_ = false;
  std::string shownText_;
};

std::string SummaryLine(const CardRunSummary& summary, bool dryRun) {
  // A scan stopped part-way keeps none of what it found: only a whole scan knows the shots.
  if (summary.stopped && summary.found == 0) return "norvale-cli: card: stopped during the scan, no shot taken\n";
  std::string line = "norvale-cli: card: " + std::to_string(summary.found) + " shots found, " +
                     std::to_string(summary.whole) + " whole, " +
                     std::to_string(summary.found - summary.whole) + " not, " +
                     (dryRun ? std::string("0 written (dry run)") : std::to_string(summary.written) + " written");
  if (summary.overwritten > 0)
    line += "; " + std::to_string(summary.overwritten) + " deleted entries overwritten";
  return line + "\n";
}

}  // namespace

bool WantsCardRun(const std::vector<std::string>& args) {
  for (const std::string& arg : args) {
    if (arg == "--") return false;
    if (arg == "--card" || arg.rfind("--card=", 0) == 0) return true;
  }
  return false;
}

int RunCard(const std::vector<std::string>& args, bool stderrIsTerminal) {
  CardArgs card;
  if (const auto status = ParseCardArgs(args, card)) return *status;
  InstallInterruptHandlers();
  // Ctrl-C stops the scan, or the run after the shot in progress, and the summary is said.
  StopAfterFileOnInterrupt();
  CardConsole console(card.format, stderrIsTerminal && !card.quiet);
  const CardRunSummary summary = RecoverCard(card.run, console);
  if (summary.failure) {
    const Failure& failure = *summary.failure;
    if (failure.kind == FailureKind::Clash)
      return CardUsage("-o " + QuoteName(failure.path) + " " + failure.detail);
    WriteText(stderr, "norvale-cli: " + QuoteName(failure.path) + ": " + failure.detail + "\n");
    return ExitNotWhole;
  }
  if (!card.quiet) WriteText(stderr, SummaryLine(summary, card.run.dryRun));
  int status = summary.whole == summary.processed && !summary.flushFailure ? ExitWhole : ExitNotWhole;
  if (console.outputFailed() || std::fflush(stdout) != 0) status = ExitNotWhole;
  if (InterruptRequested()) status = ExitInterrupted;
  return status;
}

}  // namespace norvale
