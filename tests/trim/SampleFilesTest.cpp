#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "CiffBuilder.h"
#include "TempDir.h"
#include "trim/PostProcess.h"

namespace norvale::test {
namespace {

namespace fs = std::filesystem;

const fs::path Samples = NORVALE_SAMPLES_DIR;

// A real camera file with junk appended comes back exactly as the camera wrote it.
TEST(SampleFiles, EosD30WithSurplusComesBackIdentical) {
  const auto original = ReadFile(Samples / "eos-d30.crw");
  ASSERT_EQ(original.size(), 3'591'114u);
  for (const std::size_t surplus : {std::size_t{0}, std::size_t{1}, std::size_t{100},
                                    std::size_t{65'536}, std::size_t{5'000'000}}) {
    SCOPED_TRACE(surplus);
    TempDir dir;
    auto padded = original;
    const auto junk = RandomBytes(surplus, static_cast<std::uint32_t>(surplus) + 1);
    padded.insert(padded.end(), junk.begin(), junk.end());
    WriteFile(dir / "padded.crw", padded);
    std::string result;
    PostProcessFile(dir / "padded.crw", dir / "trimmed.crw", result);
    EXPECT_EQ(result, "Post-processed successfully! - saved as trimmed.crw");
    EXPECT_TRUE(ReadFile(dir / "trimmed.crw") == original);
  }
}

// The stripped samples end below the search floor, so no candidate is tried.
TEST(SampleFiles, StrippedSamplesHaveNoTailAboveTheFloor) {
  for (const char* name : {"eos-300d-stripped-vrd.crw", "small-s40-stripped.crw"}) {
    TempDir dir;
    std::string result;
    PostProcessFile(Samples / name, dir / "out.crw", result);
    EXPECT_EQ(result, "Failed to post-process - no file tail found.") << name;
    EXPECT_FALSE(fs::exists(dir / "out.crw")) << name;
  }
}

// Malformed files that broke other CRW readers: all lie below the floor, so each gets a soft
// result.
TEST(SampleFiles, CraftedFilesGetASoftResultAndNoOutput) {
  int seen = 0;
  for (const auto& entry : fs::directory_iterator(Samples / "fuzz")) {
    SCOPED_TRACE(entry.path().filename().string());
    TempDir dir;
    std::string result;
    PostProcessFile(entry.path(), dir / "out.crw", result);
    EXPECT_TRUE(result == "Failed to post-process - no file tail found." ||
                result == "Failed to post-process - not a valid CRW files.")
        << result;
    EXPECT_FALSE(fs::exists(dir / "out.crw"));
    ++seen;
  }
  EXPECT_GT(seen, 0);
}

}  // namespace
}  // namespace norvale::test
