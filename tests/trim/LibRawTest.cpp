#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "CiffBuilder.h"
#include "TempDir.h"
#include "trim/PostProcess.h"

// LibRaw finds a CRW's root directory through the file's last four bytes, so it is a fair judge of
// whether a trimmed file ends where the camera meant it to.
namespace norvale::test {
namespace {

namespace fs = std::filesystem;

struct Opened {
  int openResult;
  int unpackResult;
  int width;
  int height;
};

Opened OpenWithLibRaw(const fs::path& file) {
  const auto raw = std::make_unique<LibRaw>();
  Opened opened{raw->open_file(file.c_str()), -1, 0, 0};
  if (opened.openResult == LIBRAW_SUCCESS) {
    opened.unpackResult = raw->unpack();
    opened.width = raw->imgdata.sizes.raw_width;
    opened.height = raw->imgdata.sizes.raw_height;
  }
  return opened;
}

TEST(LibRaw, OpensTheTrimmedCopyButNotTheFileWithSurplus) {
  TempDir dir;
  auto bytes = ReadFile(fs::path(NORVALE_SAMPLES_DIR) / "eos-d30.crw");
  const auto junk = RandomBytes(100, 42);
  bytes.insert(bytes.end(), junk.begin(), junk.end());
  WriteFile(dir / "padded.crw", bytes);

  const Opened padded = OpenWithLibRaw(dir / "padded.crw");
  EXPECT_NE(padded.openResult, LIBRAW_SUCCESS) << "LibRaw read the file with surplus bytes";

  std::string result;
  PostProcessFile(dir / "padded.crw", dir / "trimmed.crw", result);
  ASSERT_EQ(result, "Post-processed successfully! - saved as trimmed.crw");
  const Opened trimmed = OpenWithLibRaw(dir / "trimmed.crw");
  ASSERT_EQ(trimmed.openResult, LIBRAW_SUCCESS) << libraw_strerror(trimmed.openResult);
  EXPECT_EQ(trimmed.unpackResult, LIBRAW_SUCCESS) << libraw_strerror(trimmed.unpackResult);
  // The D30 has a 3.1-megapixel sensor in 3:2.
  EXPECT_GT(trimmed.width, 2000);
  EXPECT_LT(trimmed.width, 2400);
  EXPECT_GT(trimmed.height, 1300);
  EXPECT_LT(trimmed.height, 1600);
}

}  // namespace
}  // namespace norvale::test
