#include <algorithm>
#include <array>
#include <cstring>
#include <utility>
#include <vector>

#include "Huffman.h"
#include "raw/Raw.h"

namespace norvale::raw {

namespace {

// Stream bytes fetched at a time; with the low bits of one row, all the decoder keeps of the file.
constexpr std::size_t ChunkSize = 64 * 1024;

// Reads the stream's bits, most significant first, dropping the 0x00 after each 0xFF. Past the end
// of the record it supplies zero bits and counts them, so that a code read there shows as the data
// having ended.
class BitReader {
 public:
  BitReader(ciff::ByteSource& source, std::uint64_t start, std::uint64_t end)
      : source_(source), next_(start), end_(end) {}

  // The next 16 bits, without consuming them.
  std::uint32_t peek16() {
    if (count_ < 16) refill();
    return static_cast<std::uint32_t>(bits_ >> (count_ - 16)) & 0xFFFF;
  }
  void skip(int n) {
    count_ -= n;
    if (count_ < padding_) ended_ = true;
  }
  std::uint32_t take(int n) {
    if (n == 0) return 0;
    if (count_ < n) refill();
    count_ -= n;
    if (count_ < padding_) ended_ = true;
    return static_cast<std::uint32_t>(bits_ >> count_) & ((1u << n) - 1);
  }
  bool ended() const { return ended_; }
  // The first bit not yet taken: the byte of the record that holds it and the bits of it used.
  std::pair<std::uint64_t, int> position() const {
    const std::uint64_t taken = pushed_ * 8 - static_cast<std::uint64_t>(count_);
    if (taken / 8 == pushed_) return {next_ - chunk_.size() + at_, 0};
    return {offsets_[(taken / 8) % offsets_.size()], static_cast<int>(taken % 8)};
  }
  // Whether the window last peeked reaches past the end.
  bool windowPadded() const { return count_ - 16 < padding_; }
  bool marker() const { return marker_; }

 private:
  void refill() {
    while (count_ <= 56) {
      int byte = 0;
      const std::uint64_t at = next_ - chunk_.size() + at_;
      if (!stopped_ && fetch(byte)) {
        int after = 0;
        // 0xFF and anything but 0x00 is a marker: what follows is not this picture's. A last 0xFF
        // with nothing after it is data.
        if (byte == 0xFF && fetch(after) && after != 0) {
          marker_ = true;
          stopped_ = true;
          byte = 0;
        }
      } else {
        stopped_ = true;
      }
      if (stopped_) padding_ += 8;
      offsets_[pushed_++ % offsets_.size()] = stopped_ ? end_ : at;
      bits_ = bits_ << 8 | static_cast<std::uint64_t>(byte);
      count_ += 8;
    }
  }
  bool fetch(int& byte) {
    if (at_ == chunk_.size()) {
      if (next_ >= end_) return false;
      const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(ChunkSize, end_ - next_));
      const ByteView view = source_.read(next_, length);
      chunk_.assign(view.data(), view.data() + view.size());
      next_ += length;
      at_ = 0;
    }
    byte = chunk_[at_++];
    return true;
  }

  ciff::ByteSource& source_;
  std::uint64_t next_;
  std::uint64_t end_;
  std::vector<std::uint8_t> chunk_;
  std::size_t at_ = 0;
  std::uint64_t bits_ = 0;
  int count_ = 0;
  int padding_ = 0;  // how many of the low bits in bits_ are zeros past the end
  bool stopped_ = false;
  bool ended_ = false;
  bool marker_ = false;
  // Where the bytes last put into bits_ came from; bits_ holds at most nine of them.
  std::array<std::uint64_t, 16> offsets_{};
  std::uint64_t pushed_ = 0;
};

std::int32_t Extend(std::uint32_t bits, int size) {
  // JPEG's sign rule: a value whose top bit is clear is negative.
  if (size == 0) return 0;
  if (bits < (1u << (size - 1))) return static_cast<std::int32_t>(bits) - (1 << size) + 1;
  return static_cast<std::int32_t>(bits);
}

}  // namespace

std::string_view FaultName(RowFault fault) {
  switch (fault) {
    case RowFault::None: return "none";
    case RowFault::BadTable: return "no decoder table";
    case RowFault::BadCode: return "code not in table";
    case RowFault::StrayMarker: return "stray marker in the data";
    case RowFault::BlockOverrun: return "block overrun";
    case RowFault::OutOfRange: return "value outside range";
    case RowFault::DataEnded: return "data ended";
    case RowFault::Discontinuity: return "row breaks from its neighbours";
    case RowFault::Filler: return "a flat row put in for lost data";
  }
  return "unknown";
}

struct RowDecoder::State {
  State(ciff::ByteSource& source, const RawLayout& layout)
      : source(source),
        layout(layout),
        bits(source, layout.streamStart(), layout.rawStart + layout.rawLength),
        first(detail::Tables[layout.table >= 0 && layout.table < TableCount ? layout.table : 0]
                  .first),
        rest(detail::Tables[layout.table >= 0 && layout.table < TableCount ? layout.table : 0]
                 .rest) {}

  RowFault decodeBlock() {
    blockStart = bits.position();
    blockCarry = carry;
    block.fill(0);
    detail::Huffman::Hit hit = first.decode(bits.peek16());
    if (hit.length == 0 || hit.symbol > 15) return badCode();
    bits.skip(hit.length);
    block[0] = Extend(bits.take(hit.symbol), hit.symbol);
    for (int i = 1; i < 64; ++i) {
      hit = rest.decode(bits.peek16());
      if (hit.length == 0) return badCode();
      bits.skip(hit.length);
      if (hit.symbol == 0) break;  // the rest of the block is zero
      i += hit.symbol >> 4;
      const int size = hit.symbol & 15;
      if (i > 63) return RowFault::BlockOverrun;
      if (size != 0) block[static_cast<std::size_t>(i)] = Extend(bits.take(size), size);
    }
    if (bits.ended()) return ended();
    block[0] += carry;
    carry = block[0];
    used = 0;
    return RowFault::None;
  }

  RowFault ended() const { return bits.marker() ? RowFault::StrayMarker : RowFault::DataEnded; }
  // Zeros read past the end are no code; the data ended rather than went wrong.
  RowFault badCode() const { return bits.windowPadded() ? ended() : RowFault::BadCode; }

  ciff::ByteSource& source;
  RawLayout layout;
  BitReader bits;
  detail::Huffman first;
  detail::Huffman rest;
  std::array<std::int32_t, 64> block{};
  int used = 64;  // values of the block already given out
  std::int32_t carry = 0;
  std::pair<std::uint64_t, int> blockStart;
  std::int32_t blockCarry = 0;
  std::uint32_t row = 0;
  RowFault fault = RowFault::None;
  std::vector<std::uint8_t> low;
};

RowDecoder::RowDecoder(ciff::ByteSource& source, const RawLayout& layout)
    : state_(std::make_unique<State>(source, layout)) {
  if (layout.table < 0 || layout.table >= TableCount) state_->fault = RowFault::BadTable;
  if (layout.width == 0 || layout.height == 0 || layout.width > MaxSide ||
      layout.height > MaxSide || (layout.lowBits && layout.width % 4 != 0) ||
      layout.streamStart() > layout.rawStart + layout.rawLength) {
    state_->fault = RowFault::DataEnded;
  }
}

RowDecoder::~RowDecoder() = default;

RowFault RowDecoder::fault() const {
  return state_->fault;
}

std::uint32_t RowDecoder::rowsDone() const {
  return state_->row;
}

RowDecoder::BlockPoint RowDecoder::blockPoint() const {
  const State& s = *state_;
  if (s.used == 64) {
    const auto [offset, bit] = s.bits.position();
    return {offset, bit, s.carry, 0};
  }
  return {s.blockStart.first, s.blockStart.second, s.blockCarry, s.used};
}

bool RowDecoder::next(std::span<std::uint16_t> row) {
  State& s = *state_;
  const RawLayout& l = s.layout;
  if (s.fault != RowFault::None || s.row >= l.height || row.size() < l.width) return false;
  if (l.lowBits) {
    const std::uint32_t rowBytes = l.width / 4;
    const ByteView view = s.source.read(l.rawStart + std::uint64_t{s.row} * rowBytes, rowBytes);
    s.low.assign(view.data(), view.data() + view.size());
  }
  // Both colours of a row start again from the middle of the 10-bit range.
  std::int32_t base[2] = {512, 512};
  const std::int32_t top = MaxValue;
  for (std::uint32_t x = 0; x < l.width;) {
    if (s.used == 64) {
      const RowFault fault = s.decodeBlock();
      if (fault != RowFault::None) {
        s.fault = fault;
        return false;
      }
    }
    const std::uint32_t n = std::min<std::uint32_t>(64 - static_cast<std::uint32_t>(s.used),
                                                    l.width - x);
    for (std::uint32_t k = 0; k < n; ++k, ++x) {
      const int j = s.used++;
      std::int32_t& b = base[j & 1];
      b += s.block[static_cast<std::size_t>(j)];
      if (b < 0 || b > top) {
        s.fault = RowFault::OutOfRange;
        return false;
      }
      row[x] = static_cast<std::uint16_t>(b);
    }
  }
  if (l.lowBits) {
    for (std::uint32_t x = 0; x < l.width; ++x) {
      const int bitsLow = s.low[x / 4] >> (2 * (x % 4)) & 3;
      row[x] = static_cast<std::uint16_t>(row[x] << 2 | bitsLow);
    }
  }
  ++s.row;
  return true;
}

}  // namespace norvale::raw
