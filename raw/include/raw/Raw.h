#pragma once

// The compressed raw picture of Canon CRW files (record 0x2005), decoded row by row.
//
// The record holds, in order: for some cameras a block of the two low bits of every pixel (four
// pixels a byte, a row after another), 514 bytes of header, then a Huffman-coded stream. The stream
// codes blocks of 64 differences, a first one against the previous block's and the rest against the
// pixel two to the left, JPEG style: one code table for the first difference of a block and one for
// the run and size of the others, chosen among three by the camera (property 0x1835). Every row
// starts again from 512, and a pixel has 10 bits before its low bits. Byte 0xFF in the stream is
// always followed by a 0x00 that carries no data.

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "ciff/Ciff.h"
#include "io/ByteOrder.h"

namespace norvale::raw {

inline constexpr std::uint16_t TagRawData = 0x2005;
inline constexpr std::uint16_t TagSensorInfo = 0x1031;
inline constexpr std::uint16_t TagDecoderTable = 0x1835;

inline constexpr int TableCount = 3;
// Bytes between the low bits (or the record's start) and the compressed stream.
inline constexpr std::uint32_t StreamHeaderSize = 514;
// Sensors larger than this are refused, which bounds the work on any input; real ones are < 4096.
inline constexpr std::uint32_t MaxSide = 16'384;
// Decoded values have 10 bits; 12 with the low bits.
inline constexpr std::uint16_t MaxValue = 1023;

struct RawLayout {
  std::uint32_t width = 0;  // sensor pixels, from property 0x1031
  std::uint32_t height = 0;
  int table = -1;           // 0..2; -1 when the property is missing or out of range
  bool lowBits = false;     // a block of low bits comes before the stream
  std::uint64_t rawStart = 0;   // the raw data record in the file
  std::uint64_t rawLength = 0;
  ByteOrder order = ByteOrder::None;  // of the properties; the stream is bytes

  std::uint64_t lowBitsLength() const {
    return lowBits ? std::uint64_t{width} * height / 4 : 0;
  }
  std::uint64_t streamStart() const { return rawStart + lowBitsLength() + StreamHeaderSize; }
  // Pixel values have 12 bits with the low bits, else 10.
  std::uint16_t maxPixel() const { return lowBits ? 4095 : MaxValue; }
};

// The layout of a raw record at [rawStart, rawStart + rawLength) of a sensor of width x height,
// with the low bits found as below; nothing when the sizes are out of range or the stream has no
// room.
std::optional<RawLayout> RawLayoutAt(ciff::ByteSource& source, std::uint64_t rawStart,
                                     std::uint64_t rawLength, std::uint32_t width,
                                     std::uint32_t height, int table);

// The layout named by the file's properties, or nothing when the raw data, the sensor size or room
// for the stream is missing. The low bits are there when the stream's place without them breaks the
// stream's byte rule (0xFF then 0x00) and the place after them keeps it.
std::optional<RawLayout> FindRawLayout(ciff::ByteSource& source, const ciff::Tree& tree);
// The same with the table given, whatever the file says (0..2).
std::optional<RawLayout> FindRawLayout(ciff::ByteSource& source, const ciff::Tree& tree,
                                       int table);

enum class RowFault : std::uint8_t {
  None = 0,
  BadTable,       // the layout names no table
  BadCode,        // bits that no code of the table starts
  StrayMarker,    // 0xFF followed by anything but 0x00
  BlockOverrun,   // runs that go past a block's 64 values
  OutOfRange,     // a value below 0 or above 1023
  DataEnded,      // the stream ends before the picture does
  Discontinuity,  // the row breaks from its neighbours (CountIntactRows only)
  Filler,         // one value across the whole row: put in for lost data (CountIntactRows only)
};
// A few words for a user: "code not in table".
std::string_view FaultName(RowFault fault);

// Decodes the picture a row at a time, reading the stream in chunks: it holds a few rows' worth of
// bytes, never the frame. Reads nothing outside the raw data record, whatever the bytes say.
class RowDecoder {
 public:
  RowDecoder(ciff::ByteSource& source, const RawLayout& layout);
  ~RowDecoder();
  RowDecoder(const RowDecoder&) = delete;
  RowDecoder& operator=(const RowDecoder&) = delete;

  // Fills row (at least width values) with the next row; false at the end of the picture or at a
  // fault, which fault() then names. The row's values are unspecified after a fault.
  bool next(std::span<std::uint16_t> row);
  RowFault fault() const;
  // Rows returned so far.
  std::uint32_t rowsDone() const;

  // Where the block that holds the next value starts: the record's byte holding its first bit, the
  // bits of that byte before it, the carry its first difference is added to, and how many of its
  // values were already given out. A copy that recodes the rest starts there.
  struct BlockPoint {
    std::uint64_t offset = 0;
    int bit = 0;
    std::int32_t carry = 0;
    int used = 0;
  };
  BlockPoint blockPoint() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

struct RowsResult {
  std::uint32_t rowsIntact = 0;
  std::uint32_t rowsTotal = 0;
  // The first row that failed (== rowsIntact), or nothing when all did well.
  std::optional<std::uint32_t> firstBadRow;
  RowFault reason = RowFault::None;
};

// How many rows from the top decode plausibly. A row fails on any fault of the stream (see
// RowFault), or when it breaks from the picture: its mean absolute difference from the row two
// above (the same colours) exceeds 3 times the largest such difference of all earlier rows plus 24,
// after the first 8 rows. Garbage decoded from foreign bytes steps far outside what the shot's own
// rows do; real edges stay within the file's own earlier rows.
RowsResult CountIntactRows(ciff::ByteSource& source, const RawLayout& layout);
// The same, handing every row it decodes to `onRow` (its number and values) before judging it, so
// that a caller who wants the pixels too decodes once. A row handed over may still be lost: only
// the rows above the result's rowsIntact count.
using RowSink = std::function<void(std::uint32_t row, std::span<const std::uint16_t> values)>;
RowsResult CountIntactRows(ciff::ByteSource& source, const RawLayout& layout,
                           const RowSink& onRow);

struct TableChoice {
  std::optional<int> table;  // chosen only with the margin below
  RowsResult rows[TableCount];
};
// Decodes the kept raw data with each of the three tables and picks the one that decodes furthest,
// if it beats the runner-up by at least TableMargin rows (half the rows on pictures under 32 rows).
inline constexpr std::uint32_t TableMargin = 16;
TableChoice ChooseTable(ciff::ByteSource& source, RawLayout layout);

// Codes rows as the camera does: a value at a time, the difference from the pixel two to the left
// (or 512 at a row's start), in blocks of 64 with the first difference against the previous
// block's. The bytes come out stuffed (0xFF then 0x00).
class RowEncoder {
 public:
  // Continues a stream at a block's start: `carry` is the previous block's first difference, and
  // the top `bitCount` bits of `partial` are the stream's bits already in the byte being filled.
  RowEncoder(int table, std::int32_t carry = 0, std::uint8_t partial = 0, int bitCount = 0);
  // The next value, of a row that has `x` values before it and `twoLeft` two to the left of it.
  void put(std::uint16_t value, std::uint32_t x, std::uint16_t twoLeft);
  // The next difference, as the stream codes it.
  void putDifference(std::int32_t difference);
  // Closes the last block (the values it lacks are zeros) and the last byte (zero bits).
  std::vector<std::uint8_t> finish();

 private:
  void flushBlock();
  void write(std::uint32_t bits, int count);
  void writeCode(bool first, std::uint8_t symbol);

  int table_;
  std::int32_t carry_;
  std::array<std::int32_t, 64> block_{};
  int used_ = 0;
  std::uint64_t pending_ = 0;  // bits not yet in whole bytes, at the bottom
  int pendingCount_ = 0;
  std::vector<std::uint8_t> out_;
};

// A raw record whose first `rowsKept` rows decode, continued with every further row at one value:
// the kept bytes up to the block where row `rowsKept` starts, then `bytes`.
struct FlatRows {
  std::uint64_t keep = 0;           // bytes of the record kept as they are
  std::vector<std::uint8_t> bytes;  // the rest: the cut byte's kept bits, the recoded rows, padding
  std::uint16_t value = 0;          // what every later row decodes to (before any low bits)
  std::uint32_t borderColumns = 0;  // the dark columns the value was measured in
};

// Decodes the first `rowsKept` rows of `layout` and recodes from there on, every later row at the
// black level: the mean of the kept rows over the masked columns at the sensor's left, taken as
// the leading columns whose mean stays within BorderTolerance (in 10-bit units) of the first two
// columns'. Nothing when those rows do not decode. The low-bit block, if any, is kept as it is.
inline constexpr std::uint32_t BorderTolerance = 8;
std::optional<FlatRows> EncodeFlatRows(ciff::ByteSource& source, const RawLayout& layout,
                                       std::uint32_t rowsKept);

}  // namespace norvale::raw
