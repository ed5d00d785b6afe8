#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "batch/BatchPaths.h"

namespace norvale {
namespace {

struct PathCase {
  PathStyle style;
  std::string input;
  std::string directory;
  std::string fileName;
  std::string outputFolder;
  std::string outputPath;
};

void PrintTo(const PathCase& c, std::ostream* os) {
  // Backslashes would break the test names that ctest reads back.
  *os << (c.style == PathStyle::Windows ? "Windows " : "Posix ");
  for (const char ch : c.input) *os << (ch == '\\' ? std::string("%5C") : std::string(1, ch));
}

class PathRules : public ::testing::TestWithParam<PathCase> {};

TEST_P(PathRules, SplitAndDerive) {
  const PathCase& c = GetParam();
  EXPECT_EQ(DirectoryPart(c.input, c.style), c.directory);
  EXPECT_EQ(FileNamePart(c.input, c.style), c.fileName);
  EXPECT_EQ(OutputFolderOf(c.input, c.style), c.outputFolder);
  EXPECT_EQ(OutputPathOf(c.input, c.style), c.outputPath);
}

constexpr auto W = PathStyle::Windows;
constexpr auto P = PathStyle::Posix;

INSTANTIATE_TEST_SUITE_P(
    Windows, PathRules,
    ::testing::Values(
        PathCase{W, R"(C:\Photos\IMG_0001.CRW)", R"(C:\Photos\)", "IMG_0001.CRW",
                 R"(C:\Photos\PostProcessed\)", R"(C:\Photos\PostProcessed\IMG_0001.CRW)"},
        PathCase{W, R"(C:\IMG_0001.CRW)", R"(C:\)", "IMG_0001.CRW", R"(C:\PostProcessed\)",
                 R"(C:\PostProcessed\IMG_0001.CRW)"},
        // A forward slash separates on Windows too; what the run writes and shows uses "\".
        PathCase{W, "D:/raw/a.crw", "D:/raw/", "a.crw", R"(D:\raw\PostProcessed\)",
                 R"(D:\raw\PostProcessed\a.crw)"},
        PathCase{W, "//server/share\\a.crw", "//server/share\\", "a.crw",
                 R"(\\server\share\PostProcessed\)", R"(\\server\share\PostProcessed\a.crw)"},
        PathCase{W, R"(\\server\share\a.crw)", R"(\\server\share\)", "a.crw",
                 R"(\\server\share\PostProcessed\)", R"(\\server\share\PostProcessed\a.crw)"},
        // Drive-relative: the drive's current folder, not its root.
        PathCase{W, "C:IMG_0001.CRW", "C:", "IMG_0001.CRW", R"(C:PostProcessed\)",
                 R"(C:PostProcessed\IMG_0001.CRW)"},
        PathCase{W, "IMG_0001.CRW", "", "IMG_0001.CRW", R"(PostProcessed\)",
                 R"(PostProcessed\IMG_0001.CRW)"},
        // A colon past the drive prefix is no separator.
        PathCase{W, "a:b:c.crw", "a:", "b:c.crw", R"(a:PostProcessed\)",
                 R"(a:PostProcessed\b:c.crw)"},
        PathCase{W, R"(C:\写真\画像.CRW)", R"(C:\写真\)", "画像.CRW", R"(C:\写真\PostProcessed\)",
                 R"(C:\写真\PostProcessed\画像.CRW)"},
        PathCase{W, R"(C:\Photos\)", R"(C:\Photos\)", "", R"(C:\Photos\PostProcessed\)",
                 R"(C:\Photos\PostProcessed\)"},
        // The "\\?\" form is kept: the output folder is reached the way the input was.
        PathCase{W, R"(\\?\C:\card.\a.crw)", R"(\\?\C:\card.\)", "a.crw",
                 R"(\\?\C:\card.\PostProcessed\)", R"(\\?\C:\card.\PostProcessed\a.crw)"}));

INSTANTIATE_TEST_SUITE_P(
    Posix, PathRules,
    ::testing::Values(PathCase{P, "/photos/IMG_0001.CRW", "/photos/", "IMG_0001.CRW",
                               "/photos/PostProcessed/", "/photos/PostProcessed/IMG_0001.CRW"},
                      PathCase{P, "/IMG_0001.CRW", "/", "IMG_0001.CRW", "/PostProcessed/",
                               "/PostProcessed/IMG_0001.CRW"},
                      PathCase{P, "IMG_0001.CRW", "", "IMG_0001.CRW", "PostProcessed/",
                               "PostProcessed/IMG_0001.CRW"},
                      PathCase{P, "sub/a.crw", "sub/", "a.crw", "sub/PostProcessed/",
                               "sub/PostProcessed/a.crw"},
                      // Backslashes and colons are ordinary name characters here.
                      PathCase{P, R"(C:\Photos\a.crw)", "", R"(C:\Photos\a.crw)", "PostProcessed/",
                               R"(PostProcessed/C:\Photos\a.crw)"},
                      PathCase{P, "/写真/画像_0001.crw", "/写真/", "画像_0001.crw",
                               "/写真/PostProcessed/", "/写真/PostProcessed/画像_0001.crw"}));

TEST(WithoutVerbatimPrefix, GivesThePathAsUsersSpellIt) {
  const struct {
    PathStyle style;
    std::string given, expected;
  } cases[] = {
      {W, R"(\\?\C:\card.\a.crw)", R"(C:\card.\a.crw)"},
      {W, R"(\\?\UNC\server\share\a.crw)", R"(\\server\share\a.crw)"},
      {W, R"(\\?\unc\server\share)", R"(\\server\share)"},
      {W, R"(\\?\UNC)", R"(UNC)"},
      {W, R"(C:\card\a.crw)", R"(C:\card\a.crw)"},
      {W, R"(\\.\C:\a.crw)", R"(\\.\C:\a.crw)"},
      {W, R"(\\server\share)", R"(\\server\share)"},
      // A backslash is a name character on Posix.
      {P, R"(\\?\C:\a.crw)", R"(\\?\C:\a.crw)"},
  };
  for (const auto& c : cases) EXPECT_EQ(WithoutVerbatimPrefix(c.given, c.style), c.expected);
}

TEST(TrimItem, RemovesCodesUpTo32AtBothEndsOnly) {
  EXPECT_EQ(TrimItem(" \t\r\n\x01/a b.crw\x1f \0"), "/a b.crw");
  EXPECT_EQ(TrimItem(std::string("\0\0/a.crw\0", 9)), "/a.crw");
  EXPECT_EQ(TrimItem(" \x7f "), "\x7f");
  EXPECT_EQ(TrimItem(" \t \n"), "");
  // Bytes of multi-byte characters are above 127 and must not be taken for control codes.
  EXPECT_EQ(TrimItem(" 画像.crw "), "画像.crw");
  EXPECT_EQ(TrimItem("\xc2\xa0x\xc2\xa0"), "\xc2\xa0x\xc2\xa0");
}

}  // namespace
}  // namespace norvale
