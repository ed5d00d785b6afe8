// A trim whose real writes fail part-way (POSIX: a lowered file size limit): the error names the
// output, the old output stays and no temporary is left.
#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>

#include "CiffBuilder.h"
#include "FileSizeLimit.h"
#include "TempDir.h"
#include "trim/PostProcess.h"

namespace norvale::test {
namespace {

namespace fs = std::filesystem;

std::size_t EntryCount(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

TEST(RealWriteFailure, PostProcessFileKeepsTheOldOutputAndLeavesNoTemporary) {
  TempDir dir;
  const auto input = MakeCrw(900'000, 3);
  const auto old = RandomBytes(5'000, 13);
  WriteFile(dir / "in.crw", input);
  WriteFile(dir / "out.crw", old);
  std::string result = "before";
  {
    FileSizeLimit limit(400'000);
    ASSERT_TRUE(limit.ok());
    try {
      PostProcessFile(dir / "in.crw", dir / "out.crw", result);
      ADD_FAILURE() << "the write did not fail";
    } catch (const std::exception& error) {
      EXPECT_NE(std::string(error.what()).find("out.crw"), std::string::npos) << error.what();
    }
  }
  EXPECT_EQ(result, "before");
  EXPECT_EQ(ReadFile(dir / "out.crw"), old);
  EXPECT_EQ(ReadFile(dir / "in.crw"), input);
  EXPECT_EQ(EntryCount(dir.path()), 2u) << "a temporary file was left behind";

  PostProcessFile(dir / "in.crw", dir / "out.crw", result);
  EXPECT_EQ(ReadFile(dir / "out.crw"), input) << "the limit was not lifted";
}

}  // namespace
}  // namespace norvale::test
