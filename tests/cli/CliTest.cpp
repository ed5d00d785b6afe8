#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "CiffBuilder.h"
#include "TempDir.h"
#include "trim/Utf8Path.h"

namespace norvale {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;
using Bytes = std::vector<std::uint8_t>;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadText(const fs::path& path) {
  const Bytes bytes = ReadFile(path);
  return std::string(bytes.begin(), bytes.end());
}

// Runs a program (looked up on PATH) in `cwd` with stdout and stderr captured into files.
Outcome RunProgram(std::vector<std::string> argv, const fs::path& cwd) {
  const TempDir capture;
  const fs::path outPath = capture / "stdout", errPath = capture / "stderr";
  std::vector<char*> cargv;
  for (std::string& arg : argv) cargv.push_back(arg.data());
  cargv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(cwd.c_str()) != 0) {
      _exit(127);
    }
    execvp(cargv[0], cargv.data());
    _exit(127);
  }
  Outcome outcome;
  int wstatus = 0;
  if (pid < 0 || waitpid(pid, &wstatus, 0) != pid || !WIFEXITED(wstatus)) return outcome;
  outcome.status = WEXITSTATUS(wstatus);
  outcome.out = ReadText(outPath);
  outcome.err = ReadText(errPath);
  return outcome;
}

// Runs the built norvale-cli.
Outcome RunCli(const std::vector<std::string>& args, const fs::path& cwd) {
  std::vector<std::string> argv = {NORVALE_CLI};
  argv.insert(argv.end(), args.begin(), args.end());
  return RunProgram(std::move(argv), cwd);
}

const fs::path SampleD30 = fs::path(NORVALE_SAMPLES_DIR) / "eos-d30.crw";

// Inputs written into a temporary folder; each test checks that none of them changed.
class CliTest : public ::testing::Test {
 protected:
  void SetUp() override { sample_ = ReadFile(SampleD30); }

  std::string Put(const std::string& name, const Bytes& bytes) {
    WriteFile(dir_ / name, bytes);
    inputs_[dir_ / name] = bytes;
    return Utf8FromPath(dir_ / name);
  }

  // The real sample with surplus bytes after its end, as a bad transfer leaves it.
  Bytes SampleWithSurplus() const {
    Bytes bytes = sample_;
    const Bytes surplus = test::RandomBytes(100, 7);
    bytes.insert(bytes.end(), surplus.begin(), surplus.end());
    return bytes;
  }

  std::string T() const { return Utf8FromPath(dir_.path()); }

  void TearDown() override {
    for (const auto& [path, bytes] : inputs_) EXPECT_EQ(ReadFile(path), bytes) << path;
  }

  TempDir dir_;
  Bytes sample_;
  std::map<fs::path, Bytes> inputs_;
};

TEST_F(CliTest, CutsTheSampleBackToItsRealEnd) {
  const std::string input = Put("IMG_0001.CRW", SampleWithSurplus());
  const Outcome run = RunCli({input}, dir_.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            "IMG_0001.CRW:Post-processed successfully! - saved as IMG_0001.CRW\n"
            "Post-Process Completed. - New CRW Files were Saved at" +
                T() + "/PostProcessed/\n");
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(ReadFile(dir_ / "PostProcessed/IMG_0001.CRW"), sample_);

  // exiftool, a reference reader, rejects the input and validates the copy.
  const auto validate = [&](const std::string& file) {
    return RunProgram({"exiftool", "-validate", "-warning", "-a", file}, dir_.path()).out;
  };
  EXPECT_NE(validate(input).find("CRW file format error"), std::string::npos);
  const std::string verdict = validate(T() + "/PostProcessed/IMG_0001.CRW");
  EXPECT_NE(verdict.find("Validate"), std::string::npos) << verdict;
  EXPECT_NE(verdict.find(": OK"), std::string::npos) << verdict;
  EXPECT_EQ(verdict.find("error"), std::string::npos) << verdict;
}

TEST_F(CliTest, AnyFailedFileGivesStatusOneAndErrorsGoToStderr) {
  const std::string good = Put("good.crw", SampleWithSurplus());
  const std::string text = Put("notes.crw", {'n', 'o', 't', 'e'});
  const std::string empty = Put("empty.crw", {});
  const Outcome run = RunCli({good, text, "  " + empty + "\t", good}, dir_.path());
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(run.out,
            "good.crw:Post-processed successfully! - saved as good.crw\n"
            "notes.crw:Failed to post-process - not a valid CRW files.\n"
            "empty.crw:\n"
            "good.crw:Post-processed successfully! - saved as good.crw\n"
            "Post-Process Completed. - New CRW Files were Saved at" +
                T() + "/PostProcessed/\n");
  EXPECT_EQ(run.err.rfind(empty + ": ", 0), 0u) << run.err;
  EXPECT_EQ(run.err.find(empty, 1), std::string::npos) << "path repeated: " << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(ReadFile(dir_ / "PostProcessed/good.crw"), sample_);
  EXPECT_FALSE(fs::exists(dir_ / "PostProcessed/notes.crw"));
  EXPECT_FALSE(fs::exists(dir_ / "PostProcessed/empty.crw"));
}

// After "--" a name that looks like an option is a file; a bare name lands in the current folder.
TEST_F(CliTest, RelativeNameAfterDoubleDash) {
  Put("-x.crw", SampleWithSurplus());
  const Outcome run = RunCli({"--", "-x.crw"}, dir_.path());
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "-x.crw:Post-processed successfully! - saved as -x.crw\n"
            "Post-Process Completed. - New CRW Files were Saved atPostProcessed/\n");
  EXPECT_EQ(ReadFile(dir_ / "PostProcessed/-x.crw"), sample_);
}

// --check reads and reports, and writes nothing.
TEST_F(CliTest, CheckReportsEachFileAndWritesNothing) {
  const std::string sound = Put("sound.crw", sample_);
  const std::string padded = Put("padded.crw", SampleWithSurplus());
  const Outcome good = RunCli({"--check", sound}, dir_.path());
  EXPECT_EQ(good.status, 0);
  EXPECT_EQ(good.out, sound + ": sound; Canon EOS D30; 2018-01-01 13:03:32\n");
  EXPECT_EQ(good.err, "");

  const Outcome mixed = RunCli({"--check", padded, sound, T() + "/missing.crw"}, dir_.path());
  EXPECT_EQ(mixed.status, 1);
  std::istringstream lines(mixed.out);
  std::string line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line.rfind(padded + ": the root heap at byte 26 ", 0), 0u) << line;
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line, sound + ": sound; Canon EOS D30; 2018-01-01 13:03:32");
  ASSERT_TRUE(std::getline(lines, line));
  EXPECT_EQ(line.rfind(T() + "/missing.crw: ", 0), 0u) << line;
  EXPECT_FALSE(std::getline(lines, line));
  EXPECT_FALSE(fs::exists(dir_ / "PostProcessed"));
}

struct UsageCase {
  std::vector<std::string> args;
  int status;
  std::string out;       // exact
  std::string errStart;  // stderr begins with this
};

void PrintTo(const UsageCase& c, std::ostream* os) {
  *os << "norvale-cli";
  for (const std::string& arg : c.args) *os << ' ' << arg;
}

class CliUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(CliUsage, StatusAndOutput) {
  const UsageCase& c = GetParam();
  const TempDir cwd;
  const Outcome run = RunCli(c.args, cwd.path());
  EXPECT_EQ(run.status, c.status);
  if (c.out == "<usage>") {
    EXPECT_EQ(run.out.rfind("Usage: norvale-cli ", 0), 0u) << run.out;
  } else {
    EXPECT_EQ(run.out, c.out);
  }
  EXPECT_EQ(run.err.rfind(c.errStart, 0), 0u) << run.err;
  if (c.errStart.empty()) {
    EXPECT_EQ(run.err, "");
  }
  // Usage errors and help stop before any file is looked at.
  if (c.status != 1) {
    EXPECT_FALSE(fs::exists(cwd / "PostProcessed"));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cli, CliUsage,
    ::testing::Values(
        UsageCase{{}, 2, "Sorry, no files selected.\n", ""},
        UsageCase{{"--"}, 2, "Sorry, no files selected.\n", ""},
        UsageCase{{"--version"}, 0, "norvale-cli 1.0.0.0\n", ""},
        UsageCase{{"--check"}, 2, "", "norvale-cli: --check needs at least one FILE"},
        UsageCase{{"--help", "a.crw"}, 0, "<usage>", ""},
        UsageCase{{"a.crw", "--bogus"}, 2, "", "norvale-cli: unknown option '--bogus'"},
        UsageCase{{"-h"}, 2, "", "norvale-cli: unknown option '-h'"},
        // After "--" it is a file named "--help", which does not exist.
        UsageCase{{"--", "--help"},
                  1,
                  "--help:\nPost-Process Completed. - New CRW Files were Saved atPostProcessed/\n",
                  "--help: "}));

}  // namespace
}  // namespace norvale
