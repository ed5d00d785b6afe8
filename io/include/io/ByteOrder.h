#pragma once

#include <cstdint>

namespace norvale {

// Taken from the first byte alone: "II" files are little-endian, "MM" big-endian.
enum class ByteOrder : std::uint8_t { None = 0, Little = 1, Big = 2 };

// Lower-case letters and every other byte give None: only the two CIFF markers count.
constexpr ByteOrder ByteOrderOf(std::uint8_t firstByte) {
  if (firstByte == 0x49) return ByteOrder::Little;
  if (firstByte == 0x4D) return ByteOrder::Big;
  return ByteOrder::None;
}

}  // namespace norvale
