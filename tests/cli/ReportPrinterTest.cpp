#include "cli/ReportPrinter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "ShellWord.h"
#include "TempDir.h"
#include "cli/QuoteName.h"
#include "io/Utf8Path.h"

namespace norvale {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  std::string field;
  while (std::getline(in, field, '\t')) fields.push_back(field);
  if (!line.empty() && line.back() == '\t') fields.emplace_back();
  return fields;
}

FileOutcome Cut() {
  return {.input = "/card/a.crw",
          .size = 3'591'214,
          .end = 3'591'114,
          .surplus = 100,
          .result = FileResult::Cut,
          .output = "/out/a.crw"};
}

FileOutcome Failed() {
  return {.input = "/card/odd\tname\nwith \\ and \"quotes\".crw",
          .size = std::nullopt,
          .end = std::nullopt,
          .surplus = 0,
          .result = FileResult::Failed,
          .output = "",
          .dryRun = false,
          .failure = Failure{.kind = FailureKind::Input,
                             .detail = "cannot open for reading: Permission denied"}};
}

TEST(RunReport, JsonLinesParseBackWithEveryField) {
  const std::string cut = ReportLine(ReportFormat::Json, Cut());
  EXPECT_EQ(cut.find('\n'), std::string::npos);
  const json a = json::parse(cut);
  EXPECT_EQ(a, json::parse(R"({"input":"/card/a.crw","size":3591214,"end":3591114,"surplus":100,
                               "result":"cut","output":"/out/a.crw","error":null,
                               "check":null,"camera":null,"date":null,"ends":null,
                               "raw_kept":null,"from_reference":null,
                               "rows_intact":null,"rows_total":null,
                               "decoder_table":null,"table_from":null})"));
  // The fields come in the documented order.
  EXPECT_LT(cut.find("\"input\""), cut.find("\"size\""));
  EXPECT_LT(cut.find("\"result\""), cut.find("\"output\""));

  const std::string failed = ReportLine(ReportFormat::Json, Failed());
  EXPECT_EQ(failed.find('\n'), std::string::npos);
  const json b = json::parse(failed);
  EXPECT_EQ(b["input"], Failed().input);
  EXPECT_TRUE(b["size"].is_null());
  EXPECT_TRUE(b["end"].is_null());
  EXPECT_EQ(b["result"], "failed");
  EXPECT_TRUE(b["output"].is_null());
  EXPECT_EQ(b["error"], ErrorText(Failed()));
  EXPECT_EQ(ReportHeader(ReportFormat::Json), "");
}

// A raw file name need not be UTF-8 or printable. Each report keeps what its format can hold as it
// is, and quotes the rest so that the bytes read back exactly: two names never read the same.
TEST(RunReport, EveryNameReadsBackExactlyAndSafely) {
  struct NameCase {
    const char* name;
    bool tsvAsIs;  // the TSV field is the name itself
    bool jsonAsIs;
  };
  const NameCase cases[] = {
      {"/card/a.crw", true, true},
      {"C:\\photos\\a.crw", true, true},  // Windows paths stay readable
      {"/card/a\\tb.crw", true, true},    // a backslash and a "t", not a tab
      {"/card/caf\xC3\xA9.crw", true, true},
      {"/card/a\tb\nc\rd.crw", false, true},
      {"/card/\x1b[31mred.crw", false, true},  // an escape sequence
      {"/card/\xC2\x9B"
       "2J.crw",
       false, true},  // the C1 form of the same
      {"/card/\xff.crw", false, false},
      {"/card/\xfe.crw", false, false},
      {"/card/\xC3.crw", false, false},  // a cut-off sequence
      {"'quoted'.crw", false, false},    // looks like the quoted form
      {"$'x'.crw", false, false},
      {"it's.crw", true, true},
      {"C:\\\xE5\x86\x99\xE7\x9C\x9F\\a.crw", true, true},  // C:\写真\a.crw
      {"\\\\?\\C:\\card\\a.crw", true, true},
      {"C:\\card\\tab\there.crw", false, true},
      // Excel and PowerShell's Import-Csv take a double quote for the bounds of a quoted field,
      // and Excel a leading "=", "+", "-" or "@" for a formula.
      {"/card/a\"b.crw", false, true},
      {"\"a.crw", false, true},
      {"=1+1.crw", false, true},
      {"+a.crw", false, true},
      {"-a.crw", false, true},
      {"@a.crw", false, true},
      {"a-b=c+d@e.crw", true, true},
  };
  for (const NameCase& c : cases) {
    SCOPED_TRACE(c.name);
    FileOutcome outcome = Failed();
    outcome.input = c.name;
    outcome.failure = Failure{.kind = FailureKind::Other, .detail = std::string("cannot open ") + c.name};

    const std::string tsv = ReportLine(ReportFormat::Tsv, outcome);
    const auto fields = SplitTabs(tsv);
    ASSERT_EQ(fields.size(), 17u) << tsv;
    EXPECT_EQ(test::ReportFieldBytes(fields[0]), c.name);
    EXPECT_EQ(test::ReportFieldBytes(fields[6]), ErrorText(outcome));
    EXPECT_EQ(fields[0] == c.name, c.tsvAsIs) << fields[0];
    EXPECT_FALSE(NeedsQuoting(tsv.substr(0, tsv.find('\t')))) << tsv;

    const json line = json::parse(ReportLine(ReportFormat::Json, outcome));
    EXPECT_EQ(test::ReportFieldBytes(line["input"].get<std::string>()), c.name);
    EXPECT_EQ(test::ReportFieldBytes(line["error"].get<std::string>()), ErrorText(outcome));
    EXPECT_EQ(line["input"] == c.name, c.jsonAsIs) << line["input"];
  }
}

TEST(RunReport, TsvKeepsOneLinePerFileAndEveryField) {
  const auto header = SplitTabs(ReportHeader(ReportFormat::Tsv));
  EXPECT_EQ(header, (std::vector<std::string>{"input", "size", "end", "surplus", "result", "output",
                                              "error", "check", "camera", "date", "ends",
                                              "raw_kept", "from_reference", "rows_intact",
                                              "rows_total", "decoder_table", "table_from"}));
  EXPECT_EQ(SplitTabs(ReportLine(ReportFormat::Tsv, Cut())),
            (std::vector<std::string>{"/card/a.crw", "3591214", "3591114", "100", "cut",
                                      "/out/a.crw", "", "", "", "", "", "", "", "", "", "",
                                      ""}));
  const std::string failed = ReportLine(ReportFormat::Tsv, Failed());
  EXPECT_EQ(failed.find('\n'), std::string::npos);
  EXPECT_EQ(SplitTabs(failed), (std::vector<std::string>{
                                   "'/card/odd'$'\\t''name'$'\\n''with \\ and \"quotes\".crw'", "",
                                   "", "0", "failed", "", ErrorText(Failed()), "", "", "", "", "", "",
                                   "", "", "", ""}));
}

// Excel and Windows PowerShell 5.1 read UTF-8 without a byte order mark as ANSI; a console, a JSON
// reader and the tools of other systems need none.
TEST(RunReport, OnlyTheWindowsTsvWrittenToAFileStartsWithAByteOrderMark) {
  const std::string bom = "\xEF\xBB\xBF";
  EXPECT_EQ(ReportHeader(ReportFormat::Tsv, true), bom + ReportHeader(ReportFormat::Tsv));
  EXPECT_EQ(ReportHeader(ReportFormat::Json, true), "");
  struct Case {
    ReportFormat format;
    bool windows, toConsole, mark;
  };
  for (const Case& c :
       {Case{ReportFormat::Tsv, true, false, true}, Case{ReportFormat::Tsv, true, true, false},
        Case{ReportFormat::Tsv, false, false, false},
        Case{ReportFormat::Json, true, false, false}}) {
    EXPECT_EQ(ReportByteOrderMark(c.format, c.windows, c.toConsole), c.mark)
        << (c.format == ReportFormat::Tsv ? "tsv" : "json") << c.windows << c.toConsole;
  }
}

// The check reads what the run keeps: the input up to the end found, or all of it.
TEST(RunReport, CheckOfWhatTheRunKeeps) {
  test::TempDir dir;
  auto bytes = test::ReadFile(fs::path(NORVALE_SAMPLES_DIR) / "eos-d30.crw");
  const std::uint64_t end = bytes.size();
  bytes.resize(end + 100, 0x5A);
  test::WriteFile(dir / "a.crw", bytes);
  FileOutcome outcome = Cut();
  outcome.input = Utf8FromPath(dir / "a.crw");

  const auto cut = CheckForReport(outcome);
  ASSERT_TRUE(cut);
  const json line = json::parse(ReportLine(ReportFormat::Json, outcome, cut));
  EXPECT_EQ(line["check"], "sound");
  EXPECT_EQ(line["camera"], "Canon EOS D30");
  EXPECT_EQ(line["date"], "2018-01-01 13:03:32");
  EXPECT_EQ(SplitTabs(ReportLine(ReportFormat::Tsv, outcome, cut))[9], "2018-01-01 13:03:32");

  // No end found: the whole file, surplus and all, is what stays.
  outcome.end = std::nullopt;
  const auto whole = CheckForReport(outcome);
  ASSERT_TRUE(whole);
  EXPECT_NE(whole->check.find("past its end"), std::string::npos) << whole->check;
  EXPECT_EQ(whole->camera, "");

  outcome.input = Utf8FromPath(dir / "missing.crw");
  EXPECT_FALSE(CheckForReport(outcome));
}

TEST(RunReport, FormatNames) {
  EXPECT_EQ(ParseReportFormat("tsv"), ReportFormat::Tsv);
  EXPECT_EQ(ParseReportFormat("json"), ReportFormat::Json);
  EXPECT_EQ(ParseReportFormat("JSON"), std::nullopt);
  EXPECT_EQ(ParseReportFormat(""), std::nullopt);
}

}  // namespace
}  // namespace norvale
