#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "io/ByteOrder.h"

namespace norvale {

// A read-only window on bytes owned elsewhere. Every access is bounds-checked with 64-bit
// arithmetic, so an offset near the top of the range cannot wrap around into a valid one.
class ByteView {
 public:
  constexpr ByteView() = default;
  constexpr ByteView(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  constexpr const std::uint8_t* data() const { return data_; }
  constexpr std::size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }

  constexpr bool contains(std::uint64_t offset, std::uint64_t length) const {
    return offset <= size_ && length <= size_ - offset;
  }

  ByteView sub(std::uint64_t offset, std::uint64_t length) const {
    check(offset, length);
    return ByteView(data_ + offset, static_cast<std::size_t>(length));
  }

  std::uint8_t byteAt(std::uint64_t offset) const {
    check(offset, 1);
    return data_[offset];
  }

  std::uint16_t loadLE16(std::uint64_t offset) const {
    check(offset, 2);
    return static_cast<std::uint16_t>(data_[offset] | data_[offset + 1] << 8);
  }

  std::uint16_t loadBE16(std::uint64_t offset) const {
    check(offset, 2);
    return static_cast<std::uint16_t>(data_[offset] << 8 | data_[offset + 1]);
  }

  std::uint32_t loadLE32(std::uint64_t offset) const {
    const std::uint32_t raw = load32(offset);
    return std::endian::native == std::endian::little ? raw : swap32(raw);
  }

  std::uint32_t loadBE32(std::uint64_t offset) const {
    const std::uint32_t raw = load32(offset);
    return std::endian::native == std::endian::big ? raw : swap32(raw);
  }

 private:
  void check(std::uint64_t offset, std::uint64_t length) const {
    if (!contains(offset, length)) throw std::out_of_range("read past the end of a byte view");
  }

  // memcpy keeps unaligned loads well-defined; compilers turn it into a single move.
  std::uint32_t load32(std::uint64_t offset) const {
    check(offset, 4);
    std::uint32_t value;
    std::memcpy(&value, data_ + offset, sizeof value);
    return value;
  }

  static constexpr std::uint32_t swap32(std::uint32_t v) {
    return (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
  }

  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// The 16- and 32-bit values at `at` in a file's byte order (Big, else little-endian).
inline std::uint16_t Load16(ByteView bytes, std::uint64_t at, ByteOrder order) {
  return order == ByteOrder::Big ? bytes.loadBE16(at) : bytes.loadLE16(at);
}
inline std::uint32_t Load32(ByteView bytes, std::uint64_t at, ByteOrder order) {
  return order == ByteOrder::Big ? bytes.loadBE32(at) : bytes.loadLE32(at);
}

// The same values appended to `out`, as a writer of the file lays them down.
inline void Append16(std::vector<std::uint8_t>& out, std::uint16_t v, ByteOrder order) {
  const auto hi = static_cast<std::uint8_t>(v >> 8), lo = static_cast<std::uint8_t>(v);
  if (order == ByteOrder::Big) {
    out.insert(out.end(), {hi, lo});
  } else {
    out.insert(out.end(), {lo, hi});
  }
}
inline void Append32(std::vector<std::uint8_t>& out, std::uint32_t v, ByteOrder order) {
  const auto hi = static_cast<std::uint16_t>(v >> 16), lo = static_cast<std::uint16_t>(v);
  Append16(out, order == ByteOrder::Big ? hi : lo, order);
  Append16(out, order == ByteOrder::Big ? lo : hi, order);
}

}  // namespace norvale
