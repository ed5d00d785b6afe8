// LibRaw judges the rebuilt pictures: the rows the kept raw data carries decode as in the uncut
// shot.
#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <vector>

#include "RebuildSupport.h"
#include "rebuild/Rebuild.h"

namespace norvale::test {
namespace {

namespace fs = std::filesystem;

struct Decoded {
  int width = 0, height = 0;
  std::vector<std::uint16_t> pixels;
  std::string model;
  double black = 0;  // LibRaw's black level, its per-colour parts averaged in
};

Decoded Decode(const fs::path& file) {
  const auto raw = std::make_unique<LibRaw>();
  Decoded d;
  if (raw->open_file(file.c_str()) != LIBRAW_SUCCESS || raw->unpack() != LIBRAW_SUCCESS) return d;
  d.width = raw->imgdata.sizes.raw_width;
  d.height = raw->imgdata.sizes.raw_height;
  d.model = raw->imgdata.idata.model;
  const auto& color = raw->imgdata.color;
  d.black = color.black + (color.cblack[0] + color.cblack[1] + color.cblack[2] + color.cblack[3]) / 4.0;
  const std::uint16_t* p = raw->imgdata.rawdata.raw_image;
  if (p != nullptr) d.pixels.assign(p, p + std::size_t(d.width) * std::size_t(d.height));
  return d;
}

// How many rows from the top decode the same in both.
int SameRows(const Decoded& a, const Decoded& b) {
  if (a.width != b.width || a.height != b.height || a.pixels.empty()) return 0;
  int row = 0;
  const auto w = static_cast<std::size_t>(a.width);
  while (row < a.height && std::equal(a.pixels.begin() + row * w, a.pixels.begin() + (row + 1) * w,
                                      b.pixels.begin() + row * w))
    ++row;
  return row;
}

// The two shots used different decoder tables (a: 1, b: 0), so each is the other's reference of
// the wrong table: a copy that lost its properties must find its own table from its data.
struct Case {
  const char* damaged;
  const char* reference;
  CutIn where;
  double share;  // where in the raw data the cut falls, for RawData
  int table;     // the table the shot was coded with
  bool fromData;
};

class RebuildLibRaw : public ::testing::TestWithParam<Case> {};

TEST_P(RebuildLibRaw, KeptRowsDecodeAsInTheShotAndLostRowsAtItsBlackLevel) {
  TempDir dir;
  const Case c = GetParam();
  const Bytes shot = ReadFile(Samples / c.damaged);
  const RootRecord raw = *FindRoot(TreeOf(shot), 0x2005);
  const std::uint64_t cut = c.where == CutIn::RawData
                                ? raw.start + static_cast<std::uint64_t>(raw.length * c.share)
                                : CutPoint(shot, c.where);
  WriteFile(dir / "cut.crw", Prefix(shot, cut));
  const auto details = rebuild::RebuildFile(dir / "cut.crw", Samples / c.reference, dir / "out.crw");
  EXPECT_EQ(details.decoderTable, c.table);
  EXPECT_EQ(details.tableFromData, c.fromData);

  const Decoded whole = Decode(Samples / c.damaged);
  const Decoded rebuilt = Decode(dir / "out.crw");
  ASSERT_EQ(rebuilt.model, "PowerShot S40");
  ASSERT_EQ(rebuilt.height, whole.height);
  EXPECT_EQ(int(details.rowsTotal), whole.height);
  const int same = SameRows(whole, rebuilt);
  // The rows the copy claims are LibRaw's rows of the shot, to the row.
  std::printf("%s cut at %llu: rowsIntact %u, rows LibRaw decodes as the shot %d, error %d\n",
              c.damaged, static_cast<unsigned long long>(cut), details.rowsIntact, same,
              same - int(details.rowsIntact));
  EXPECT_EQ(same, int(details.rowsIntact));
  if (details.rawKept == raw.length) {
    EXPECT_EQ(same, whole.height) << "the whole picture comes back";
    return;
  }
  // Rows take unequal shares of the stream; a tenth of the picture is left for that.
  const double kept = double(cut - raw.start) / double(raw.length);
  EXPECT_GE(same, int((kept - 0.1) * whole.height)) << kept;
  // Every lost row is one value, the black level LibRaw finds in the shot and in the copy.
  ASSERT_TRUE(details.flatValue);
  const auto w = static_cast<std::size_t>(whole.width);
  EXPECT_TRUE(std::all_of(rebuilt.pixels.begin() + static_cast<std::ptrdiff_t>(same * w),
                          rebuilt.pixels.end(),
                          [&](std::uint16_t v) { return v == *details.flatValue; }));
  EXPECT_NEAR(*details.flatValue, whole.black, 2.0);
  EXPECT_NEAR(rebuilt.black, whole.black, 2.0);
}

INSTANTIATE_TEST_SUITE_P(
    Cuts, RebuildLibRaw,
    ::testing::Values(
        Case{"powershot-s40-a.crw", "powershot-s40-b.crw", CutIn::RawData, 0.3, 1, true},
        Case{"powershot-s40-a.crw", "powershot-s40-b.crw", CutIn::RawData, 0.5, 1, true},
        Case{"powershot-s40-a.crw", "powershot-s40-b.crw", CutIn::RawData, 0.97, 1, true},
        Case{"powershot-s40-a.crw", "powershot-s40-b.crw", CutIn::RawEnd, 0, 1, true},
        Case{"powershot-s40-a.crw", "powershot-s40-b.crw", CutIn::Thumbnail, 0, 1, true},
        Case{"powershot-s40-a.crw", "powershot-s40-b.crw", CutIn::RootDirectory, 0, 1, false},
        Case{"powershot-s40-b.crw", "powershot-s40-a.crw", CutIn::RawData, 0.02, 0, true},
        Case{"powershot-s40-b.crw", "powershot-s40-a.crw", CutIn::RawData, 0.5, 0, true},
        Case{"powershot-s40-b.crw", "powershot-s40-a.crw", CutIn::RawData, 0.75, 0, true},
        Case{"powershot-s40-b.crw", "powershot-s40-a.crw", CutIn::Preview, 0, 0, true}),
    [](const auto& info) {
      return std::string(info.param.damaged[14] == 'a' ? "A" : "B") + Name(info.param.where) +
             std::to_string(int(info.param.share * 100));
    });

}  // namespace
}  // namespace norvale::test
