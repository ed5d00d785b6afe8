#pragma once

// The rebuild's inner steps, apart so that each reads on its own.

#include <cstdint>
#include <optional>
#include <vector>

#include "ciff/Ciff.h"
#include "rebuild/Rebuild.h"

namespace norvale::rebuild {

// The root heap's records that a rebuild reads or writes besides the previews.
inline constexpr std::uint16_t TagRawData = 0x2005;
inline constexpr std::uint16_t TagProperties = 0x300A;

// Where a record lies in the damaged file.
struct Span {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// What survived of a file cut short, found from its bytes alone: the records follow one another in
// the camera's order (raw data, preview, thumbnail, properties heap), so each starts where the one
// before it ends.
struct Survivors {
  std::uint64_t rawEnd = 0;  // where the raw data record stops (exclusive), in the file
  bool rawWhole = false;     // a record follows it, so nothing of it is missing
  std::optional<Span> preview;
  std::optional<Span> thumbnail;
  std::optional<Span> properties;
};

// The first `limit` bytes of `source` hold a CIFF header from `headerLength` on; `sensor` (from the
// reference) tells how long a low-bit block before the compressed stream would be.
Survivors FindSurvivors(ciff::ByteSource& source, std::uint64_t limit, std::uint64_t headerLength,
                        ByteOrder order, const std::optional<SensorSize>& sensor);

// The end of the JPEG that starts at `start` (after its end-of-image marker); nullopt when it does
// not start there or is not whole.
std::optional<std::uint64_t> JpegEnd(ByteView bytes, std::uint64_t start);

// The heap [start, start + length) of `source` as a tree of its own; sound when the heap is whole.
ciff::Tree ReadHeapAlone(ciff::ByteSource& source, std::uint64_t start, std::uint64_t length,
                         ByteOrder order);

// The camera and date named in the heap [start, start + length), read as ReadHeapAlone reads it.
ciff::Facts ReadHeapFacts(ciff::ByteSource& source, std::uint64_t start, std::uint64_t length,
                          ByteOrder order);

// Where the value of record `tag` (anywhere in the heap's tree) starts, from `start`: nullopt when
// the heap holds no such record of at least `size` bytes. Read as ReadHeapAlone reads the heap.
std::optional<std::uint64_t> ValueOffset(ciff::ByteSource& source, std::uint64_t start,
                                         std::uint64_t length, ByteOrder order, std::uint16_t tag,
                                         std::uint64_t size);

// A copy of the heap [start, start + length), laid out afresh, without the records that belong to
// one shot only (date, file number, owner, serial, exposure). The heap must have read as sound.
// Nullopt when the copy would pass `limit` bytes: records may share one value, and a copy
// multiplies it.
std::optional<std::vector<std::uint8_t>> CopyWithoutShot(ciff::ByteSource& source,
                                                         std::uint64_t start, std::uint64_t length,
                                                         ByteOrder order, std::uint64_t limit);

// True for a record of the properties that belongs to a single shot, by its tag number and the
// number of the heap it sits in.
bool BelongsToShot(std::uint16_t id, std::uint16_t parentId);

}  // namespace norvale::rebuild
