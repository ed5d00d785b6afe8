#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "CiffBuilder.h"
#include "TailSearchHelpers.h"
#include "trim/PostProcess.h"

// The search skips ahead with a filter on the pointer's two most significant bytes and treats the
// ends around every multiple of 2^16 one by one; these tests compare it with the plain loop there.
namespace norvale::test {
namespace {

constexpr std::uint32_t PassingDistances[] = {52, 62, 72, 82, 92, 102, 112};

class AroundBoundary : public ::testing::TestWithParam<std::uint64_t> {
 protected:
  static constexpr std::uint64_t Window = 4'096;
  std::uint64_t boundary() const { return GetParam(); }
  std::uint64_t floor() const { return boundary() - Window; }

  // Bytes below the window are never read. The window gets bytes equal to the pointer's top two
  // bytes on either side of the boundary, so the filter lets many positions through;
  // `withAccidents` adds 0x00 and 0xFF, which make pointers that pass by chance common.
  std::vector<std::uint8_t> Image(std::mt19937& gen, bool withAccidents) const {
    std::vector<std::uint8_t> image(static_cast<std::size_t>(boundary() + Window), 0);
    image[0] = 'I';
    const auto high = static_cast<std::uint8_t>(boundary() >> 24);
    const auto top = static_cast<std::uint8_t>(boundary() >> 16);
    const auto below = static_cast<std::uint8_t>(top - 1);
    const std::uint8_t busy[] = {high, top, below, 0x42, 0x80};
    const std::uint8_t accidental[] = {0, high, top, top, below, 0xFF, 0x42};
    for (std::uint64_t i = floor() - 8; i < image.size(); ++i) {
      image[static_cast<std::size_t>(i)] =
          withAccidents ? accidental[gen() % std::size(accidental)] : busy[gen() % std::size(busy)];
    }
    return image;
  }
};

TEST_P(AroundBoundary, RandomPlantsMatchThePlainSearch) {
  std::mt19937 gen(static_cast<std::uint32_t>(GetParam()));
  for (int round = 0; round < 12; ++round) {
    for (const ByteOrder order : BothOrders) {
      auto image = Image(gen, true);
      std::uniform_int_distribution<std::uint64_t> near(boundary() - 200, boundary() + 200);
      std::uniform_int_distribution<std::uint32_t> distance(40, 130);
      for (int plant = 0; plant < 6; ++plant) {
        const std::uint64_t end = near(gen);
        PlantPointer(image, end, static_cast<std::uint32_t>(end - distance(gen)), order);
      }
      const auto expected = NaiveTailEnd(image, order, floor());
      ASSERT_EQ(SearchAllWays(image, order, floor()), expected) << "round " << round;
    }
  }
}

// One passing pointer at each end around the boundary in turn, with the filter busy.
TEST_P(AroundBoundary, EveryEndNearTheBoundaryIsFound) {
  std::mt19937 gen(static_cast<std::uint32_t>(GetParam() + 100));
  int planted = 0;
  int exact = 0;
  for (const ByteOrder order : BothOrders) {
    auto image = Image(gen, false);
    // Break any pointer that passes by chance: 0x42 in a middle byte moves it far from the window.
    while (const auto accident = NaiveTailEnd(image, order, floor())) image[*accident - 2] = 0x42;
    const auto pristine = image;
    for (std::uint64_t end = boundary() - 130; end <= boundary() + 130; ++end) {
      for (const std::uint32_t d : PassingDistances) {
        PlantPointer(image, end, static_cast<std::uint32_t>(end - d), order);
        // The planted bytes can complete a passing pointer just above `end` with their
        // neighbours; the plain search then stops there too.
        const auto expected = NaiveTailEnd(image, order, floor());
        ASSERT_TRUE(expected && *expected >= end) << "d " << d;
        ASSERT_EQ(SearchAllWays(image, order, floor()), expected) << "end " << end << ", d " << d;
        if (*expected == end) ++exact;
        ++planted;
      }
      std::copy_n(pristine.begin() + static_cast<std::ptrdiff_t>(end - 4), 4,
                  image.begin() + static_cast<std::ptrdiff_t>(end - 4));
    }
  }
  // Nearly every plant must be the answer itself, or the test proves little.
  EXPECT_GT(exact, planted * 9 / 10);
}

// Multiples of 64 KiB just above the floor, between and at multiples of 16 MiB.
INSTANTIATE_TEST_SUITE_P(MultiplesOf64KiB, AroundBoundary,
                         ::testing::Values(11u << 16, 300u << 16, 1u << 24, 2u << 24),
                         [](const auto& info) {
                           return std::to_string(info.param >> 16) + "x64KiB";
                         });

// Small random images where passing pointers are common, searched with floors down to zero.
TEST(FindTailEndDifferential, SmallDenseImagesMatchThePlainSearch) {
  std::mt19937 gen(2024);
  for (int round = 0; round < 3'000; ++round) {
    const ByteOrder order = BothOrders[round % 2];
    std::vector<std::uint8_t> image(gen() % 400, 0);
    for (auto& byte : image) byte = gen() % 3 == 0 ? static_cast<std::uint8_t>(gen()) : 0;
    for (int plant = 0; plant < 3 && image.size() >= 60; ++plant) {
      const std::uint64_t end = 56 + gen() % (image.size() - 55);
      PlantPointer(image, end, static_cast<std::uint32_t>(end - 40 - gen() % 90), order);
    }
    const std::uint64_t floor = image.empty() ? 0 : gen() % (image.size() + 1);
    ASSERT_EQ(SearchAllWays(image, order, floor), NaiveTailEnd(image, order, floor))
        << "round " << round << ", size " << image.size() << ", floor " << floor;
  }
}

}  // namespace
}  // namespace norvale::test
