// LibRaw judges the rebuilt pictures: the rows the kept raw data carries decode as in the uncut
// shot.
#include <gtest/gtest.h>
#include <libraw/libraw.h>

#include <cstdint>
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
};

Decoded Decode(const fs::path& file) {
  const auto raw = std::make_unique<LibRaw>();
  Decoded d;
  if (raw->open_file(file.c_str()) != LIBRAW_SUCCESS || raw->unpack() != LIBRAW_SUCCESS) return d;
  d.width = raw->imgdata.sizes.raw_width;
  d.height = raw->imgdata.sizes.raw_height;
  d.model = raw->imgdata.idata.model;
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

// The camera picks one of three decoder tables for each shot, and a copy whose properties come
// from the reference takes the reference's. These two shots used different tables, so where the
// properties are lost the reference is the other shot with this one's table number: another shot
// of the camera that used the same table.
Bytes WithTableOf(const Bytes& reference, const Bytes& shot) {
  const auto table = [](const Bytes& file) {
    for (const ciff::Entry& e : TreeOf(file).entries)
      if (e.id() == 0x1835) return e.dataStart;
    throw std::runtime_error("no decoder table");
  };
  Bytes out = reference;
  std::copy_n(shot.begin() + static_cast<std::ptrdiff_t>(table(shot)), 4,
              out.begin() + static_cast<std::ptrdiff_t>(table(reference)));
  return out;
}

struct Case {
  CutIn where;
  double share;  // where in the raw data the cut falls, for RawData
};

class RebuildLibRaw : public ::testing::TestWithParam<Case> {};

TEST_P(RebuildLibRaw, RowsTheKeptBytesCarryDecodeAsInTheUncutShot) {
  TempDir dir;
  const Bytes a = ReadFile(Samples / "powershot-s40-a.crw");
  const Bytes b = ReadFile(Samples / "powershot-s40-b.crw");
  const RootRecord raw = *FindRoot(TreeOf(a), 0x2005);
  const Case c = GetParam();
  const std::uint64_t cut = c.where == CutIn::RawData
                                ? raw.start + static_cast<std::uint64_t>(raw.length * c.share)
                                : CutPoint(a, c.where);
  WriteFile(dir / "cut.crw", Prefix(a, cut));
  WriteFile(dir / "ref.crw", WithTableOf(b, a));
  const auto details = rebuild::RebuildFile(dir / "cut.crw", dir / "ref.crw", dir / "out.crw");

  const Decoded whole = Decode(Samples / "powershot-s40-a.crw");
  const Decoded rebuilt = Decode(dir / "out.crw");
  ASSERT_EQ(rebuilt.model, "PowerShot S40");
  ASSERT_EQ(rebuilt.height, whole.height);
  const int same = SameRows(whole, rebuilt);
  if (details.rawKept == raw.length) {
    EXPECT_EQ(same, whole.height) << "the whole picture comes back";
  } else {
    // Rows take unequal shares of the stream; a tenth of the picture is left for that.
    const double kept = double(details.rawKept) / double(raw.length);
    EXPECT_GE(same, int((kept - 0.1) * whole.height)) << kept;
    EXPECT_LT(same, whole.height);
  }
}

INSTANTIATE_TEST_SUITE_P(Cuts, RebuildLibRaw,
                         ::testing::Values(Case{CutIn::RawData, 0.3}, Case{CutIn::RawData, 0.75},
                                           Case{CutIn::RawEnd, 0}, Case{CutIn::Thumbnail, 0},
                                           Case{CutIn::RootDirectory, 0}),
                         [](const auto& info) {
                           return std::string(Name(info.param.where)) +
                                  std::to_string(int(info.param.share * 100));
                         });

}  // namespace
}  // namespace norvale::test
