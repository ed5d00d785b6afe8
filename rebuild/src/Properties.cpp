#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "RebuildParts.h"
#include "ciff/CiffWriter.h"

namespace norvale::rebuild {
namespace {

constexpr std::uint64_t EntrySize = 10;
// "II" or "MM", a header length of 14 and the signature: the least that makes a heap a file.
constexpr std::uint64_t BareHeader = 14;

// One heap of another source, seen as the root heap of a file of its own behind a bare header.
class HeapAloneSource final : public ciff::ByteSource {
 public:
  HeapAloneSource(ciff::ByteSource& source, std::uint64_t start, std::uint64_t length,
                  ByteOrder order)
      : source_(source), start_(start), length_(length) {
    ciff::AppendHeader(header_, order, BareHeader);
  }
  std::uint64_t size() const override { return BareHeader + length_; }
  ByteView read(std::uint64_t offset, std::size_t length) override {
    if (offset >= BareHeader) return source_.read(start_ + offset - BareHeader, length);
    // Across the header: copied together.
    buffer_.assign(header_.begin() + static_cast<std::ptrdiff_t>(offset), header_.end());
    if (length > buffer_.size()) {
      const ByteView rest = source_.read(start_, length - buffer_.size());
      buffer_.insert(buffer_.end(), rest.data(), rest.data() + rest.size());
    }
    return ByteView(buffer_.data(), length);
  }

 private:
  ciff::ByteSource& source_;
  std::uint64_t start_;
  std::uint64_t length_;
  std::vector<std::uint8_t> header_;
  std::vector<std::uint8_t> buffer_;
};

// The heap was read as sound before it is copied; a fault found here is this code's own.
void Require(bool holds) {
  if (!holds) throw std::logic_error("a heap read as sound is malformed");
}

// Raised when a copy would pass its budget.
struct OverBudget {};

// `budget` is what the copy may still add; every value and directory entry is charged before it is
// read, so a heap whose records all point at one large value stops at the budget, not at its
// multiple.
std::vector<std::uint8_t> CopyHeap(ciff::ByteSource& source, std::uint64_t start,
                                   std::uint64_t length, ByteOrder order, std::uint16_t heapId,
                                   int depth, std::uint64_t& budget) {
  const auto charge = [&budget](std::uint64_t bytes) {
    if (bytes > budget) throw OverBudget{};
    budget -= bytes;
  };
  Require(depth <= ciff::MaxNesting);
  Require(length >= 6);
  const std::uint64_t directory = Load32(source.read(start + length - 4, 4), 0, order);
  Require(directory <= length - 6);
  const std::uint64_t count = Load16(source.read(start + directory, 2), 0, order);
  Require(EntrySize * count <= length - 6 - directory);
  // Copied out: reading the records reuses the source's buffer.
  const ByteView view =
      source.read(start + directory + 2, static_cast<std::size_t>(EntrySize * count));
  const std::vector<std::uint8_t> entries(view.data(), view.data() + view.size());
  const ByteView table(entries.data(), entries.size());

  std::vector<std::uint8_t> out;
  ciff::DirectoryWriter directoryOut(order);
  for (std::uint64_t i = 0; i < count; ++i) {
    const std::uint64_t at = EntrySize * i;
    const std::uint16_t tag = Load16(table, at, order);
    const auto id = static_cast<std::uint16_t>(tag & 0x3FFF);
    if (BelongsToShot(id, heapId)) continue;
    charge(EntrySize);
    const std::uint32_t size = Load32(table, at + 2, order);
    const std::uint32_t offset = Load32(table, at + 6, order);
    if ((tag & 0x4000) != 0) {  // the value sits in the entry itself
      directoryOut.addInEntry(tag, size, offset);
      continue;
    }
    Require(offset <= length);
    Require(size <= length - offset);
    const std::uint16_t type = (tag >> 8) & 0x38;
    std::vector<std::uint8_t> data;
    if (type == 0x28 || type == 0x30) {
      data = CopyHeap(source, start + offset, size, order, id, depth + 1, budget);
    } else {
      charge(size);
      const ByteView value = source.read(start + offset, static_cast<std::size_t>(size));
      data.assign(value.data(), value.data() + value.size());
    }
    directoryOut.addRecord(tag, static_cast<std::uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
  }
  charge(6);
  directoryOut.appendTo(out);
  return out;
}

}  // namespace

bool BelongsToShot(std::uint16_t id, std::uint16_t parentId) {
  switch (id) {
    case 0x0805:  // the user's comment; in the image description heap, the file kind instead
      return parentId != 0x2804;
    case 0x0810:  // owner name
    case 0x0816:  // original file name
    case 0x0817:  // thumbnail file name
    case 0x1804:  // record number
    case 0x180B:  // serial number (body number on some models)
    case 0x180E:  // capture date and time
    case 0x1817:  // file number
    case 0x183B:  // serial number format
    case 0x0001:  // free bytes: left-overs of earlier writes
    case 0x3003:  // measured exposure
    case 0x1814:  // measured EV
    case 0x1818:  // exposure: shutter, aperture, compensation
    case 0x1813:  // flash
    case 0x1028:  // flash
    case 0x1029:  // focal length
    case 0x102A:  // shot settings: ISO, aperture, shutter, white balance chosen
    case 0x102D:  // camera settings: focus, drive, flash mode
    case 0x1030:  // the white sample, pixels of this shot
    case 0x1038:  // focus points
    case 0x1806:  // self-timer
    case 0x1807:  // focus distance
      return true;
    default:
      return false;
  }
}

ciff::Tree ReadHeapAlone(ciff::ByteSource& source, std::uint64_t start, std::uint64_t length,
                         ByteOrder order) {
  HeapAloneSource alone(source, start, length, order);
  return ciff::ReadTree(alone);
}

ciff::Facts ReadHeapFacts(ciff::ByteSource& source, std::uint64_t start, std::uint64_t length,
                          ByteOrder order) {
  HeapAloneSource alone(source, start, length, order);
  return ciff::ReadFacts(alone, ciff::ReadTree(alone));
}

std::optional<std::uint64_t> ValueOffset(ciff::ByteSource& source, std::uint64_t start,
                                         std::uint64_t length, ByteOrder order, std::uint16_t tag,
                                         std::uint64_t size) {
  const ciff::Tree tree = ReadHeapAlone(source, start, length, order);
  const ciff::Entry* e = tree.find(tag);
  if (e == nullptr || e->dataLength < size || e->dataStart < BareHeader ||
      e->dataStart - BareHeader > length - size) {
    return std::nullopt;
  }
  return e->dataStart - BareHeader;
}

std::optional<std::vector<std::uint8_t>> CopyWithoutShot(ciff::ByteSource& source,
                                                         std::uint64_t start, std::uint64_t length,
                                                         ByteOrder order, std::uint64_t limit) {
  try {
    return CopyHeap(source, start, length, order, TagProperties, 1, limit);
  } catch (const OverBudget&) {
    return std::nullopt;
  }
}

}  // namespace norvale::rebuild
