/*
 * Runs PostProcessFile on real files and checks the result text, the output bytes and what else is
 * left in the folder. An image from MakeCrw has a known end, so with surplus bytes added the
 * expected output is simply a prefix of the input. Failures here are the soft kind: the call
 * returns normally with a text in the result and leaves the output alone. The thirty-million-byte
 * limit is tested with pointers planted in a zeroed buffer instead.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "CiffBuilder.h"
#include "TailSearchHelpers.h"
#include "TempDir.h"
#include "trim/PostProcess.h"
#include "io/Utf8Path.h"

namespace norvale::test {
namespace {

namespace fs = std::filesystem;

// The texts as the user sees them, spelled out here so a slip in the constants shows.
const std::string Success = "Post-processed successfully! - saved as ";
const std::string NotCrw = "Failed to post-process - not a valid CRW files.";
const std::string NoTail = "Failed to post-process - no file tail found.";

TEST(PostProcessFile, WritesExactlyTheBytesUpToTheEnd) {
  struct Case {
    const char* what;
    ByteOrder order;
    std::size_t crwLength;
    int rootEntries;
    std::size_t surplus;
  };
  // The last length is one byte above the 655,360 floor; a file of exactly 655,360 bytes is a soft
  // failure in the next test. Eight root entries put the pointer 32 + 80 = 112 before the end,
  // which is still accepted.
  const Case cases[] = {
      {"clean little-endian file", ByteOrder::Little, 900'000, 3, 0},
      {"clean big-endian file", ByteOrder::Big, 900'000, 8, 0},
      {"little-endian with surplus", ByteOrder::Little, 800'000, 2, 12'345},
      {"big-endian with surplus", ByteOrder::Big, 800'000, 5, 1},
      {"one candidate only", ByteOrder::Little, 655'361, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const auto input = WithSurplus(MakeCrw(c.crwLength, c.rootEntries, c.order, 3), c.surplus, 4);
    WriteFile(dir / "in.crw", input);
    std::string result = "old";
    PostProcessFile(dir / "in.crw", dir / "out.crw", result);
    EXPECT_EQ(result, Success + "out.crw");
    EXPECT_EQ(ReadFile(dir / "out.crw"), Prefix(input, c.crwLength));
    EXPECT_EQ(ReadFile(dir / "in.crw"), input) << "the input must never change";
  }
}

TEST(PostProcessFile, SoftFailuresSetTheirTextAndWriteNothing) {
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
    const std::string& text;
  };
  // MakeCrw writes the order letter into both of the first two bytes. Changing byte 0 alone leaves
  // the rest a well-formed image, so the refusal must come from that byte.
  auto lowerI = MakeCrw(800'000, 3);
  lowerI[0] = 'i';
  auto lowerM = MakeCrw(800'000, 3, ByteOrder::Big);
  lowerM[0] = 'm';
  auto secondByteOnly = MakeCrw(800'000, 3);
  secondByteOnly[0] = 'X';
  // Nine entries give a distance of 32 + 90 = 122 between end and pointer, which the search does
  // not accept, although eight entries (112) succeed.
  auto nineEntries = MakeCrw(700'000, 9);
  const Case cases[] = {
      {"lower-case i", lowerI, NotCrw},
      {"lower-case m", lowerM, NotCrw},
      {"only the second byte is I", secondByteOnly, NotCrw},
      {"single byte I", {'I'}, NoTail},
      {"single byte x", {'x'}, NotCrw},
      {"at the floor", MakeCrw(655'360, 3), NoTail},
      {"no root directory found", nineEntries, NoTail},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Random filler could hold bytes that look like an end. Where the first byte names a byte
    // order, the naive search must find none, so that a bad sample fails here rather than as a
    // wrong text below.
    if (ByteOrderOf(c.bytes[0]) != ByteOrder::None) {
      ASSERT_EQ(NaiveTailEnd(c.bytes, ByteOrderOf(c.bytes[0]), TailSearchFloor), std::nullopt);
    }
    TempDir dir;
    WriteFile(dir / "in.crw", c.bytes);
    std::string result = "old";
    PostProcessFile(dir / "in.crw", dir / "out.crw", result);
    EXPECT_EQ(result, c.text);
    EXPECT_FALSE(fs::exists(dir / "out.crw"));
    // One entry means just in.crw; a temporary file left behind would make two.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 1) << "stray files";
  }
}

TEST(PostProcessFile, ReplacesAnExistingOutputOnlyWhenAnEndIsFound) {
  // Longer than the 700,000-byte result, so writing over it without cutting off the rest would
  // show.
  const std::vector<std::uint8_t> previous = RandomBytes(2'000'000, 5);
  auto notCrw = MakeCrw(700'000, 3);
  notCrw[0] = 'm';
  const std::pair<std::vector<std::uint8_t>, bool> cases[] = {
      {WithSurplus(MakeCrw(700'000, 3), 300, 6), true},
      {MakeCrw(600'000, 3), false},
      {notCrw, false},
  };
  for (const auto& [input, replaced] : cases) {
    TempDir dir;
    WriteFile(dir / "in.crw", input);
    WriteFile(dir / "out.crw", previous);
    std::string result;
    PostProcessFile(dir / "in.crw", dir / "out.crw", result);
    EXPECT_EQ(ReadFile(dir / "out.crw"), replaced ? Prefix(input, 700'000) : previous) << result;
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), {}), 2) << "stray files";
  }
}

// Only the first 30,000,000 bytes count: the search starts at p = 30,000,000, so an end beyond it
// is never seen and the output is never longer.
TEST(PostProcessFile, LooksOnlyAtTheFirstThirtyMillionBytes) {
  struct Case {
    const char* what;
    std::vector<std::uint64_t> plantedEnds;
    std::optional<std::uint64_t> expected;
  };
  const Case cases[] = {
      {"end at the limit", {30'000'000, 30'000'004, 30'000'100}, 30'000'000},
      // The first of these reads two bytes on either side of the limit.
      {"ends beyond the limit only", {30'000'002, 30'000'100}, std::nullopt},
      {"end below the limit", {29'000'000, 30'000'050}, 29'000'000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Zeroed rather than random, so that no accidental pointer competes with the planted ends.
    std::vector<std::uint8_t> input(30'000'200, 0);
    input[0] = 'I';
    for (const std::uint64_t end : c.plantedEnds) {
      // 62 is the distance a root directory of three entries gives, 32 + 3 * 10. For the end at
      // 30,000,000 the pointer is 29,999,938.
      PlantPointer(input, end, static_cast<std::uint32_t>(end - 62), ByteOrder::Little);
    }
    TempDir dir;
    WriteFile(dir / "in.crw", input);
    std::string result;
    PostProcessFile(dir / "in.crw", dir / "out.crw", result);
    if (c.expected) {
      EXPECT_EQ(result, Success + "out.crw");
      EXPECT_EQ(fs::file_size(dir / "out.crw"), *c.expected);
      EXPECT_EQ(ReadFile(dir / "out.crw"), Prefix(input, static_cast<std::size_t>(*c.expected)));
    } else {
      EXPECT_EQ(result, NoTail);
      EXPECT_FALSE(fs::exists(dir / "out.crw"));
    }
  }
}

TEST(PostProcessFile, HandlesNonAsciiFileNames) {
  TempDir dir;
  const fs::path folder = dir / PathFromUtf8("写真 2024");
  fs::create_directory(folder);
  const fs::path input = folder / PathFromUtf8("IMG_0001 キヤノン.CRW");
  const fs::path output = folder / PathFromUtf8("トリム済み_0001.CRW");
  const auto bytes = WithSurplus(MakeCrw(700'000, 4), 999, 10);
  WriteFile(input, bytes);
  std::string result;
  PostProcessFile(input, output, result);
  EXPECT_EQ(result, Success + "トリム済み_0001.CRW");
  EXPECT_EQ(ReadFile(output), Prefix(bytes, 700'000));

  // 244 bytes, near the 255-byte limit: the temporary file beside it must not need a longer name.
  std::string longName;
  // The character takes three bytes in UTF-8, so the name is 80 * 3 + 4 = 244 bytes long.
  for (int i = 0; i < 80; ++i) longName += "写";
  longName += ".CRW";
  PostProcessFile(input, folder / PathFromUtf8(longName), result);
  EXPECT_EQ(result, Success + longName);
  EXPECT_EQ(ReadFile(folder / PathFromUtf8(longName)), Prefix(bytes, 700'000));
}

TEST(PostProcessFile, AcceptsARelativeOutputPath) {
  TempDir dir;
  const auto bytes = MakeCrw(700'000, 4);
  WriteFile(dir / "in.crw", bytes);
  std::string result;
  {
    // Both names are bare, so the output path has no folder part. The inner block restores the old
    // directory before TempDir's destructor removes the folder.
    const CurrentDirectory cwd(dir.path());
    PostProcessFile("in.crw", "out.crw", result);
  }
  EXPECT_EQ(result, Success + "out.crw");
  // No surplus was added, so the trimmed copy equals the whole input.
  EXPECT_EQ(ReadFile(dir / "out.crw"), bytes);
}

}  // namespace
}  // namespace norvale::test
