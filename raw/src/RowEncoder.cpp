#include <algorithm>
#include <bit>
#include <cstdlib>
#include <vector>

#include "Huffman.h"
#include "raw/Raw.h"

namespace norvale::raw {

namespace {

// Zero bytes after the coded rows: a reader that looks ahead finds zeros, not the next record.
constexpr std::size_t Padding = 16;

struct Code {
  std::uint16_t bits = 0;
  std::uint8_t length = 0;  // 0: the table has no code for the symbol
};

// The canonical codes of a code set, by symbol: counted out as the decoder counts them.
std::array<Code, 256> CodesOf(const detail::CodeSet& set) {
  std::array<Code, 256> codes{};
  std::uint32_t code = 0;
  std::size_t index = 0;
  for (int length = 1; length <= 16; ++length) {
    for (int k = 0; k < set.counts[static_cast<std::size_t>(length - 1)] &&
                    index < set.symbols.size();
         ++k) {
      codes[set.symbols[index++]] = {static_cast<std::uint16_t>(code++),
                                     static_cast<std::uint8_t>(length)};
    }
    code <<= 1;
  }
  return codes;
}

struct TableCodes {
  std::array<Code, 256> first, rest;
};

const TableCodes& CodesFor(int table) {
  static const TableCodes codes[TableCount] = {
      {CodesOf(detail::Tables[0].first), CodesOf(detail::Tables[0].rest)},
      {CodesOf(detail::Tables[1].first), CodesOf(detail::Tables[1].rest)},
      {CodesOf(detail::Tables[2].first), CodesOf(detail::Tables[2].rest)},
  };
  return codes[table];
}

// JPEG's size class and bits of a difference: a negative one is stored as its complement.
int SizeOf(std::int32_t v) {
  return v == 0 ? 0 : std::bit_width(static_cast<std::uint32_t>(std::abs(v)));
}
std::uint32_t BitsOf(std::int32_t v, int size) {
  return static_cast<std::uint32_t>(v >= 0 ? v : v + (1 << size) - 1);
}

}  // namespace

RowEncoder::RowEncoder(int table, std::int32_t carry, std::uint8_t partial, int bitCount)
    : table_(std::clamp(table, 0, TableCount - 1)), carry_(carry) {
  pendingCount_ = std::clamp(bitCount, 0, 7);
  pending_ = static_cast<std::uint64_t>(partial) >> (8 - pendingCount_);
}

void RowEncoder::put(std::uint16_t value, std::uint32_t x, std::uint16_t twoLeft) {
  putDifference(std::int32_t{value} - (x >= 2 ? std::int32_t{twoLeft} : 512));
}

void RowEncoder::putDifference(std::int32_t difference) {
  block_[static_cast<std::size_t>(used_++)] = difference;
  if (used_ == 64) flushBlock();
}

void RowEncoder::write(std::uint32_t bits, int count) {
  pending_ = pending_ << count | (bits & ((1u << count) - 1));
  pendingCount_ += count;
  while (pendingCount_ >= 8) {
    pendingCount_ -= 8;
    const auto byte = static_cast<std::uint8_t>(pending_ >> pendingCount_);
    out_.push_back(byte);
    if (byte == 0xFF) out_.push_back(0);
  }
}

void RowEncoder::writeCode(bool first, std::uint8_t symbol) {
  const TableCodes& codes = CodesFor(table_);
  const Code code = (first ? codes.first : codes.rest)[symbol];
  write(code.bits, code.length);
}

void RowEncoder::flushBlock() {
  // The first difference is stored against the previous block's first.
  const std::int32_t dc = block_[0] - carry_;
  carry_ = block_[0];
  const int dcSize = SizeOf(dc);
  writeCode(true, static_cast<std::uint8_t>(dcSize));
  write(BitsOf(dc, dcSize), dcSize);
  int last = 63;
  while (last > 0 && block_[static_cast<std::size_t>(last)] == 0) --last;
  int run = 0;
  for (int i = 1; i <= last; ++i) {
    const std::int32_t v = block_[static_cast<std::size_t>(i)];
    if (v == 0) {
      ++run;
      continue;
    }
    for (; run >= 16; run -= 16) writeCode(false, 0xF0);
    const int size = SizeOf(v);
    writeCode(false, static_cast<std::uint8_t>(run << 4 | size));
    write(BitsOf(v, size), size);
    run = 0;
  }
  if (last < 63) writeCode(false, 0x00);  // the rest of the block is zero
  block_.fill(0);
  used_ = 0;
}

std::vector<std::uint8_t> RowEncoder::finish() {
  if (used_ > 0) flushBlock();
  if (pendingCount_ > 0) write(0, 8 - pendingCount_);
  std::vector<std::uint8_t> out = std::move(out_);
  out_.clear();
  return out;
}

std::optional<FlatRows> EncodeFlatRows(ciff::ByteSource& source, const RawLayout& layout,
                                       std::uint32_t rowsKept) {
  if (layout.table < 0 || layout.table >= TableCount || rowsKept > layout.height) {
    return std::nullopt;
  }
  RowDecoder decoder(source, layout);
  const std::uint32_t width = layout.width;
  const int shift = layout.lowBits ? 2 : 0;
  // The masked columns are a few dozen at most; an eighth of the width bounds the search.
  const std::uint32_t probe = std::max<std::uint32_t>(2, std::min<std::uint32_t>(width, width / 8));
  std::vector<std::uint64_t> columnSums(probe, 0);
  std::vector<std::uint16_t> row(width), last(width);
  for (std::uint32_t r = 0; r < rowsKept; ++r) {
    if (!decoder.next(row)) return std::nullopt;
    for (std::uint32_t x = 0; x < probe && x < width; ++x) columnSums[x] += row[x];
    std::swap(row, last);
  }
  FlatRows flat;
  if (rowsKept > 0) {
    // The border: the leading columns as dark as the first two.
    const std::uint64_t reference = (columnSums[0] + columnSums[std::min<std::uint32_t>(1, width - 1)]) / 2;
    const std::uint64_t tolerance = std::uint64_t{BorderTolerance << shift} * rowsKept;
    std::uint32_t n = 1;
    while (n < probe && n < width && columnSums[n] <= reference + tolerance) ++n;
    std::uint64_t sum = 0;
    for (std::uint32_t x = 0; x < n; ++x) sum += columnSums[x];
    const std::uint64_t count = std::uint64_t{n} * rowsKept;
    const std::uint64_t mean = (sum + count / 2) / count;  // rounded
    flat.value = static_cast<std::uint16_t>(std::min<std::uint64_t>(
        (mean + (shift != 0 ? 2 : 0)) >> shift, MaxValue));
    flat.borderColumns = n;
  }

  const RowDecoder::BlockPoint point = decoder.blockPoint();
  // A block that reaches back past the last kept row (sensors under 64 wide) is not recoded.
  if (static_cast<std::uint32_t>(point.used) > width) return std::nullopt;
  std::uint8_t partial = 0;
  if (point.bit > 0) partial = source.read(point.offset, 1).byteAt(0);
  RowEncoder encoder(layout.table, point.carry, partial, point.bit);
  // The values of the last kept row that its block shares with the rows recoded.
  if (point.used > 0) {
    const std::uint32_t from = width - static_cast<std::uint32_t>(point.used);
    for (std::uint32_t x = from; x < width; ++x) {
      encoder.put(static_cast<std::uint16_t>(last[x] >> shift), x,
                  static_cast<std::uint16_t>(x >= 2 ? last[x - 2] >> shift : 0));
    }
  }
  for (std::uint32_t r = rowsKept; r < layout.height; ++r) {
    for (std::uint32_t x = 0; x < width; ++x) encoder.put(flat.value, x, flat.value);
  }
  flat.keep = point.offset - layout.rawStart;
  flat.bytes = encoder.finish();
  flat.bytes.resize(flat.bytes.size() + Padding, 0);
  return flat;
}

}  // namespace norvale::raw
