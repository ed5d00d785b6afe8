#pragma once

// Canonical Huffman codes as a JPEG DHT segment gives them: how many codes of each length 1..16,
// then the symbols in code order.

#include <array>
#include <cstdint>
#include <span>

namespace norvale::raw::detail {

struct CodeSet {
  std::array<std::uint8_t, 16> counts;
  std::span<const std::uint8_t> symbols;
};

struct DecoderTable {
  CodeSet first;  // the first difference of a block: its size in bits
  CodeSet rest;   // the others: zeros skipped (high nibble) and size (low nibble)
};

// The three tables the cameras choose from, learned from the files' own streams.
extern const DecoderTable Tables[3];

class Huffman {
 public:
  static constexpr int FastBits = 10;
  // `firstDifference`: the table of a block's first value, whose symbols above 15 are no code.
  explicit Huffman(const CodeSet& set, bool firstDifference = false);

  // From the top of a 16-bit window: the code's length (0 for none) and its symbol.
  struct Hit {
    int length;
    std::uint8_t symbol;
  };
  Hit decode(std::uint32_t window16) const {
    const std::uint16_t e = fast_[window16 >> (16 - FastBits)];
    if (e != 0) return {e >> 8, static_cast<std::uint8_t>(e)};
    return slow(window16);
  }

  // A code and the value bits that follow it, when both fit in the window's top QuickBits: the
  // bits they take (0 when they do not fit), the symbol, and the value with its sign applied
  // (the symbol's low nibble is its size in bits). The first difference's table gives only
  // symbols up to 15, its size; others are left to decode().
  static constexpr int QuickBits = 11;
  struct Quick {
    std::int16_t value;
    std::uint8_t bits;
    std::uint8_t symbol;
  };
  Quick quick(std::uint32_t window16) const { return quick_[window16 >> (16 - QuickBits)]; }

 private:
  Hit slow(std::uint32_t window16) const;

  std::array<std::uint16_t, 1u << FastBits> fast_{};  // length << 8 | symbol; 0 for longer codes
  std::array<std::int32_t, 17> maxCode_{};             // -1 where a length has no codes
  std::array<std::int32_t, 17> firstCode_{};
  std::array<std::int32_t, 17> firstIndex_{};
  std::array<std::uint8_t, 256> symbols_{};
  std::array<Quick, 1u << QuickBits> quick_{};
};

}  // namespace norvale::raw::detail
