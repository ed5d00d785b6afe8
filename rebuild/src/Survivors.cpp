#include <algorithm>
#include <cstring>

#include "RebuildParts.h"

namespace norvale::rebuild {
namespace {

// The raw data record opens with 514 bytes before the compressed stream (the decoders read the
// stream from byte 540 of the file); cameras that keep two low bits a pixel store them, 4 pixels
// a byte, between the two.
constexpr std::uint64_t StreamOffset = 514;
// As the decoders tell the low-bit block apart: within its first 16 KiB, an 0xFF followed by
// anything but the 0x00 of byte stuffing.
constexpr std::uint64_t LowBitsProbe = 16 * 1024;
constexpr std::size_t ScanChunk = 1 << 20;
// The records after the raw data (previews and properties) are read into memory; no CRW camera's
// come near this.
constexpr std::uint64_t MaxTail = 64ull << 20;
constexpr std::uint64_t EntrySize = 10;
// A camera's properties heap is a few kilobytes; the search for its end looks no further.
constexpr std::uint64_t MaxProperties = 4ull << 20;
// The directory entries the search for the heap's end may read over all its candidates: crafted
// bytes can make every length a candidate, each naming tens of thousands of entries, while a real
// heap is found at its first candidate with a few hundred.
constexpr std::uint64_t HeapSearchBudget = 1ull << 20;

bool HasLowBits(ciff::ByteSource& source, std::uint64_t start, std::uint64_t limit) {
  if (start >= limit) return false;
  const auto length = static_cast<std::size_t>(std::min(limit - start, LowBitsProbe));
  const ByteView bytes = source.read(start, length);
  for (std::uint64_t at = 1; at < bytes.size(); ++at) {
    if (bytes.byteAt(at - 1) != 0xFF) continue;
    const std::uint8_t next = bytes.byteAt(at);
    // The stream's own end-of-image marker, or the preview right after a short stream.
    if (next == 0x00 || next == 0xD9 || next == 0xD8) continue;
    return true;
  }
  return false;
}

struct StreamEnd {
  std::optional<std::uint64_t> jpeg;  // where the preview starts
  bool closed = false;                // the stream's own end-of-image marker was seen
};

// The first "FF D8 FF" (a JPEG's start-of-image marker and the marker after it) at or after
// `from`. The compressed raw stream is byte-stuffed as JPEG's entropy data is: every 0xFF in it is
// followed by 0x00, and only its closing end-of-image marker (FF D9) breaks that rule, so the
// preview's start-of-image marker cannot occur inside it.
StreamEnd FindJpegStart(ciff::ByteSource& source, std::uint64_t from, std::uint64_t limit) {
  StreamEnd found;
  for (std::uint64_t at = from; at < limit && limit - at >= 2; at += ScanChunk) {
    // Two bytes more than a chunk, so a marker across the boundary is seen whole.
    const auto length =
        static_cast<std::size_t>(std::min<std::uint64_t>(limit - at, ScanChunk + 2));
    const ByteView bytes = source.read(at, length);
    const std::uint8_t* const data = bytes.data();
    for (std::size_t i = 0; length - i > 1;) {
      const void* ff = std::memchr(data + i, 0xFF, length - i - 1);
      if (ff == nullptr) break;
      i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(ff) - data);
      if (bytes.byteAt(i + 1) == 0xD9) found.closed = true;
      const bool soi = bytes.byteAt(i + 1) == 0xD8;
      if (soi && length - i > 2 && bytes.byteAt(i + 2) == 0xFF) {
        found.jpeg = at + i;
        return found;
      }
      ++i;
    }
  }
  return found;
}

// The length of the heap at the start of `bytes`: the smallest one whose last four bytes locate a
// directory that ends just before them and whose records all check out. Nullopt when none does.
std::optional<std::uint64_t> WholeHeapLength(ByteView bytes, ByteOrder order) {
  const auto load16 = [&](std::uint64_t at) {
    return order == ByteOrder::Big ? bytes.loadBE16(at) : bytes.loadLE16(at);
  };
  const auto load32 = [&](std::uint64_t at) {
    return order == ByteOrder::Big ? bytes.loadBE32(at) : bytes.loadLE32(at);
  };
  ciff::MemorySource source(bytes);
  std::uint64_t budget = HeapSearchBudget;
  // The smallest heap: an empty directory (its count) and its offset.
  for (std::uint64_t length = 6; length <= bytes.size(); ++length) {
    const std::uint64_t directory = load32(length - 4);
    if (directory > length - 6) continue;
    const std::uint64_t count = load16(directory);
    const std::uint64_t directoryEnd = directory + 2 + EntrySize * count;
    if (directoryEnd != length - 4) continue;
    // At least the top directory is read; the entries below it are charged as they were read.
    if (count > budget) return std::nullopt;
    const ciff::Tree tree = ReadHeapAlone(source, 0, length, order);
    if (tree.sound()) return length;
    budget -= std::min<std::uint64_t>(budget, std::max<std::uint64_t>(count, tree.entries.size()));
    if (budget == 0) return std::nullopt;
  }
  return std::nullopt;
}

// A JPEG record's end: the cameras pad records to an even length with a zero byte, which belongs
// to the record.
std::optional<std::uint64_t> RecordEnd(ByteView bytes, std::uint64_t start) {
  auto end = JpegEnd(bytes, start);
  if (!end) return end;
  if ((*end - start) % 2 == 0) return end;
  if (!bytes.contains(*end, 1)) return end;
  if (bytes.byteAt(*end) == 0) ++*end;
  return end;
}

}  // namespace

std::optional<std::uint64_t> JpegEnd(ByteView bytes, std::uint64_t start) {
  if (!bytes.contains(start, 2)) return std::nullopt;
  if (bytes.byteAt(start) != 0xFF || bytes.byteAt(start + 1) != 0xD8) return std::nullopt;
  std::uint64_t at = start + 2;
  for (;;) {
    if (!bytes.contains(at, 2)) return std::nullopt;
    if (bytes.byteAt(at) != 0xFF) return std::nullopt;
    const std::uint8_t marker = bytes.byteAt(at + 1);
    if (marker == 0xFF) {  // a fill byte before the marker
      ++at;
      continue;
    }
    if (marker == 0xD9) return at + 2;
    // Markers without a length: restarts and TEM.
    if ((marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
      at += 2;
      continue;
    }
    if (!bytes.contains(at + 2, 2)) return std::nullopt;
    const std::uint64_t length = bytes.loadBE16(at + 2);
    if (length < 2) return std::nullopt;
    if (!bytes.contains(at + 2, length)) return std::nullopt;
    at += 2 + length;
    if (marker != 0xDA) continue;
    // Entropy-coded data after a start of scan: an 0xFF in it is followed by 0x00 or a restart
    // marker; any other 0xFF begins the next marker.
    for (;;) {
      if (!bytes.contains(at, 2)) return std::nullopt;
      const void* ff = std::memchr(bytes.data() + at, 0xFF, bytes.size() - at - 1);
      if (ff == nullptr) return std::nullopt;
      at = static_cast<std::uint64_t>(static_cast<const std::uint8_t*>(ff) - bytes.data());
      const std::uint8_t next = bytes.byteAt(at + 1);
      if (next != 0x00 && (next < 0xD0 || next > 0xD7)) break;
      at += 2;
    }
  }
}

Survivors FindSurvivors(ciff::ByteSource& source, std::uint64_t limit, std::uint64_t headerLength,
                        ByteOrder order, const std::optional<SensorSize>& sensor) {
  Survivors found;
  found.rawEnd = limit;
  std::uint64_t stream = headerLength + StreamOffset;
  if (sensor && HasLowBits(source, stream, limit)) stream += sensor->width * sensor->height / 4;
  const StreamEnd streamEnd = FindJpegStart(source, stream, limit);
  found.rawWhole = streamEnd.closed || streamEnd.jpeg.has_value();
  if (!streamEnd.jpeg) return found;
  const std::uint64_t* const jpeg = &*streamEnd.jpeg;
  found.rawEnd = *jpeg;

  const auto tailLength = static_cast<std::size_t>(std::min(limit - *jpeg, MaxTail));
  // Copied, as the heap check below reads through a source of its own.
  const ByteView view = source.read(*jpeg, tailLength);
  const std::vector<std::uint8_t> tail(view.data(), view.data() + view.size());
  const ByteView bytes(tail.data(), tail.size());
  std::uint64_t at = 0;
  const auto end = RecordEnd(bytes, at);
  if (!end) return found;
  found.preview = Span{*jpeg + at, *end - at};
  at = *end;
  if (const auto thumbnailEnd = RecordEnd(bytes, at)) {
    found.thumbnail = Span{*jpeg + at, *thumbnailEnd - at};
    at = *thumbnailEnd;
  }
  const std::uint64_t rest = std::min(bytes.size() - at, MaxProperties);
  if (const auto length = WholeHeapLength(bytes.sub(at, rest), order))
    found.properties = Span{*jpeg + at, *length};
  return found;
}

}  // namespace norvale::rebuild
