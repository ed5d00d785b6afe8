// The details window's rebuild, without a window: which files are offered it, the rebuild of one
// file through the batch run, and the rows it leaves, on cuts of the real S40 samples.
#include "ui/RebuildText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "CiffBuilder.h"
#include "TempDir.h"
#include "batch/BatchPaths.h"
#include "ciff/CiffFile.h"
#include "io/Utf8Path.h"
#include "ui/DetailsText.h"

namespace norvale {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

const fs::path SampleA = fs::path(NORVALE_SAMPLES_DIR) / "powershot-s40-a.crw";
const fs::path SampleB = fs::path(NORVALE_SAMPLES_DIR) / "powershot-s40-b.crw";

// The first `length` bytes of sample A, then `tail` bytes of junk, as `name` in `dir`.
fs::path CutOfA(const TempDir& dir, const std::string& name, std::size_t length,
                std::size_t tail = 0) {
  auto bytes = ReadFile(SampleA);
  bytes.resize(length);
  bytes.resize(length + tail, 0x5A);
  WriteFile(dir / name, bytes);
  return dir / name;
}

TEST(RebuildTextTest, OfferedForFilesWithNoTailOrAnUnsoundCutOnly) {
  TempDir dir;
  const std::size_t whole = fs::file_size(SampleA);
  WriteFile(dir / "text.crw", std::vector<std::uint8_t>(800'000, 'x'));
  const struct {
    fs::path file;
    bool offered;
  } cases[] = {
      {CutOfA(dir, "raw.crw", 1'500'000), true},        // cut in its raw data
      {CutOfA(dir, "index.crw", whole - 40), true},     // only its root directory lost
      {CutOfA(dir, "surplus.crw", whole, 300), false},  // a sound cut: trimmed as always
      {SampleA, false},                                 // whole
      {dir / "text.crw", false},                        // no CIFF header
      {dir / "missing.crw", false},                     // cannot be read
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadFileDetails(c.file).offersRebuild, c.offered) << c.file;
  }
}

TEST(RebuildTextTest, SizesInWords) {
  const struct {
    std::uint64_t bytes;
    const char* text;
  } cases[] = {{0, "0 bytes"},        {1, "1 byte"},         {999, "999 bytes"},
               {1000, "1 KB"},        {999'499, "999 KB"},   {999'950, "1.0 MB"},
               {2'000'000, "2.0 MB"}, {3'591'114, "3.6 MB"}, {5'368'709'120, "5.4 GB"}};
  for (const auto& c : cases) EXPECT_EQ(SizeInWords(c.bytes), c.text) << c.bytes;
}

TEST(RebuildTextTest, RowsInAPhotographersWords) {
  EXPECT_EQ(RowsInWords(1728, 1728), "1,728 of 1,728 rows of the picture are intact");
  EXPECT_EQ(RowsInWords(941, 1728),
            "The top 941 of 1,728 rows came back; the rest of the picture is lost");
  EXPECT_EQ(RowsInWords(0, 1728), "None of the 1,728 rows came back; the picture is lost");
  // A whole shot shows its own preview; the rows are told beside it.
  const FileDetails whole = ReadFileDetails(SampleA);
  ASSERT_TRUE(whole.values);
  EXPECT_EQ(whole.values->rows, "1,728 of 1,728 rows of the picture are intact");
  EXPECT_EQ(whole.shown, PictureKind::Embedded);
  EXPECT_FALSE(whole.picture.empty());
  // A file cut short has no properties left to find its raw picture by.
  TempDir dir;
  const FileDetails cut = ReadFileDetails(CutOfA(dir, "raw.crw", 1'500'000));
  ASSERT_TRUE(cut.values);
  EXPECT_EQ(cut.values->rows, "");
}

// The sentence that heads the details: the trouble in a photographer's words, whether trimming
// mends it, and for a file cut short how much is missing and what a rebuild gives.
TEST(RebuildTextTest, DetailsSummaryInAPhotographersWords) {
  TempDir dir;
  const std::size_t whole = fs::file_size(SampleA);
  WriteFile(dir / "text.crw", std::vector<std::uint8_t>(800'000, 'x'));
  // 64 KiB of the other shot's raw data halfway into this one's: the structure still checks out.
  auto bytes = ReadFile(SampleA);
  const auto other = ReadFile(SampleB);
  std::copy_n(other.begin() + 1'500'000, 65'536, bytes.begin() + 1'500'000);
  WriteFile(dir / "spliced.crw", bytes);
  const fs::path spliced = dir / "spliced.crw";
  // The rows the details tell, "The top N of 1,728 rows came back; ...": the summary says the same.
  const std::string rows = ReadFileDetails(spliced).values->rows;
  ASSERT_TRUE(rows.starts_with("The top ")) << rows;
  const std::string topRows = rows.substr(8, rows.find(" of ") - 8);
  const std::string rebuild =
      " A rebuild with a reference (another shot from the same camera) makes a copy that opens:"
      " what survived is kept and the rest of the picture is lost.";
  const struct {
    fs::path file;
    std::optional<std::uint64_t> usual;
    std::string summary;
  } cases[] = {
      {CutOfA(dir, "raw.crw", 2'000'000), 3'591'114,
       "This file ends early (2.0 MB of about 3.6 MB): trimming cannot repair it." + rebuild},
      // A whole shot smaller than this one tells nothing of what is missing.
      {CutOfA(dir, "raw.crw", 2'000'000), 1'000'000,
       "This file ends early (2.0 MB): trimming cannot repair it." + rebuild},
      {CutOfA(dir, "surplus.crw", whole, 300), std::nullopt,
       "This file has 300 bytes of surplus data after its end: Decode writes a copy without it."},
      {SampleA, std::nullopt, "This file is whole: there is nothing to trim."},
      {spliced, std::nullopt,
       "This file is whole, but its picture is damaged: only the top " + std::string(topRows) +
           " of 1,728 rows are intact, the rest holds bytes of something else. Trimming cannot "
           "repair that."},
      {dir / "text.crw", std::nullopt, "This is not a CRW file: there is nothing here to trim."},
      {dir / "missing.crw", std::nullopt, ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ReadFileDetails(c.file, c.usual).summary, c.summary) << c.file;
  EXPECT_EQ(SummaryText({.crw = true, .size = 900, .end = 800, .cutSound = false}, std::nullopt),
            "This file looks cut short or damaged: trimming cannot repair it." + rebuild);
}

// Written into PostProcessed as a run with the reference writes it, and told row by row.
TEST(RebuildTextTest, RebuildsIntoPostProcessedAndTellsWhatWasKept) {
  TempDir dir;
  const fs::path cut = CutOfA(dir, "CRW_0118.CRW", 1'500'000);
  const RebuildAttempt attempt = RebuildWithReference(Utf8FromPath(cut), Utf8FromPath(SampleB));
  ASSERT_EQ(attempt.refusal, "");
  ASSERT_TRUE(attempt.outcome);
  EXPECT_EQ(attempt.outcome->result, FileResult::Rebuilt) << ErrorText(*attempt.outcome);
  const fs::path output = dir / std::string(OutputFolderName) / "CRW_0118.CRW";
  const std::string rows = "The top 941 of 1,728 rows came back; the rest of the picture is lost";
  // The damaged file names no camera any more; the copy names the reference's.
  EXPECT_EQ(attempt.rows, (std::vector<DetailsRow>{{RebuiltCopyLabel, Utf8FromPath(output)},
                                                   {RebuiltCameraLabel, "Canon PowerShot S40"},
                                                   {RawKeptLabel, "1,498,784 bytes"},
                                                   {PreviewsKeptLabel, "none"},
                                                   {FromReferenceLabel, "properties"},
                                                   {DetailsRowsLabel, rows}}));
  EXPECT_TRUE(ciff::CheckFile(output).tree.sound());
  // The copy's details show its picture drawn from the raw data, the lost rows marked.
  const FileDetails copy = ReadFileDetails(output);
  ASSERT_TRUE(copy.values);
  EXPECT_EQ(copy.values->rows, rows);
  EXPECT_EQ(copy.shown, PictureKind::Raw);
  EXPECT_TRUE(copy.bandShown);
  // The sensor's 2376 x 1728 pixels in bins of 2 x 2.
  EXPECT_EQ(copy.rawPicture.width, 1188);
  EXPECT_EQ(copy.rawPicture.height, 864);
  EXPECT_EQ(copy.rawPicture.rgb.size(), 1188u * 864 * 3);
  // The input is left as it was.
  EXPECT_EQ(fs::file_size(cut), 1'500'000u);
}

// A reference that cannot serve is refused before anything is written; so is one missing.
TEST(RebuildTextTest, RefusesAReferenceThatIsNotSound) {
  TempDir dir;
  const fs::path cut = CutOfA(dir, "CRW_0118.CRW", 1'500'000);
  for (const fs::path& reference : {cut, dir / "none.crw"}) {
    const RebuildAttempt attempt = RebuildWithReference(Utf8FromPath(cut), Utf8FromPath(reference));
    EXPECT_NE(attempt.refusal.find(reference.filename().string()), std::string::npos)
        << attempt.refusal;
    EXPECT_FALSE(attempt.outcome);
    EXPECT_EQ(ReadReference(Utf8FromPath(reference)).problem, attempt.refusal);
  }
  EXPECT_NE(ReadReference(Utf8FromPath(cut)).problem.find("not a sound CRW"), std::string::npos);
  EXPECT_EQ(ReadReference(Utf8FromPath(SampleB)).problem, "");
  EXPECT_FALSE(fs::exists(dir / std::string(OutputFolderName)));
}

// What a run made of a file that was not rebuilt, in the one row the window shows.
// The window reads the reference once, when it is chosen: the run rebuilds from what was read then,
// whatever becomes of the file; a run given only the path reads it itself, and says when it
// cannot serve.
TEST(RebuildTextTest, ARunTakesTheReferenceAsTheWindowReadIt) {
  TempDir dir;
  const fs::path cut = CutOfA(dir, "cut.crw", 1'500'000);
  WriteFile(dir / "ref.crw", ReadFile(SampleB));
  const std::string reference = Utf8FromPath(dir / "ref.crw");
  ReferenceRead read = ReadReference(reference);
  ASSERT_TRUE(read.reference) << read.problem;
  WriteFile(dir / "ref.crw", std::vector<std::uint8_t>(100, 'x'));
  const FileOutcome fromRead = RunOneFile(
      Utf8FromPath(cut), {.reference = reference, .loadedReference = read.reference});
  EXPECT_EQ(fromRead.result, FileResult::Rebuilt) << ErrorText(fromRead);
  fs::remove_all(dir / std::string(OutputFolderName));
  const FileOutcome fromFile = RunOneFile(Utf8FromPath(cut), {.reference = reference});
  EXPECT_EQ(fromFile.result, FileResult::Failed);
  ASSERT_TRUE(fromFile.failure);
  EXPECT_EQ(fromFile.failure->kind, FailureKind::Reference);
  EXPECT_EQ(fromFile.failure->path, reference);
}

TEST(RebuildTextTest, RowsOfAFileThatWasNotRebuilt) {
  FileOutcome failed;
  failed.input = "/c/a.crw";
  failed.failure = Failure{.kind = FailureKind::Input, .path = "/c/a.crw", .detail = "cannot open file"};
  EXPECT_EQ(RebuiltRows(failed),
            (std::vector<DetailsRow>{{RebuildFailedLabel, "cannot open file"}}));
  FileOutcome cut;
  cut.input = "/c/a.crw";
  cut.result = FileResult::Cut;
  cut.output = "/c/PostProcessed/a.crw";
  EXPECT_EQ(RebuiltRows(cut).at(0).value,
            "Post-processed successfully! - saved as /c/PostProcessed/a.crw");
}

}  // namespace
}  // namespace norvale
