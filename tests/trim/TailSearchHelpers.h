#pragma once

// Shared by the tail-search tests: a plain reference search and a runner that checks every
// chunked variant of FindTailEnd against the whole-view one.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "CiffBuilder.h"
#include "trim/PostProcess.h"

namespace norvale::test {

// The search written as plainly as possible: every p from the end down, one pointer read each.
inline std::optional<std::uint64_t> NaiveTailEnd(const std::vector<std::uint8_t>& image,
                                                 ByteOrder order, std::uint64_t floor) {
  for (std::uint64_t p = image.size(); p > floor && p >= 4; --p) {
    const std::uint8_t* b = image.data() + p - 4;
    const std::uint32_t v =
        order == ByteOrder::Little
            ? static_cast<std::uint32_t>(b[0] | b[1] << 8 | b[2] << 16) | std::uint32_t{b[3]} << 24
            : std::uint32_t{b[0]} << 24 | static_cast<std::uint32_t>(b[1] << 16 | b[2] << 8 | b[3]);
    const std::int64_t d = static_cast<std::int64_t>(p) - static_cast<std::int64_t>(v);
    if (d > 50 && d < 120 && d % 10 == 2) return p;
  }
  return std::nullopt;
}

// Writes a tail pointer so that the candidate end `end` sees `pointer`.
inline void PlantPointer(std::vector<std::uint8_t>& image, std::uint64_t end, std::uint32_t pointer,
                         ByteOrder order) {
  PutU32(image, static_cast<std::size_t>(end - 4), pointer, order);
}

inline constexpr std::size_t ChunkSizes[] = {1,  8,    9,
                                             31, 4096, std::numeric_limits<std::size_t>::max()};

// FindTailEnd over the chunked overload. Each chunk is handed out in its own exact-size allocation,
// so a read outside the requested range shows up under AddressSanitizer.
inline std::optional<std::uint64_t> ChunkedTailEnd(const std::vector<std::uint8_t>& image,
                                                   ByteOrder order, std::uint64_t floor,
                                                   std::size_t maxChunk) {
  std::unique_ptr<std::uint8_t[]> chunk;
  const auto fetch = [&](std::uint64_t begin, std::uint64_t end) {
    EXPECT_LT(begin, end);
    EXPECT_LE(end, image.size());
    EXPECT_LE(end - begin, std::max<std::size_t>(maxChunk, 8));
    const auto count = static_cast<std::size_t>(end - begin);
    chunk = std::make_unique<std::uint8_t[]>(count);
    std::copy_n(image.data() + begin, count, chunk.get());
    return ByteView(chunk.get(), count);
  };
  return FindTailEnd(image.size(), order, floor, maxChunk, fetch);
}

// The whole-view answer, after checking that every chunk size agrees with it.
inline std::optional<std::uint64_t> SearchAllWays(const std::vector<std::uint8_t>& image,
                                                  ByteOrder order,
                                                  std::uint64_t floor = TailSearchFloor) {
  const auto whole = FindTailEnd(ByteView(image.data(), image.size()), order, floor);
  for (const std::size_t maxChunk : ChunkSizes) {
    EXPECT_EQ(ChunkedTailEnd(image, order, floor, maxChunk), whole) << "chunk size " << maxChunk;
  }
  return whole;
}

}  // namespace norvale::test
