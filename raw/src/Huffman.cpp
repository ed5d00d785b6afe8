/*
 * Turns a code set into lookup tables, so that a short code decodes with one array read. The
 * constructor assigns the canonical codes length by length, fills fast_ for the short ones, then
 * runs decode over every quick_ index, so quick_ has to be built last. The slow path finds by
 * range the codes too long for fast_.
 */
#include "Huffman.h"

namespace norvale::raw::detail {

Huffman::Huffman(const CodeSet& set, bool firstDifference) {
  std::int32_t code = 0;
  std::size_t index = 0;
  for (int length = 1; length <= 16; ++length) {
    const int count = set.counts[length - 1];
    firstCode_[length] = code;
    firstIndex_[length] = static_cast<std::int32_t>(index);
    maxCode_[length] = count > 0 ? code + count - 1 : -1;
    for (int k = 0; k < count && index < set.symbols.size() && index < symbols_.size(); ++k) {
      const std::uint8_t symbol = set.symbols[index];
      symbols_[index++] = symbol;
      if (length <= FastBits) {
        // A short code fills every slot that starts with its bits: code 5 of length 3 takes 640 to
        // 767.
        const int shift = FastBits - length;
        const std::uint32_t from = static_cast<std::uint32_t>(code + k) << shift;
        for (std::uint32_t i = 0; i < (1u << shift); ++i) {
          fast_[from + i] = static_cast<std::uint16_t>(length << 8 | symbol);
        }
      }
    }
    // The next length goes on from the last code with a zero bit added: after 00 and 01 comes 100.
    code = (code + count) << 1;
  }
  for (std::uint32_t w = 0; w < quick_.size(); ++w) {
    const Hit hit = decode(w << (16 - QuickBits));
    if (hit.length == 0 || hit.length > QuickBits || (firstDifference && hit.symbol > 15)) continue;
    const int size = hit.symbol & 15;
    if (hit.length + size > QuickBits) continue;
    const std::uint32_t bits = (w >> (QuickBits - hit.length - size)) & ((1u << size) - 1);
    // JPEG's sign rule: a value whose top bit is clear is negative.
    std::int32_t value = static_cast<std::int32_t>(bits);
    // With size 3, bits 010 become 2 - 7 = -5, and 101 stays 5.
    if (size != 0 && bits < (1u << (size - 1))) value -= (1 << size) - 1;
    quick_[w] = {static_cast<std::int16_t>(value), static_cast<std::uint8_t>(hit.length + size), hit.symbol};
  }
}

Huffman::Hit Huffman::slow(std::uint32_t window16) const {
  for (int length = FastBits + 1; length <= 16; ++length) {
    const auto code = static_cast<std::int32_t>(window16 >> (16 - length));
    // A length without codes has -1 in maxCode_ and is passed over.
    if (maxCode_[length] >= 0 && code <= maxCode_[length] && code >= firstCode_[length]) {
      return {length, symbols_[static_cast<std::size_t>(firstIndex_[length] + code -
                                                        firstCode_[length])]};
    }
  }
  return {0, 0};
}

}  // namespace norvale::raw::detail
