#pragma once

// Builds small CRW (CIFF) images in memory for tests.

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "TempDir.h"
#include "trim/PostProcess.h"

namespace norvale::test {

inline void PutU16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t v,
                   ByteOrder order) {
  out.at(at + 1);
  if (order == ByteOrder::Big) {
    out[at] = static_cast<std::uint8_t>(v >> 8);
    out[at + 1] = static_cast<std::uint8_t>(v);
  } else {
    out[at] = static_cast<std::uint8_t>(v);
    out[at + 1] = static_cast<std::uint8_t>(v >> 8);
  }
}

inline void PutU32(std::vector<std::uint8_t>& out, std::size_t at, std::uint32_t v,
                   ByteOrder order) {
  out.at(at + 3);
  for (int i = 0; i < 4; ++i) {
    const int shift = order == ByteOrder::Big ? 24 - 8 * i : 8 * i;
    out[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> shift);
  }
}

inline constexpr ByteOrder BothOrders[] = {ByteOrder::Little, ByteOrder::Big};

// The first `length` bytes, as a correct trim writes them.
inline std::vector<std::uint8_t> Prefix(const std::vector<std::uint8_t>& bytes,
                                        std::size_t length) {
  return {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(length)};
}

// `image` followed by `surplus` random bytes, as a bad transfer leaves a file.
inline std::vector<std::uint8_t> WithSurplus(std::vector<std::uint8_t> image, std::size_t surplus,
                                             std::uint32_t seed) {
  const auto tail = RandomBytes(surplus, seed);
  image.insert(image.end(), tail.begin(), tail.end());
  return image;
}

// A CRW of exactly `length` bytes: the 26-byte header ("II" or "MM", "HEAPCCDR"), filler, and a
// root directory of `rootEntries` entries whose offset closes the heap, so the CIFF structure ends
// at `length` with end - pointer = 32 + 10 * rootEntries.
inline std::vector<std::uint8_t> MakeCrw(std::size_t length, int rootEntries,
                                         ByteOrder order = ByteOrder::Little,
                                         std::uint32_t seed = 1) {
  const std::size_t directorySize = 2 + 10 * static_cast<std::size_t>(rootEntries) + 4;
  if (rootEntries < 0 || length < 26 + directorySize)
    throw std::invalid_argument("MakeCrw: too short");
  std::vector<std::uint8_t> out = RandomBytes(length, seed);
  out[0] = out[1] = order == ByteOrder::Big ? 'M' : 'I';
  PutU32(out, 2, 26, order);
  const char signature[] = "HEAPCCDR";
  for (std::size_t i = 0; i < 8; ++i) out[6 + i] = static_cast<std::uint8_t>(signature[i]);
  PutU32(out, 14, 0x00010002, order);
  for (std::size_t i = 18; i < 26; ++i) out[i] = 0;

  const std::size_t directory = length - directorySize;
  PutU16(out, directory, static_cast<std::uint16_t>(rootEntries), order);
  for (int e = 0; e < rootEntries; ++e) {
    const std::size_t entry = directory + 2 + 10 * static_cast<std::size_t>(e);
    PutU16(out, entry, 0x300A, order);  // a subdirectory tag, with zero size and offset
    PutU32(out, entry + 2, 0, order);
    PutU32(out, entry + 6, 0, order);
  }
  PutU32(out, length - 4, static_cast<std::uint32_t>(directory - 26), order);
  return out;
}

}  // namespace norvale::test
