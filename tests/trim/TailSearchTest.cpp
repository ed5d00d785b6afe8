/*
 * Checks the byte-order lookup, the four-byte read and the downward search for a file's end, on
 * images built in memory. Search tests share one path: build a quiet or CRW-like image, plant
 * pointers at chosen ends, then call SearchAllWays, which compares the whole-view answer with that
 * of each chunk size before returning it. A planted end p holds its pointer in the four bytes just
 * below p, and passes when p minus the pointer is 52, 62, and so on up to 112. Unless a test
 * passes its own floor, ends must lie above 655,360, which is why most images are several hundred
 * thousand bytes long.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "CiffBuilder.h"
#include "TailSearchHelpers.h"
#include "trim/PostProcess.h"

namespace norvale::test {
namespace {

std::string OrderName(ByteOrder order) {
  return order == ByteOrder::Big ? "MM" : "II";
}

// An image of zeros behind the byte-order mark: a zero pointer never passes above 120 bytes, so
// only what a test plants can be found.
std::vector<std::uint8_t> QuietImage(std::size_t length, ByteOrder order) {
  // The length must be at least 2, because both bytes of the mark are written without a check.
  std::vector<std::uint8_t> image(length, 0);
  image[0] = image[1] = order == ByteOrder::Big ? 'M' : 'I';
  return image;
}

TEST(ByteOrderOf, OnlyUpperCaseIAndMAreByteOrders) {
  // The rejected bytes are near misses: lower case, the letter after 'I', and 0xC9, which is 'I'
  // (0x49) with its top bit set.
  const std::pair<std::uint8_t, ByteOrder> cases[] = {
      {'I', ByteOrder::Little}, {'M', ByteOrder::Big},   {'i', ByteOrder::None},
      {'m', ByteOrder::None},   {'J', ByteOrder::None},  {0x00, ByteOrder::None},
      {0xC9, ByteOrder::None},  {0xFF, ByteOrder::None},
  };
  // Widening to int prints the byte as a number; a uint8_t would be streamed as a character.
  for (const auto& [byte, expected] : cases) EXPECT_EQ(ByteOrderOf(byte), expected) << int{byte};
}

TEST(ReadInt32At, ReadsBothOrdersWithUnsignedBytes) {
  // Offsets 1 and 5 are not multiples of four, so the read must not depend on alignment. The last
  // four bytes all have the top bit set: if one were widened as a signed char, its sign bits would
  // flood the bytes above it.
  const std::vector<std::uint8_t> bytes = {0x00, 0x01, 0x02, 0x03, 0x04, 0xFF, 0xFE, 0x80, 0x81};
  const ByteView view(bytes.data(), bytes.size());
  EXPECT_EQ(ReadInt32At(view, 1, ByteOrder::Little), 0x04030201u);
  EXPECT_EQ(ReadInt32At(view, 1, ByteOrder::Big), 0x01020304u);
  EXPECT_EQ(ReadInt32At(view, 5, ByteOrder::Little), 0x8180FEFFu);
  EXPECT_EQ(ReadInt32At(view, 5, ByteOrder::Big), 0xFFFE8081u);
}

TEST(ReadInt32At, RefusesReadsPastTheEndAndAMissingByteOrder) {
  const std::vector<std::uint8_t> bytes(8, 0x11);
  const ByteView view(bytes.data(), bytes.size());
  // Position 4 is the last that fits in 8 bytes, since 4 + 4 = 8. The largest position below is
  // 2^64 - 2, where position + 4 wraps round to 2, so a bounds check written as that sum would let
  // it through.
  EXPECT_NO_THROW(ReadInt32At(view, 4, ByteOrder::Little));
  for (const std::uint64_t position :
       {std::uint64_t{5}, std::uint64_t{8}, std::numeric_limits<std::uint64_t>::max() - 1}) {
    EXPECT_THROW(ReadInt32At(view, position, ByteOrder::Little), std::out_of_range) << position;
    EXPECT_THROW(ReadInt32At(view, position, ByteOrder::Big), std::out_of_range) << position;
  }
  EXPECT_THROW(ReadInt32At(view, 0, ByteOrder::None), std::invalid_argument);
  EXPECT_THROW(FindTailEnd(view, ByteOrder::None, 0), std::invalid_argument);
}

// A well-formed CRW is recognised at its true end only for root directories of 2 to 8 entries;
// otherwise the search goes on down to an earlier planted end.
TEST(FindTailEnd, RootDirectoriesOfTwoToEightEntriesEndTheFile) {
  constexpr std::size_t length = 800'000;
  constexpr std::uint64_t earlierEnd = 700'000;
  for (const ByteOrder order : BothOrders) {
    for (int entries = 1; entries <= 9; ++entries) {
      auto image = MakeCrw(length, entries, order, static_cast<std::uint32_t>(entries));
      // Distance 72 passes and 700,000 is above the floor, so rejecting the true end gives a
      // definite lower answer instead of none. Each root entry adds 10 to the distance: two give
      // 52 and eight give 112, while one gives 42 and nine give 122, both outside the range.
      PlantPointer(image, earlierEnd, static_cast<std::uint32_t>(earlierEnd - 72), order);
      const bool recognised = entries >= 2 && entries <= 8;
      EXPECT_EQ(SearchAllWays(image, order), recognised ? length : earlierEnd)
          << OrderName(order) << " with " << entries << " root entries";
    }
  }
}

// Exactly the distances 52, 62, ..., 112 pass; a pointer beyond p never does, however large.
TEST(FindTailEnd, AcceptsOnlyTheSevenDistances) {
  constexpr std::uint64_t end = 700'000;
  // Values such as 12, 42 and 122 have the right last digit but lie outside the range; 53, 57 and
  // 61 lie inside it with the wrong digit. Negative values put the pointer beyond the end, so -52
  // plants 700,052.
  const std::int64_t distances[] = {-52, -1, 0,  2,  12,  42,  50,  51,  52,  53,  57, 61,
                                    62,  72, 82, 92, 102, 112, 113, 119, 120, 122, 132};
  for (const ByteOrder order : BothOrders) {
    for (const std::int64_t d : distances) {
      auto image = QuietImage(end, order);
      PlantPointer(image, end, static_cast<std::uint32_t>(static_cast<std::int64_t>(end) - d),
                   order);
      const bool passes = d >= 52 && d <= 112 && d % 10 == 2;
      EXPECT_EQ(SearchAllWays(image, order),
                passes ? std::optional<std::uint64_t>(end) : std::nullopt)
          << OrderName(order) << " d = " << d;
    }
    // Taken as unsigned, these lie far beyond the end: 700,000 - 4,294,967,295 is a large negative
    // distance. The last one is -52 if read as a signed number.
    for (const std::uint32_t pointer : {0xFFFFFFFFu, 0x80000000u, 0xFFFFFFCCu}) {
      auto image = QuietImage(end, order);
      PlantPointer(image, end, pointer, order);
      EXPECT_EQ(SearchAllWays(image, order), std::nullopt) << OrderName(order) << " " << pointer;
    }
  }
}

// Candidates are tried only while p > floor: 655,361 bytes give exactly one, p = S.
TEST(FindTailEnd, StopsAtTheFloor) {
  struct Case {
    std::size_t length;
    std::uint64_t plantedEnd;
    std::optional<std::uint64_t> expected;
  };
  // The floor itself is excluded, so a pointer planted at 655,360 is missed even when the image is
  // one byte longer. The 1,000-byte image is shorter than the floor, so its pointer is not tried
  // although its distance of 52 would pass.
  const Case cases[] = {
      {655'360, 655'360, std::nullopt}, {655'361, 655'361, 655'361},
      {655'361, 655'360, std::nullopt}, {655'362, 655'361, 655'361},
      {655'365, 655'361, 655'361},      {1'000, 1'000, std::nullopt},
  };
  for (const ByteOrder order : BothOrders) {
    for (const Case& c : cases) {
      auto image = QuietImage(c.length, order);
      PlantPointer(image, c.plantedEnd, static_cast<std::uint32_t>(c.plantedEnd - 52), order);
      EXPECT_EQ(SearchAllWays(image, order), c.expected)
          << OrderName(order) << " length " << c.length << ", planted end " << c.plantedEnd;
    }
  }
}

TEST(FindTailEnd, HonoursAnyFloorDownToTheShortestPossibleEnd) {
  for (const ByteOrder order : BothOrders) {
    // A zero pointer 52 bytes from the start is the smallest end that can pass.
    auto tiny = QuietImage(52, order);
    // The search takes the byte order as an argument, so the mark can be cleared to leave nothing
    // but zeros.
    tiny[0] = tiny[1] = 0;
    EXPECT_EQ(SearchAllWays(tiny, order, 0), 52u);
    EXPECT_EQ(SearchAllWays(tiny, order, 51), 52u);
    EXPECT_EQ(SearchAllWays(tiny, order, 52), std::nullopt);

    auto image = QuietImage(5'000, order);
    PlantPointer(image, 5'000, 5'000 - 92, order);
    EXPECT_EQ(SearchAllWays(image, order, 4'999), 5'000u);
    EXPECT_EQ(SearchAllWays(image, order, 5'000), std::nullopt);
    // With the largest possible floor no end qualifies; arithmetic such as floor + 4 would wrap to
    // 3 and start a search.
    EXPECT_EQ(SearchAllWays(image, order, std::numeric_limits<std::uint64_t>::max()), std::nullopt);
  }
  // Below four bytes there is no room for a pointer, and from 4 to 7 a zero pointer gives a
  // distance equal to the length, far short of 52.
  for (std::size_t length = 0; length < 8; ++length) {
    const std::vector<std::uint8_t> shortImage(length, 0);
    EXPECT_EQ(SearchAllWays(shortImage, ByteOrder::Little, 0), std::nullopt) << length;
  }
}

// The search runs from the end downwards, so a passing position in the surplus beats the true end.
TEST(FindTailEnd, TheLargestPassingEndWinsEvenInsideTheSurplus) {
  constexpr std::size_t trueEnd = 800'000;
  struct Case {
    const char* what;
    std::uint64_t decoyEnd;
    std::int64_t decoyDistance;
    std::uint64_t expected;
  };
  // Decoys lie in the 5,000 surplus bytes above 800,000. Those at 51, 113 and 122 must be passed
  // over so that the search carries on down to the true end.
  const Case cases[] = {
      {"passing decoy", 802'000, 102, 802'000},
      {"passing decoy at the very end", trueEnd + 5'000, 52, trueEnd + 5'000},
      {"decoy one short", 802'000, 51, trueEnd},
      {"decoy one over", 802'000, 113, trueEnd},
      {"decoy nine entries", 802'000, 122, trueEnd},
  };
  for (const ByteOrder order : BothOrders) {
    for (const Case& c : cases) {
      auto image = MakeCrw(trueEnd, 3, order, 7);
      const auto surplus = RandomBytes(5'000, 8);
      image.insert(image.end(), surplus.begin(), surplus.end());
      PlantPointer(
          image, c.decoyEnd,
          static_cast<std::uint32_t>(static_cast<std::int64_t>(c.decoyEnd) - c.decoyDistance),
          order);
      EXPECT_EQ(SearchAllWays(image, order), c.expected) << OrderName(order) << " " << c.what;
      // The plain search confirms the answer independently, including any pointer the random
      // surplus might form by chance.
      EXPECT_EQ(SearchAllWays(image, order), NaiveTailEnd(image, order, TailSearchFloor));
    }
  }
}

// A big-endian file laid out like a little-endian one, pointers written the other way round, is
// cut at the same place.
TEST(FindTailEnd, BigEndianTwinsAreCutAtTheSamePlace) {
  struct Plant {
    std::uint64_t end;
    std::uint32_t pointer;
  };
  // Traced by distance, the layouts should end at 900,000, 900,000 again (42 is too short and -10
  // points past the end), 700,000 (122 is too long), 656,000 (53 has the wrong last digit) and
  // nowhere (41 fails).
  const std::vector<std::vector<Plant>> layouts = {
      {{900'000, 900'000 - 62}},
      {{900'000, 900'000 - 62}, {950'000, 950'000 - 42}, {960'000, 960'000 + 10}},
      {{700'000, 700'000 - 112}, {1'000'000, 1'000'000 - 122}},
      {{656'000, 656'000 - 52}, {656'010, 656'010 - 53}},
      {{1'000'000, 1'000'000 - 41}},
  };
  for (const auto& plants : layouts) {
    std::optional<std::uint64_t> results[2];
    for (int i = 0; i < 2; ++i) {
      auto image = QuietImage(1'000'000, BothOrders[i]);
      for (const Plant& plant : plants)
        PlantPointer(image, plant.end, plant.pointer, BothOrders[i]);
      results[i] = SearchAllWays(image, BothOrders[i]);
    }
    EXPECT_EQ(results[0], results[1]) << "layout with first end " << plants.front().end;
  }
  // Built with MakeCrw, the twins share filler and layout and differ only in how numbers are
  // written.
  for (int entries = 2; entries <= 8; ++entries) {
    auto little = MakeCrw(750'000, entries, ByteOrder::Little, 99);
    auto big = MakeCrw(750'000, entries, ByteOrder::Big, 99);
    EXPECT_EQ(SearchAllWays(little, ByteOrder::Little), 750'000u);
    EXPECT_EQ(SearchAllWays(big, ByteOrder::Big), 750'000u);
  }
}

}  // namespace
}  // namespace norvale::test
