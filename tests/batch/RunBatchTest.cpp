#include <gtest/gtest.h>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include "AsOtherUser.h"
#endif
#include "CiffBuilder.h"
#include "RecordingSink.h"
#include "TempDir.h"
#include "batch/BatchPaths.h"
#include "batch/BatchTexts.h"
#include "batch/RunBatch.h"
#include "batch/RunReport.h"
#include "trim/PostProcess.h"
#include "io/Utf8Path.h"

namespace norvale {
namespace {

namespace fs = std::filesystem;
using test::CurrentDirectory;
using test::Prefix;
using test::ReadFile;
using test::RecordingSink;
using test::TempDir;
using test::WriteFile;
using Bytes = std::vector<std::uint8_t>;

// A CRW whose CIFF structure ends at CrwEnd, followed by surplus bytes.
constexpr std::size_t CrwEnd = 700'000;

Bytes GoodCrw(std::uint32_t seed = 1) {
  return test::WithSurplus(test::MakeCrw(CrwEnd, 3, ByteOrder::Little, seed), 100, seed + 100);
}

const Bytes NotCrw = {'x', 'y', 'z'};
const Bytes Empty;  // an empty input makes PostProcessFile raise

std::string Success(const std::string& fileName) {
  return std::string(SuccessText) + fileName;
}

// The four calls the run makes for one file.
std::vector<std::string> FileSteps(const std::string& fileName, const std::string& result) {
  return {"status:" + ProgressText(fileName), "pump", "status:" + ResultLine(fileName, result),
          "pump"};
}

// Paths are written here with "/"; the run names them with the host's own separator.
std::string N(std::string path) {
  std::replace(path.begin(), path.end(), '/', PreferredSeparator());
  return path;
}

std::vector<std::string> Closing(const std::string& lastFolder) {
  return {"status:" + std::string(ReadyText),
          "message:" + std::string(CompletedText) + N(lastFolder)};
}

std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Fixture: a temporary folder as "T", with files written into it; checks that no input changes.
class RunBatchTest : public ::testing::Test {
 protected:
  std::string T() const { return Utf8FromPath(dir_.path()); }

  std::string Put(const std::string& relative, const Bytes& bytes) {
    const fs::path path = (dir_.path() / PathFromUtf8(relative)).make_preferred();
    fs::create_directories(path.parent_path());
    WriteFile(path, bytes);
    inputs_[path] = bytes;
    return Utf8FromPath(path);
  }

  std::optional<Bytes> Output(const std::string& relative) const {
    const fs::path path = dir_.path() / PathFromUtf8(relative);
    if (!fs::exists(path)) return std::nullopt;
    return ReadFile(path);
  }

  void TearDown() override {
    for (const auto& [path, bytes] : inputs_) {
      EXPECT_EQ(ReadFile(path), bytes) << "input changed: " << path;
    }
  }

  TempDir dir_;
  std::map<fs::path, Bytes> inputs_;
};

TEST_F(RunBatchTest, EmptyListOnlyShowsTheMessage) {
  RecordingSink window({});
  const BatchSummary summary = RunBatch(window);
  EXPECT_EQ(window.log, std::vector<std::string>{"message:Sorry, no files selected."});
  EXPECT_FALSE(summary.ran);
}

TEST_F(RunBatchTest, OnlyBlankItemsTouchNothing) {
  RecordingSink window({"", "   ", std::string("\t\r\n\x01\0", 5)});
  const BatchSummary summary = RunBatch(window);
  EXPECT_EQ(window.log, Closing(""));
  EXPECT_EQ(window.log.back(), "message:Post-Process Completed. - New CRW Files were Saved at");
  EXPECT_TRUE(summary.ran);
  EXPECT_EQ(summary.files, 0u);
}

TEST_F(RunBatchTest, TrimsAFileIntoPostProcessedBesideIt) {
  const Bytes crw = GoodCrw();
  const std::string a = Put("IMG_0001.CRW", crw);
  RecordingSink window({a});
  const BatchSummary summary = RunBatch(window);
  EXPECT_EQ(window.log, Concat({FileSteps("IMG_0001.CRW", Success("IMG_0001.CRW")),
                                Closing(T() + "/PostProcessed/")}));
  EXPECT_EQ(Output("PostProcessed/IMG_0001.CRW"), Prefix(crw, CrwEnd));
  EXPECT_EQ(summary.files, 1u);
  EXPECT_EQ(summary.succeeded, 1u);
}

TEST_F(RunBatchTest, TwoFoldersEachGetTheirOwnAndTheMessageNamesTheLast) {
  const Bytes one = GoodCrw(1), two = GoodCrw(2);
  RecordingSink window({Put("one/a.crw", one), "", Put("two/b.crw", two), " "});
  RunBatch(window);
  EXPECT_EQ(window.log,
            Concat({FileSteps("a.crw", Success("a.crw")), FileSteps("b.crw", Success("b.crw")),
                    Closing(T() + "/two/PostProcessed/")}));
  EXPECT_EQ(Output("one/PostProcessed/a.crw"), Prefix(one, CrwEnd));
  EXPECT_EQ(Output("two/PostProcessed/b.crw"), Prefix(two, CrwEnd));
}

TEST_F(RunBatchTest, SamePathTwiceIsProcessedTwice) {
  const Bytes crw = GoodCrw();
  const std::string a = Put("a.crw", crw);
  RecordingSink window({a, a});
  const BatchSummary summary = RunBatch(window);
  EXPECT_EQ(window.log,
            Concat({FileSteps("a.crw", Success("a.crw")), FileSteps("a.crw", Success("a.crw")),
                    Closing(T() + "/PostProcessed/")}));
  EXPECT_EQ(Output("PostProcessed/a.crw"), Prefix(crw, CrwEnd));
  EXPECT_EQ(summary.succeeded, 2u);
}

TEST_F(RunBatchTest, BlanksAndControlCharactersAroundAPathAreDropped) {
  const Bytes crw = GoodCrw();
  const std::string a = Put("a.crw", crw);
  RecordingSink window({std::string(" \t\x01") + a + " \r\n"});
  RunBatch(window);
  EXPECT_EQ(window.log,
            Concat({FileSteps("a.crw", Success("a.crw")), Closing(T() + "/PostProcessed/")}));
  EXPECT_EQ(Output("PostProcessed/a.crw"), Prefix(crw, CrwEnd));
}

TEST_F(RunBatchTest, NotACrwFileStillGetsItsFolderButNoOutput) {
  RecordingSink window({Put("x.crw", NotCrw)});
  const BatchSummary summary = RunBatch(window);
  EXPECT_EQ(window.log, Concat({FileSteps("x.crw", std::string(NotCrwText)),
                                Closing(T() + "/PostProcessed/")}));
  EXPECT_TRUE(fs::is_directory(dir_.path() / "PostProcessed"));
  EXPECT_FALSE(Output("PostProcessed/x.crw"));
  EXPECT_EQ(summary.succeeded, 0u);
}

TEST_F(RunBatchTest, ExistingFolderIsReusedAndExistingOutputReplaced) {
  const Bytes crw = GoodCrw();
  const std::string a = Put("a.crw", crw);
  Put("PostProcessed/a.crw", Bytes(2'000'000, 0xEE));
  Put("PostProcessed/keep.txt", {'k'});
  RecordingSink window({a});
  RunBatch(window);
  EXPECT_EQ(Output("PostProcessed/a.crw"), Prefix(crw, CrwEnd));
  inputs_.erase(dir_.path() / "PostProcessed/a.crw");  // the one file meant to change
}

TEST_F(RunBatchTest, AFileThatRaisesShowsNameAndColonAloneAndTheRunGoesOn) {
  const Bytes crw = GoodCrw();
  const std::string empty = Put("empty.crw", Empty);
  const std::string missing = N(T() + "/missing.crw");
  RecordingSink window({empty, missing, Put("a.crw", crw)});
  const BatchSummary summary = RunBatch(window);
  EXPECT_EQ(window.log, Concat({{"status:" + ProgressText("empty.crw"), "pump", "error:" + empty,
                                 "status:empty.crw:", "pump"},
                                {"status:" + ProgressText("missing.crw"), "pump",
                                 "error:" + missing, "status:missing.crw:", "pump"},
                                FileSteps("a.crw", Success("a.crw")),
                                Closing(T() + "/PostProcessed/")}));
  ASSERT_EQ(window.errorMessages.size(), 2u);
  for (const std::string& message : window.errorMessages) EXPECT_FALSE(message.empty());
  EXPECT_FALSE(Output("PostProcessed/empty.crw"));
  EXPECT_EQ(Output("PostProcessed/a.crw"), Prefix(crw, CrwEnd));
  EXPECT_EQ(summary.files, 3u);
  EXPECT_EQ(summary.succeeded, 1u);
}

// A plain file where the folder should be: creating it fails silently, a CRW then fails to write
// its output (an error that gives why the folder could not be created), a non-CRW still gets its
// own result text.
TEST_F(RunBatchTest, UncreatableFolderIsNotReportedItself) {
  Put("PostProcessed", {'f'});
  const std::string a = Put("a.crw", GoodCrw());
  const std::string x = Put("x.crw", NotCrw);
  RecordingSink window({a, x});
  const BatchSummary summary = RunBatch(window);
  EXPECT_EQ(
      window.log,
      Concat({{"status:" + ProgressText("a.crw"), "pump", "error:" + a, "status:a.crw:", "pump"},
              FileSteps("x.crw", std::string(NotCrwText)),
              Closing(T() + "/PostProcessed/")}));
  EXPECT_EQ(summary.succeeded, 0u);
  ASSERT_EQ(window.errorMessages.size(), 1u);
  const std::string cause = N(T() + "/PostProcessed/") + ": cannot create folder: ";
  EXPECT_EQ(window.errorMessages[0].rfind(cause, 0), 0u) << window.errorMessages[0];
#ifndef _WIN32
  // MinGW's runtime gives "Not a directory" for the same case.
  EXPECT_EQ(window.errorMessages[0],
            cause + std::make_error_code(std::errc::file_exists).message());
#endif
}

// cardA/PostProcessed leads into cardB: processing cardA must not replace cardB's input, whether
// cardB comes first (already processed) or later.
TEST_F(RunBatchTest, AnOutputNeverReplacesAnInputOfTheRun) {
  const Bytes crw = GoodCrw();
  const std::string a = Put("cardA/IMG_0001.CRW", crw), b = Put("cardB/IMG_0001.CRW", crw);
  const fs::path link = dir_.path() / "cardA" / "PostProcessed";
#ifdef _WIN32
  // MinGW's runtime cannot make links; the system can, for an administrator or in developer mode.
  // Wine 8 reports success without making one, so the link is looked at before it is relied on.
  const bool made = CreateSymbolicLinkW(
      link.c_str(), LR"(..\cardB)",
      SYMBOLIC_LINK_FLAG_DIRECTORY | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
  const DWORD attributes = GetFileAttributesW(link.c_str());
  if (!made || attributes == INVALID_FILE_ATTRIBUTES ||
      (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
    GTEST_SKIP() << "no symbolic link to a folder can be made here";
  }
#else
  fs::create_directory_symlink("../cardB", link);
#endif
  for (const auto& queue : {std::vector<std::string>{a, b}, std::vector<std::string>{b, a}}) {
    RecordingSink window(queue);
    const BatchSummary summary = RunBatch(window);
    EXPECT_EQ(summary.succeeded, 1u);
    ASSERT_EQ(window.errorMessages.size(), 1u);
    EXPECT_NE(window.errorMessages[0].find("would replace an input"), std::string::npos)
        << window.errorMessages[0];
    EXPECT_EQ(Output("cardB/PostProcessed/IMG_0001.CRW"), Prefix(crw, CrwEnd));
  }
}

TEST_F(RunBatchTest, EveryFileFailingStillEndsWithReadyAndTheMessage) {
  RecordingSink window({Put("x.crw", NotCrw), Put("sub/short.crw", test::MakeCrw(10'000, 3))});
  RunBatch(window);
  EXPECT_EQ(window.log, Concat({FileSteps("x.crw", std::string(NotCrwText)),
                                FileSteps("short.crw", std::string(NoTailText)),
                                Closing(T() + "/sub/PostProcessed/")}));
}

TEST_F(RunBatchTest, NonAsciiNamesRoundTrip) {
  const Bytes crw = GoodCrw();
  RecordingSink window({Put("写真/画像_0001.CRW", crw)});
  RunBatch(window);
  EXPECT_EQ(window.log, Concat({FileSteps("画像_0001.CRW", Success("画像_0001.CRW")),
                                Closing(T() + "/写真/PostProcessed/")}));
  EXPECT_EQ(Output("写真/PostProcessed/画像_0001.CRW"), Prefix(crw, CrwEnd));
}

// Select or Clear during a run: the run goes on over the queue as it was when it started.
TEST_F(RunBatchTest, QueueChangedDuringAPumpDoesNotAffectTheRun) {
  const Bytes one = GoodCrw(1), two = GoodCrw(2);
  const std::string a = Put("a.crw", one), b = Put("b.crw", two);
  const std::string other = Put("other/c.crw", GoodCrw(3));
  for (const std::vector<std::string>& replacement :
       {std::vector<std::string>{}, std::vector<std::string>{other}}) {
    RecordingSink window({a, b});
    window.onPump = [&](int pump) {
      if (pump == 1) window.items = replacement;
    };
    const BatchSummary summary = RunBatch(window);
    EXPECT_EQ(window.log,
              Concat({FileSteps("a.crw", Success("a.crw")), FileSteps("b.crw", Success("b.crw")),
                      Closing(T() + "/PostProcessed/")}));
    EXPECT_EQ(summary.succeeded, 2u);
  }
  EXPECT_FALSE(fs::exists(dir_.path() / "other/PostProcessed"));
}

// Decode clicked during a pump: the inner call is refused and the outer run is undisturbed.
TEST_F(RunBatchTest, RunBatchDuringARunDoesNothing) {
  const std::string a = Put("a.crw", GoodCrw());
  RecordingSink window({a});
  std::vector<BatchSummary> inner;
  // Clicks at the progress pump and at the result pump of the one file.
  window.onPump = [&](int pump) {
    if (pump == 1 || pump == 2) inner.push_back(RunBatch(window));
  };
  const BatchSummary outer = RunBatch(window);
  EXPECT_EQ(window.log,
            Concat({FileSteps("a.crw", Success("a.crw")), Closing(T() + "/PostProcessed/")}));
  ASSERT_EQ(inner.size(), 2u);
  for (const BatchSummary& s : inner) {
    EXPECT_FALSE(s.ran);
    EXPECT_EQ(s.files, 0u);
  }
  EXPECT_TRUE(outer.ran);
  // Once the run is over, the next click starts a run again.
  window.onPump = nullptr;
  EXPECT_TRUE(RunBatch(window).ran);
}

// The guard must be released when the run ends with an error from the window.
TEST_F(RunBatchTest, AnErrorOutsideTheFileCallEndsTheRunAndReleasesIt) {
  const std::string a = Put("a.crw", GoodCrw());
  RecordingSink window({a, a});
  window.onPump = [](int pump) {
    if (pump == 2) throw std::runtime_error("window gone");
  };
  EXPECT_THROW(RunBatch(window), std::runtime_error);
  EXPECT_EQ(window.log, FileSteps("a.crw", Success("a.crw")));
  window.onPump = nullptr;
  EXPECT_TRUE(RunBatch(window).ran);
}

TEST_F(RunBatchTest, PathWithoutAFolderWritesIntoTheCurrentDirectory) {
  const Bytes crw = GoodCrw();
  Put("IMG_0001.CRW", crw);
  const bool rootHadOne = fs::exists("/PostProcessed");
  {
    const CurrentDirectory cwd(dir_.path());
    RecordingSink window({"IMG_0001.CRW"});
    RunBatch(window);
    EXPECT_EQ(window.log, Concat({FileSteps("IMG_0001.CRW", Success("IMG_0001.CRW")),
                                  Closing("PostProcessed/")}));
  }
  EXPECT_EQ(Output("PostProcessed/IMG_0001.CRW"), Prefix(crw, CrwEnd));
  if (!rootHadOne) {
    EXPECT_FALSE(fs::exists("/PostProcessed"));
  }
}

// The window closing during a run: the file whose progress line is showing is still written, then
// the run ends without "Ready." or the closing message.
TEST_F(RunBatchTest, StopRequestedEndsTheRunAfterTheFileInProgress) {
  const Bytes one = GoodCrw(1), two = GoodCrw(2);
  const std::string a = Put("a.crw", one), b = Put("b.crw", two);
  for (const int stopAfterPump : {1, 2}) {
    SCOPED_TRACE(stopAfterPump);
    fs::remove_all(dir_.path() / "PostProcessed");
    RecordingSink window({a, b});
    window.stopAfterPump = stopAfterPump;
    const BatchSummary summary = RunBatch(window);
    EXPECT_EQ(window.log, FileSteps("a.crw", Success("a.crw")));
    EXPECT_EQ(summary.succeeded, 1u);
    EXPECT_EQ(Output("PostProcessed/a.crw"), Prefix(one, CrwEnd));
    EXPECT_FALSE(Output("PostProcessed/b.crw"));
  }
}

// Every file the run looked at, relative to the test folder (so a dry run can be shown to touch
// nothing), with its size and modification time.
std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> Snapshot(
    const fs::path& root) {
  std::map<std::string, std::pair<std::uintmax_t, fs::file_time_type>> entries;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(e.path(), root).generic_string();
    entries[relative] = {e.is_regular_file() ? e.file_size() : 0, e.last_write_time()};
  }
  return entries;
}

TEST_F(RunBatchTest, OutcomesTellSizeEndSurplusResultOutputAndError) {
  const Bytes crw = GoodCrw();
  const Bytes clean = test::MakeCrw(CrwEnd, 3);
  const std::string a = Put("a.crw", crw), c = Put("c.crw", clean), x = Put("x.crw", NotCrw);
  const std::string n = Put("n.crw", test::MakeCrw(10'000, 3)), e = Put("e.crw", Empty);
  RecordingSink window({a, c, x, n, e});
  const BatchSummary summary = RunBatch(window);
  ASSERT_EQ(window.outcomes.size(), 5u);
  const auto& o = window.outcomes;
  EXPECT_EQ(o[0].input, a);
  EXPECT_EQ(o[0].size, crw.size());
  EXPECT_EQ(o[0].end, CrwEnd);
  EXPECT_EQ(o[0].surplus, 100u);
  EXPECT_EQ(o[0].result, FileResult::Cut);
  EXPECT_EQ(o[0].output, N(T() + "/PostProcessed/a.crw"));
  EXPECT_EQ(ErrorText(o[0]), "");
  EXPECT_EQ(o[1].result, FileResult::Clean);
  EXPECT_EQ(o[1].surplus, 0u);
  EXPECT_EQ(o[2].result, FileResult::NotCrw);
  EXPECT_EQ(o[2].output, "");
  EXPECT_EQ(o[2].end, std::nullopt);
  EXPECT_EQ(o[3].result, FileResult::NoTail);
  EXPECT_EQ(o[4].result, FileResult::Failed);
  EXPECT_EQ(o[4].size, 0u);
  EXPECT_NE(ErrorText(o[4]), "");
  EXPECT_EQ(summary.files, 5u);
  EXPECT_EQ(summary.succeeded, 2u);
  EXPECT_EQ(summary.cut, 1u);
  EXPECT_EQ(summary.clean, 1u);
  EXPECT_EQ(summary.failed(), 3u);
}

TEST_F(RunBatchTest, NoOutputFolderForAMissingInputOrAFolder) {
  fs::create_directory(dir_.path() / "folder");
  RecordingSink window({N(T() + "/gone/missing.crw"), N(T() + "/folder")});
  const BatchSummary summary = RunBatch(window);
  EXPECT_FALSE(fs::exists(dir_.path() / "gone"));
  EXPECT_FALSE(fs::exists(dir_.path() / "PostProcessed"));
  ASSERT_EQ(window.outcomes.size(), 2u);
  EXPECT_EQ(window.outcomes[1].result, FileResult::Failed);
  EXPECT_EQ(summary.failed(), 2u);
}

TEST_F(RunBatchTest, OutputsKeepTheInputsModificationTime) {
  const std::string a = Put("a.crw", GoodCrw());
  const auto taken = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 10);
  fs::last_write_time(PathFromUtf8(a), taken);
  RecordingSink window({a});
  RunBatch(window);
  // Some runtimes set file times to the second only, so the input's time is read back.
  const auto kept = fs::last_write_time(PathFromUtf8(a));
  EXPECT_LT(std::chrono::abs(kept - taken), std::chrono::seconds(2));
  EXPECT_EQ(fs::last_write_time(dir_.path() / "PostProcessed/a.crw"), kept);
}

TEST_F(RunBatchTest, OutputFolderKeepsTheStructureBelowEachWalkedFolder) {
  const Bytes one = GoodCrw(1), two = GoodCrw(2), three = GoodCrw(3);
  const std::string a = Put("card/DCIM/100CANON/a.crw", one);
  const std::string b = Put("card/b.crw", two);
  const std::string loose = Put("elsewhere/c.crw", three);
  RecordingSink window({a, b, loose});
  // Folders typed with "/" (which separates on Windows too) still give outputs spelt one way.
  window.bases = {T() + "/card", N(T() + "/card/")};
  const BatchSummary summary = RunBatch(window, {.outputFolder = T() + "/out"});
  EXPECT_EQ(Output("out/DCIM/100CANON/a.crw"), Prefix(one, CrwEnd));
  EXPECT_EQ(Output("out/b.crw"), Prefix(two, CrwEnd));
  EXPECT_EQ(Output("out/c.crw"), Prefix(three, CrwEnd));
  EXPECT_FALSE(fs::exists(dir_.path() / "card/PostProcessed"));
  EXPECT_EQ(window.log.back(), "message:" + std::string(CompletedText) + N(T() + "/out/"));
  EXPECT_EQ(window.outcomes[0].output, N(T() + "/out/DCIM/100CANON/a.crw"));
  EXPECT_EQ(summary.succeeded, 3u);
}

// Two cards with the same names: the second file that would land on a taken output is an error,
// and the first one's output stays. A file that wrote nothing takes no place.
TEST_F(RunBatchTest, OutputFolderNeverOverwritesAnOutputOfTheSameRun) {
  const Bytes one = GoodCrw(1), two = GoodCrw(2);
  const std::string x = Put("cardA/IMG.CRW", NotCrw);
  const std::string a = Put("cardB/IMG.CRW", one);
  const std::string b = Put("cardC/IMG.CRW", two);
  RecordingSink window({x, a, b});
  const BatchSummary summary = RunBatch(window, {.outputFolder = N(T() + "/out/")});
  EXPECT_EQ(Output("out/IMG.CRW"), Prefix(one, CrwEnd));
  ASSERT_EQ(window.outcomes.size(), 3u);
  EXPECT_EQ(window.outcomes[1].result, FileResult::Cut);
  EXPECT_EQ(window.outcomes[2].result, FileResult::Failed);
  EXPECT_NE(ErrorText(window.outcomes[2]).find(std::string(OutputTakenText) + a), std::string::npos);
  EXPECT_EQ(window.log[window.log.size() - 4], "status:IMG.CRW:");
  EXPECT_EQ(summary.succeeded, 1u);
}

// Two output paths the names tell apart can still be one file: on a card that ignores case, or
// through a link in the output folder. The second input fails; the first one's output stays.
TEST_F(RunBatchTest, OutputFolderKnowsOneFileUnderTwoSpellings) {
  const Bytes one = GoodCrw(1), two = GoodCrw(2);
  const std::string a = Put("cardA/sub/IMG.CRW", one);
  const std::string b = Put("cardB/SUB/IMG.CRW", two);
  fs::create_directories(dir_ / "out/sub");
#ifndef _WIN32
  // Windows folds the case itself.
  fs::create_directory_symlink("sub", dir_ / "out/SUB");
#endif
  RecordingSink window({a, b});
  window.bases = {N(T() + "/cardA"), N(T() + "/cardB")};
  const BatchSummary summary = RunBatch(window, {.outputFolder = N(T() + "/out")});
  EXPECT_EQ(Output("out/sub/IMG.CRW"), Prefix(one, CrwEnd));
  ASSERT_EQ(window.outcomes.size(), 2u);
  EXPECT_EQ(window.outcomes[1].result, FileResult::Failed);
  EXPECT_NE(ErrorText(window.outcomes[1]).find(std::string(OutputTakenText) + a), std::string::npos)
      << ErrorText(window.outcomes[1]);
  EXPECT_EQ(summary.succeeded, 1u);
}

TEST_F(RunBatchTest, DryRunReportsWhatWouldBeWrittenAndTouchesNothing) {
  const Bytes crw = GoodCrw();
  const std::string a = Put("card/a.crw", crw);
  const std::string x = Put("card/x.crw", NotCrw);
  const auto before = Snapshot(dir_.path());
  for (const std::string& outputFolder : {std::string(), N(T() + "/out")}) {
    SCOPED_TRACE(outputFolder);
    RecordingSink window({a, x});
    const BatchSummary summary = RunBatch(window, {.outputFolder = outputFolder, .dryRun = true});
    EXPECT_EQ(Snapshot(dir_.path()), before);
    const std::string folder =
        outputFolder.empty() ? N(T() + "/card/PostProcessed/") : N(T() + "/out/");
    EXPECT_EQ(window.log, Concat({FileSteps("a.crw", std::string(DryRunText) + "a.crw"),
                                  FileSteps("x.crw", std::string(NotCrwText)),
                                  {"status:" + std::string(ReadyText),
                                   "message:" + std::string(DryRunCompletedText) + folder}}));
    ASSERT_EQ(window.outcomes.size(), 2u);
    EXPECT_EQ(window.outcomes[0].result, FileResult::Cut);
    EXPECT_EQ(window.outcomes[0].output, folder + "a.crw");
    EXPECT_EQ(summary.succeeded, 1u);
  }
}

// A dry run fails a file wherever the real run would fail to create its output, for the same
// reason, and still creates nothing.
TEST_F(RunBatchTest, ADryRunFailsWhereTheRealRunWould) {
  const std::string a = Put("card/a.crw", GoodCrw()), b = Put("other/b.crw", GoodCrw());
  Put("other/PostProcessed", {'f'});
  Put("blocker", {'f'});
  // Each case: the input, the output folder, and whether only another user meets the problem.
  struct Case {
    const char* what;
    std::string input;
    std::string outputFolder;
    bool asOtherUser;
  };
  const std::string f = Put("old-is-folder/f.crw", GoodCrw());
  fs::create_directories(dir_ / "old-is-folder/PostProcessed/f.crw");
  std::vector<Case> cases = {
      {"a file where the output folder goes", b, "", false},
      {"a file on the way to the output folder", a, N(T() + "/blocker/out"), false},
      {"a folder where the output goes", f, "", false},
  };
#ifndef _WIN32
  fs::create_directories(dir_ / "locked-card");
  fs::create_directories(dir_ / "locked-out/PostProcessed");
  const std::string l = Put("locked-card/l.crw", GoodCrw()), m = Put("locked-out/m.crw", GoodCrw());
  fs::permissions(dir_ / "locked-card",
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  fs::permissions(dir_ / "locked-out/PostProcessed",
                  fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  cases.push_back({"a card the user cannot write to", l, "", true});
  cases.push_back({"an output folder the user cannot write to", m, "", true});
  // An output folder that is a link into the input's own folder.
  const std::string i = Put("linked/i.crw", GoodCrw());
  fs::create_directory_symlink(dir_ / "linked", dir_ / "to-linked");
  cases.push_back({"an input in the way, through a link", i, T() + "/to-linked", false});
  // Another user's link where the output folder goes, in a shared folder.
  fs::create_directories(dir_ / "victim");
  const std::string s = Put("shared/s.crw", GoodCrw());
  fs::permissions(dir_ / "shared", fs::perms::all | fs::perms::sticky_bit);
  fs::create_directory_symlink(dir_ / "victim", dir_ / "shared/PostProcessed");
  cases.push_back({"another user's link as the output folder", s, "", true});
  // Someone else's old output in a sticky output folder.
  const std::string k = Put("sticky/k.crw", GoodCrw());
  Put("sticky/PostProcessed/k.crw", {'o', 'l', 'd'});
  fs::permissions(dir_ / "sticky/PostProcessed", fs::perms::all | fs::perms::sticky_bit);
  cases.push_back({"another user's old output in a sticky folder", k, "", true});
#endif
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto before = Snapshot(dir_.path());
    const auto bothFail = [&] {
      RecordingSink dry({c.input}), real({c.input});
      RunBatch(dry, {.outputFolder = c.outputFolder, .dryRun = true});
      const bool untouched = Snapshot(dir_.path()) == before;
      RunBatch(real, {.outputFolder = c.outputFolder, .dryRun = false});
      EXPECT_TRUE(untouched);
      EXPECT_EQ(dry.outcomes.at(0).result, FileResult::Failed);
      EXPECT_EQ(real.outcomes.at(0).result, FileResult::Failed);
      EXPECT_EQ(dry.outcomes.at(0).size, real.outcomes.at(0).size);
      EXPECT_EQ(dry.errorMessages.size(), 1u);
#ifndef _WIN32
      // MinGW's runtime words the real run's folder error differently.
      EXPECT_EQ(ErrorText(dry.outcomes.at(0)), ErrorText(real.outcomes.at(0)));
      EXPECT_EQ(dry.errorMessages, real.errorMessages);
#endif
      return untouched && dry.outcomes.at(0).result == FileResult::Failed &&
             real.outcomes.at(0).result == FileResult::Failed &&
             ErrorText(dry.outcomes.at(0)) == ErrorText(real.outcomes.at(0));
    };
#ifndef _WIN32
    if (c.asOtherUser) {
      const test::OtherUserRun run = test::RunAsOtherUser(bothFail);
      if (!run.ran) GTEST_SKIP() << run.why;
      EXPECT_TRUE(run.passed);
      continue;
    }
#endif
    bothFail();
  }
#ifndef _WIN32
  fs::permissions(dir_ / "locked-card", fs::perms::owner_write, fs::perm_options::add);
  fs::permissions(dir_ / "locked-out/PostProcessed", fs::perms::owner_write, fs::perm_options::add);
#endif
}

// Everything a window needs to tell the user which files failed and why.
TEST_F(RunBatchTest, ReportListsEveryFileNotWrittenWithItsReason) {
  const std::string a = Put("a.crw", GoodCrw()), x = Put("sub/x.crw", NotCrw);
  const std::string n = Put("n.crw", test::MakeCrw(10'000, 3)), e = Put("e.crw", Empty);
  // Typed with "/": on Windows the folder derived from it is still written with "\" alone.
  const std::string missing = T() + "/missing.crw";
  RecordingSink window({a, x, "  ", n, e, missing});
  RunBatch(window);
  // The blank item is skipped by the run, so the counter does not count it either.
  EXPECT_EQ(window.started,
            (std::vector<std::string>{"1 / 5", "2 / 5", "3 / 5", "4 / 5", "5 / 5"}));
  EXPECT_EQ(window.startedItems, (std::vector<std::size_t>{0, 1, 3, 4, 5}));
  ASSERT_EQ(window.reports.size(), 1u);
  const RunReport& report = window.reports[0];
  EXPECT_FALSE(report.stopped);
  EXPECT_EQ(report.total, 5u);
  EXPECT_EQ(report.processed, 5u);
  EXPECT_EQ(report.written, 1u);
  ASSERT_EQ(report.notWritten.size(), 4u);
  EXPECT_EQ(report.notWritten[0].input, x);
  EXPECT_EQ(report.notWritten[0].reason, NotCrwText);
  EXPECT_EQ(report.notWritten[1].reason, NoTailText);
  EXPECT_EQ(report.notWritten[2].reason, "the file is empty");
  EXPECT_EQ(report.notWritten[3].input, missing);
  EXPECT_FALSE(report.notWritten[3].reason.starts_with(missing)) << report.notWritten[3].reason;
  // The last item failed, so the headline names the folder that did get a file.
  EXPECT_EQ(ReportText(report), std::string(CompletedText) + N(T() + "/PostProcessed/") + "\n" +
                                    "4 of 5 files were not written:\n" + x + ": " +
                                    std::string(NotCrwText) + "\n" + n + ": " +
                                    std::string(NoTailText) + "\n" + e + ": the file is empty\n" +
                                    missing + ": " + report.notWritten[3].reason);
  // The Part's closing message is still what a window without a report of its own shows.
  EXPECT_EQ(window.log.back(),
            "message:" + std::string(CompletedText) + N(T() + "/PostProcessed/"));
}

// The headline never claims files were saved when none were, and a stopped run says how far it got.
// The counter keeps its spaces where it fits, then drops them, then tells the share of the run.
TEST(RunReportText, CounterShortensToFitItsPanel) {
  const auto upTo = [](std::size_t width) {
    return [width](std::string_view text) { return text.size() <= width; };
  };
  struct Case {
    std::size_t n, total, width;
    std::string text;
  };
  const Case cases[] = {
      {3, 9, 9, "3 / 9"},   {218, 810, 9, "218 / 810"}, {218, 810, 8, "218/810"},
      {218, 810, 6, "26%"}, {810, 810, 4, "100%"},      {1, 12000, 4, "0%"},
      {0, 0, 1, "0%"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(CounterText(c.n, c.total, upTo(c.width)), c.text) << c.n << " of " << c.total;
  EXPECT_EQ(CounterText(218, 810), "218 / 810");
}

TEST(RunReportText, Headlines) {
  const std::string folder = "/c/PostProcessed/";
  const std::string closing = std::string(CompletedText) + folder;
  const std::vector<NotWrittenFile> one = {{"/c/x.crw", "why"}};
  struct Case {
    RunReport report;
    std::string text;
  };
  const Case cases[] = {
      {{.total = 2, .processed = 2, .written = 2, .lastFolder = folder}, closing},
      {{.total = 2, .processed = 2, .lastFolder = folder, .notWritten = {one[0], one[0]}},
       "Post-Process Completed. - No New CRW Files were Saved.\n2 of 2 files were not written:\n"
       "/c/x.crw: why\n/c/x.crw: why"},
      {{.dryRun = true, .total = 1, .processed = 1, .notWritten = one},
       "Dry run completed. - Nothing was written; no New CRW Files would be Saved.\n"
       "1 of 1 file would not be written:\n/c/x.crw: why"},
      {{.stopped = true,
        .total = 9,
        .processed = 3,
        .written = 2,
        .lastWrittenFolder = "/d/",
        .notWritten = one},
       "Post-Process Stopped. - 3 of 9 files processed; 6 not.\nNew CRW Files were Saved at /d/\n"
       "1 of 3 files processed was not written:\n/c/x.crw: why"},
      {{.stopped = true, .total = 2, .processed = 1, .written = 1, .lastWrittenFolder = "/d/"},
       "Post-Process Stopped. - 1 of 2 files processed; 1 not.\nNew CRW Files were Saved at /d/"},
  };
  for (const Case& c : cases) EXPECT_EQ(ReportText(c.report), c.text);
}

// A failure names its path unless it is the input's own, which the report names anyway.
TEST(RunReportText, WhyNotWrittenNamesOnlyAnotherPath) {
  FileOutcome outcome;
  outcome.input = "/a/b.crw";
  outcome.failure = Failure{.kind = FailureKind::Input, .path = "/a/b.crw", .detail = "cannot open"};
  EXPECT_EQ(WhyNotWritten(outcome), "cannot open");
  EXPECT_EQ(ErrorText(outcome), "/a/b.crw: cannot open");
  outcome.failure = Failure{
      .kind = FailureKind::Output, .path = "/a/PostProcessed/b.crw", .detail = "cannot create"};
  EXPECT_EQ(WhyNotWritten(outcome), "/a/PostProcessed/b.crw: cannot create");
  outcome.failure = Failure{.kind = FailureKind::Input, .path = std::string("/a/\0b", 5),
                            .detail = "no such file"};
  EXPECT_EQ(ErrorText(outcome), "/a/\\0b: no such file");
  outcome.result = FileResult::NoTail;
  EXPECT_EQ(WhyNotWritten(outcome), NoTailText);
  EXPECT_EQ(ErrorText(outcome), "");
}

// A large file pumps while it is searched and copied; a stop asked for then still lets that file be
// written, and the report says what was and was not done.
TEST_F(RunBatchTest, PumpsDuringALargeFileAndStopsAfterIt) {
  const Bytes big = test::WithSurplus(test::MakeCrw(CrwEnd + 3'000'000, 3), 2'000'000, 7);
  const std::string a = Put("a.crw", big), b = Put("b.crw", GoodCrw());
  RecordingSink window({a, b});
  bool stop = false;
  window.onWork = [&](int) { stop = true; };
  window.onPump = [&](int) {
    if (stop) window.stopAfterPump = window.pumps;
  };
  const BatchSummary summary = RunBatch(window);
  // Search: 2 MB of surplus in chunks of at most 256 KiB; copy: 3.7 MB in 1 MiB pieces.
  EXPECT_GE(window.workPumps, 8 + 4);
  EXPECT_EQ(Output("PostProcessed/a.crw"), Prefix(big, CrwEnd + 3'000'000));
  EXPECT_FALSE(Output("PostProcessed/b.crw"));
  EXPECT_EQ(summary.files, 1u);
  ASSERT_EQ(window.reports.size(), 1u);
  EXPECT_TRUE(window.reports[0].stopped);
  EXPECT_EQ(ReportText(window.reports[0]),
            "Post-Process Stopped. - 1 of 2 files processed; 1 not.\nNew CRW Files were Saved at " +
                N(T() + "/PostProcessed/"));
  EXPECT_EQ(window.log.back(), "pump");  // no closing message: the run did not complete
}

// A front end with nothing to pump gets no calls during a file, so the copy can go in one piece.
TEST_F(RunBatchTest, AFrontEndThatDoesNotPumpIsNotCalledDuringAFile) {
  const Bytes big = test::WithSurplus(test::MakeCrw(CrwEnd + 3'000'000, 3), 2'000'000, 7);
  const std::string a = Put("a.crw", big);
  RecordingSink window({a});
  window.pumping = false;
  EXPECT_EQ(RunBatch(window).succeeded, 1u);
  EXPECT_EQ(window.workPumps, 0);
  EXPECT_EQ(Output("PostProcessed/a.crw"), Prefix(big, CrwEnd + 3'000'000));
}

}  // namespace
}  // namespace norvale
