// A card reader's device: which paths name one on Windows, and reads of any range through a device
// that takes only whole, aligned blocks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/Device.h"

namespace norvale::test {
namespace {

TEST(WindowsDeviceOf, NamesADrivesVolumeOrAWholeDiskAndNothingElse) {
  struct Case {
    const char* path;
    std::optional<WindowsDevice> device;
  };
  const WindowsDevice e{.path = "\\\\.\\E:", .drive = 'E', .disk = 0};
  const std::vector<Case> cases = {
      {"E:", e},
      {"e:", e},
      {"E:\\", e},
      {"e:/", e},
      {"\\\\.\\E:", e},
      {"//./e:", e},
      {"\\\\.\\PhysicalDrive2",
       WindowsDevice{.path = "\\\\.\\PhysicalDrive2", .drive = 0, .disk = 2}},
      {"\\\\.\\physicaldrive10",
       WindowsDevice{.path = "\\\\.\\PhysicalDrive10", .drive = 0, .disk = 10}},
      // Files and folders on a drive, and what only looks like a device.
      {"E:\\card.img", std::nullopt},
      {"E:card.img", std::nullopt},
      {"E:\\\\", std::nullopt},
      {"\\\\.\\E:\\", std::nullopt},
      {"\\\\?\\E:", std::nullopt},
      {"\\\\.\\PhysicalDrive", std::nullopt},
      {"\\\\.\\PhysicalDrive1x", std::nullopt},
      {"\\\\.\\PhysicalDrive12345678901", std::nullopt},
      {"\\\\.\\CdRom0", std::nullopt},
      {"1:", std::nullopt},
      {"card.img", std::nullopt},
      {"/dev/sdb", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(WindowsDeviceOf(c.path), c.device) << c.path;
}

// A device of `size` bytes that fails any read not in whole blocks at a block's offset into a
// block-aligned buffer, and stops short at its end as a file standing in for it would.
struct FakeDevice {
  std::size_t block;
  std::vector<std::uint8_t> bytes;
  std::vector<std::size_t> reads;

  FakeDevice(std::size_t blockSize, std::size_t size) : block(blockSize), bytes(size) {
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
  }
  BlockReader reader() {
    return BlockReader(block, [this](std::uint64_t offset, std::span<std::uint8_t> out) {
      EXPECT_EQ(offset % block, 0u);
      EXPECT_EQ(out.size() % block, 0u);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(out.data()) % block, 0u);
      EXPECT_LE(out.size(), BlockReader::MaxRead);
      reads.push_back(out.size());
      if (offset >= bytes.size()) return std::size_t{0};
      const std::size_t got = std::min<std::size_t>(out.size(), bytes.size() - offset);
      std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), got, out.begin());
      return got;
    });
  }
};

TEST(BlockReader, HandsBackAnyRangeFromAlignedReads) {
  struct Case {
    std::size_t block;
    std::uint64_t offset;
    std::size_t length;
  };
  // A device whose size is no whole number of blocks: a file that stands in for one.
  const std::size_t size = 3 * BlockReader::MaxRead + 1000;
  const std::vector<Case> cases = {
      {512, 0, 1},
      {512, 511, 2},  // across a block's end
      {512, 1000, 3000},
      {4096, 4096, 4096},                      // already aligned
      {512, 7, 2 * BlockReader::MaxRead + 5},  // more than one read's worth
      {4096, size - 3, 3},                     // the last bytes
      {512, 0, size},
      {512, 12, 0},
  };
  for (const Case& c : cases) {
    FakeDevice device(c.block, size);
    BlockReader reader = device.reader();
    std::vector<std::uint8_t> out(c.length, 0xEE);
    reader.read(c.offset, out);
    EXPECT_TRUE(std::equal(out.begin(), out.end(),
                           device.bytes.begin() + static_cast<std::ptrdiff_t>(c.offset)))
        << c.offset << "+" << c.length;
  }
}

TEST(BlockReader, ARangePastTheDevicesEndFails) {
  FakeDevice device(512, 5000);
  BlockReader reader = device.reader();
  std::vector<std::uint8_t> out(10);
  EXPECT_THROW(reader.read(4995, out), std::runtime_error);
  EXPECT_THROW(BlockReader(1000, {}), std::invalid_argument);
}

}  // namespace
}  // namespace norvale::test
