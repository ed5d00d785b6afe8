#include "Huffman.h"

namespace norvale::raw::detail {

Huffman::Huffman(const CodeSet& set) {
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
        const int shift = FastBits - length;
        const std::uint32_t from = static_cast<std::uint32_t>(code + k) << shift;
        for (std::uint32_t i = 0; i < (1u << shift); ++i) {
          fast_[from + i] = static_cast<std::uint16_t>(length << 8 | symbol);
        }
      }
    }
    code = (code + count) << 1;
  }
}

Huffman::Hit Huffman::slow(std::uint32_t window16) const {
  for (int length = FastBits + 1; length <= 16; ++length) {
    const auto code = static_cast<std::int32_t>(window16 >> (16 - length));
    if (maxCode_[length] >= 0 && code <= maxCode_[length] && code >= firstCode_[length]) {
      return {length, symbols_[static_cast<std::size_t>(firstIndex_[length] + code -
                                                        firstCode_[length])]};
    }
  }
  return {0, 0};
}

}  // namespace norvale::raw::detail
