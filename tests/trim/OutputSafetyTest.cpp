// Where outputs may land and what they may replace: links, the inputs of a run, permissions.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "AsOtherUser.h"
#include "CiffBuilder.h"
#include "TempDir.h"
#include "io/FileIO.h"
#include "trim/PostProcess.h"

namespace norvale::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const Bytes Crw = WithSurplus(MakeCrw(700'000, 3), 50, 9);
const Bytes Trimmed = Prefix(Crw, 700'000);
const Bytes Old = RandomBytes(100, 8);

// A link or a second name of the input as the old output only swaps a folder entry when it is
// replaced; the input keeps its bytes.
TEST(OutputSafety, ALinkToTheInputAsOldOutputIsReplaced) {
  for (const bool hard : {true, false}) {
    SCOPED_TRACE(hard ? "hard link" : "symbolic link");
    TempDir dir;
    WriteFile(dir / "in.crw", Crw);
    fs::create_directory(dir / "PostProcessed");
    for (const fs::path& out : {dir / "PostProcessed/in.crw", dir / "beside.crw"}) {
      if (hard) {
        fs::create_hard_link(dir / "in.crw", out);
      } else {
        fs::create_symlink(dir / "in.crw", out);
      }
      std::string result;
      PostProcessFile(dir / "in.crw", out, result);
      EXPECT_EQ(fs::symlink_status(out).type(), fs::file_type::regular) << out;
      EXPECT_EQ(ReadFile(out), Trimmed) << out;
      EXPECT_EQ(ReadFile(dir / "in.crw"), Crw);
    }
  }
}

// The input's entry itself is refused however the output path reaches it, and so is any input
// of the run, before or after it was processed.
TEST(OutputSafety, TheEntryOfAnInputIsNeverReplaced) {
  TempDir dir;
  fs::create_directories(dir / "cardA");
  fs::create_directories(dir / "cardB");
  WriteFile(dir / "cardA/IMG_0001.CRW", Crw);
  WriteFile(dir / "cardB/IMG_0001.CRW", Crw);
  fs::create_directory_symlink("../cardB", dir / "cardA/PostProcessed");
  const std::vector<FileIdentity> run = {*IdentifyFile(dir / "cardA/IMG_0001.CRW"),
                                         *IdentifyFile(dir / "cardB/IMG_0001.CRW")};
  std::string result = "before";
  EXPECT_THROW(
      TrimFile(dir / "cardA/IMG_0001.CRW", dir / "cardA/PostProcessed/IMG_0001.CRW", result,
               {.dryRun = false, .onProgress = nullptr, .protectedInputs = run, .outputRoot = {}}),
      TrimError);
  EXPECT_EQ(result, "before");
  EXPECT_EQ(ReadFile(dir / "cardB/IMG_0001.CRW"), Crw);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "cardB"), {}), 1);

  // The same folder under another name is still a place an input is in; other names are free.
  const auto identity = IdentifyFile(dir / "cardA/PostProcessed/IMG_0001.CRW");
  ASSERT_TRUE(identity);
  EXPECT_EQ(*identity, run[1]) << "links are resolved";
  PostProcessFile(dir / "cardA/IMG_0001.CRW", dir / "cardA/PostProcessed/other.crw", result);
  EXPECT_EQ(ReadFile(dir / "cardB/other.crw"), Trimmed);
}

// A folder link that the user running the program owns is followed; one that someone else owns
// (planted in a shared, sticky folder) is not, and nothing is written through it.
TEST(OutputSafety, AFolderLinkIsFollowedOnlyWhenTheUserOwnsIt) {
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::all | fs::perms::sticky_bit);
  fs::create_directory(dir / "mine");
  WriteFile(dir / "in.crw", Crw);
  fs::create_directory_symlink("mine", dir / "PostProcessed");
  std::string result;
  PostProcessFile(dir / "in.crw", dir / "PostProcessed/in.crw", result);
  EXPECT_EQ(ReadFile(dir / "mine/in.crw"), Trimmed);

  if (::geteuid() != 0) GTEST_SKIP() << "a link owned by another user needs root to set up";
  // The victim's folder, with a file that a planted link would have replaced.
  fs::create_directory(dir / "victim");
  WriteFile(dir / "victim/in.crw", Old);
  fs::create_directory(dir / "shared");
  fs::permissions(dir / "shared", fs::perms::all | fs::perms::sticky_bit);
  WriteFile(dir / "shared/in.crw", Crw);
  fs::create_directory_symlink("../victim", dir / "shared/PostProcessed");
  ASSERT_EQ(::chown((dir / "victim").c_str(), NobodyId, NobodyId), 0);
  ASSERT_EQ(::chown((dir / "victim/in.crw").c_str(), NobodyId, NobodyId), 0);
  const OtherUserRun victim = RunAsOtherUser([&] {
    std::string text;
    try {
      PostProcessFile(dir / "shared/in.crw", dir / "shared/PostProcessed/in.crw", text);
    } catch (const TrimError& error) {
      return std::string(error.what()).find("symbolic link") != std::string::npos;
    }
    return false;
  });
  ASSERT_TRUE(victim.ran) << victim.why;
  EXPECT_TRUE(victim.passed) << "the planted link was followed";
  EXPECT_EQ(ReadFile(dir / "victim/in.crw"), Old);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "victim"), {}), 1);
}

// As cp gives them: the input's permission bits less the umask, also over an older output.
TEST(OutputSafety, TheOutputGetsTheInputsPermissions) {
  struct Case {
    fs::perms input;
    mode_t umask;
    fs::perms output;
  };
  using P = fs::perms;
  const Case cases[] = {
      {P::owner_read | P::owner_write, 022, P::owner_read | P::owner_write},
      {P::owner_all | P::group_read | P::group_exec | P::others_read, 022,
       P::owner_all | P::group_read | P::group_exec | P::others_read},
      {P::owner_read | P::owner_write | P::group_all | P::others_all, 027,
       P::owner_read | P::owner_write | P::group_read | P::group_exec},
      {P::owner_read, 022, P::owner_read},
  };
  for (const Case& c : cases) {
    TempDir dir;
    WriteFile(dir / "in.crw", Crw);
    fs::permissions(dir / "in.crw", c.input);
    WriteFile(dir / "out.crw", Old);
    fs::permissions(dir / "out.crw", P::all);
    const mode_t saved = ::umask(c.umask);
    std::string result;
    PostProcessFile(dir / "in.crw", dir / "out.crw", result);
    ::umask(saved);
    EXPECT_EQ(fs::status(dir / "out.crw").permissions(), c.output)
        << "input " << static_cast<int>(c.input) << " umask " << c.umask;
    EXPECT_EQ(ReadFile(dir / "out.crw"), Trimmed);
  }
}

// A private input stays private: another user can read neither it nor its output.
TEST(OutputSafety, APrivateInputGivesAPrivateOutput) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to try the files as another user";
  TempDir dir;
  WriteFile(dir / "in.crw", Crw);
  fs::permissions(dir / "in.crw", fs::perms::owner_read | fs::perms::owner_write);
  std::string result;
  PostProcessFile(dir / "in.crw", dir / "out.crw", result);
  const OtherUserRun other =
      RunAsOtherUser([&] { return ::access((dir / "out.crw").c_str(), R_OK) != 0; });
  ASSERT_TRUE(other.ran) << other.why;
  EXPECT_TRUE(other.passed) << "another user can read the output";
}

}  // namespace
}  // namespace norvale::test
