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

  // The bits not yet taken, copied out so that a block's codes are read from registers rather
  // than from the reader through memory; put back before the reader is asked anything else.
  struct Cursor {
    std::uint64_t bits;
    int count;
    // A code and its value bits take at most 16 + 15 bits: after this, both read without a refill.
    void ensure31(BitReader& reader) {
      if (count >= 31) return;
      reader.count_ = count;
      reader.refill();
      bits = reader.bits_;
      count = reader.count_;
    }
    // The next 16 bits, without consuming them; ensure31 first.
    std::uint32_t peek16() const { return static_cast<std::uint32_t>(bits >> (count - 16)) & 0xFFFF; }
    void skip(int n) { count -= n; }
    // The next n bits (0 to 15); ensure31 first.
    std::uint32_t take(int n) {
      count -= n;
      return static_cast<std::uint32_t>(bits >> count) & ((1u << n) - 1);
    }
  };
  Cursor cursor() const { return {bits_, count_}; }
  void putBack(const Cursor& c) { count_ = c.count; }
  // Whether bits past the end were taken. Once the bytes stop, only zeros come in, so the bits
  // left of the record's own only go down: the test now is the test at every take.
  bool ended() const { return count_ < padding_; }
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
    // Most bytes are plain data inside the chunk: taken without the checks of the general way.
    if (!stopped_) {
      const std::uint8_t* data = chunk_.data();
      const std::size_t size = chunk_.size();
      std::uint64_t at = next_ - size + at_;
      while (count_ <= 56 && at_ < size && data[at_] != 0xFF) {
        offsets_[pushed_++ % offsets_.size()] = at++;
        bits_ = bits_ << 8 | data[at_++];
        count_ += 8;
      }
    }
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
  bool marker_ = false;
  // Where the bytes last put into bits_ came from; bits_ holds at most nine of them.
  std::array<std::uint64_t, 16> offsets_{};
  std::uint64_t pushed_ = 0;
};

std::int32_t Extend(std::uint32_t bits, int size) {
  // JPEG's sign rule: a value whose top bit is clear is negative. Without a branch: the sign is
  // a coin toss that no predictor guesses.
  if (size == 0) return 0;
  const auto top = static_cast<std::int32_t>(bits >> (size - 1));
  return static_cast<std::int32_t>(bits) - ((top - 1) & ((1 << size) - 1));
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
                  .first,
              true),
        rest(detail::Tables[layout.table >= 0 && layout.table < TableCount ? layout.table : 0]
                 .rest) {}

  RowFault decodeBlock() {
    blockStart = bits.position();
    blockCarry = carry;
    block.fill(0);
    BitReader::Cursor c = bits.cursor();
    const RowFault fault = decodeValues(c);
    bits.putBack(c);
    if (fault == RowFault::BadCode) return badCode();
    if (fault != RowFault::None) return fault;
    if (bits.ended()) return ended();
    block[0] += carry;
    carry = block[0];
    used = 0;
    return RowFault::None;
  }

  // The block's 64 differences into `block`; a bad code is told apart once the cursor is put back.
  RowFault decodeValues(BitReader::Cursor& c) {
    c.ensure31(bits);
    std::uint32_t window = c.peek16();
    const detail::Huffman::Quick head = first.quick(window);
    if (head.bits != 0) {
      c.skip(head.bits);
      block[0] = head.value;
    } else {
      const detail::Huffman::Hit hit = first.decode(window);
      if (hit.length == 0 || hit.symbol > 15) return RowFault::BadCode;
      c.skip(hit.length);
      block[0] = Extend(c.take(hit.symbol), hit.symbol);
    }
    for (int i = 1; i < 64; ++i) {
      c.ensure31(bits);
      window = c.peek16();
      const detail::Huffman::Quick q = rest.quick(window);
      if (q.bits != 0) {
        if (q.symbol == 0) {  // the rest of the block is zero
          c.skip(q.bits);
          break;
        }
        i += q.symbol >> 4;
        if (i > 63) {
          c.skip(q.bits - (q.symbol & 15));
          return RowFault::BlockOverrun;
        }
        c.skip(q.bits);
        block[static_cast<std::size_t>(i)] = q.value;
        continue;
      }
      const detail::Huffman::Hit hit = rest.decode(window);
      if (hit.length == 0) return RowFault::BadCode;
      c.skip(hit.length);
      if (hit.symbol == 0) break;
      i += hit.symbol >> 4;
      const int size = hit.symbol & 15;
      if (i > 63) return RowFault::BlockOverrun;
      if (size != 0) block[static_cast<std::size_t>(i)] = Extend(c.take(size), size);
    }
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
  // The value at `used` - 1 of the block left the range.
  const auto outOfRange = [&s](int used) {
    s.used = used;
    s.fault = RowFault::OutOfRange;
    return false;
  };
  const RawLayout& l = s.layout;
  if (s.fault != RowFault::None || s.row >= l.height || row.size() < l.width) return false;
  if (l.lowBits) {
    const std::uint32_t rowBytes = l.width / 4;
    const ByteView view = s.source.read(l.rawStart + std::uint64_t{s.row} * rowBytes, rowBytes);
    s.low.assign(view.data(), view.data() + view.size());
  }
  // Both colours of a row start again from the middle of the 10-bit range. The block's even and
  // odd values add to one each; kept in two locals, not an array, so no sum waits on memory.
  std::int32_t even = 512;
  std::int32_t odd = 512;
  const auto inRange = [](std::int32_t b) { return static_cast<std::uint32_t>(b) <= MaxValue; };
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
    const std::int32_t* block = s.block.data();
    int j = s.used;
    const int end = j + static_cast<int>(n);
    if (j & 1) {
      odd += block[j++];
      if (!inRange(odd)) return outOfRange(j);
      row[x++] = static_cast<std::uint16_t>(odd);
    }
    for (; j + 1 < end; j += 2, x += 2) {
      even += block[j];
      odd += block[j + 1];
      if (!inRange(even)) return outOfRange(j + 1);
      row[x] = static_cast<std::uint16_t>(even);
      if (!inRange(odd)) return outOfRange(j + 2);
      row[x + 1] = static_cast<std::uint16_t>(odd);
    }
    if (j < end) {
      even += block[j++];
      if (!inRange(even)) return outOfRange(j);
      row[x++] = static_cast<std::uint16_t>(even);
    }
    s.used = j;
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
