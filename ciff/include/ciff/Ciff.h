#pragma once

// A reader of the CIFF container that Canon CRW files use: a header, then a root heap that runs to
// the end of the file. A heap holds records and ends with the offset of its directory; a directory
// is a 16-bit entry count and 10-byte entries (tag, size, offset); an entry whose data type is a
// heap points to a sub-heap built the same way. Offsets count from the start of their own heap.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "io/ByteOrder.h"
#include "io/ByteView.h"

namespace norvale::ciff {

// Supplies the bytes of a file on demand, so that only the header, the heap tails, the
// directories and the few values asked for are ever read.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  virtual std::uint64_t size() const = 0;
  // Bytes [offset, offset + length), which the caller keeps within size(). The view stays valid
  // until the next call.
  virtual ByteView read(std::uint64_t offset, std::size_t length) = 0;
};

// Bytes already in memory.
class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(ByteView bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  ByteView read(std::uint64_t offset, std::size_t length) override {
    return bytes_.sub(offset, length);
  }

 private:
  ByteView bytes_;
};

// Bytes StartsWithCiffHeader needs to see.
inline constexpr std::size_t CiffHeaderProbeSize = 14;
// True when the first bytes are a CIFF header's fixed part: "II" or "MM", the header length, then
// "HEAPCCDR" at byte 6. Byte order and signature alone; the reader checks the rest.
bool StartsWithCiffHeader(ByteView firstBytes);

// Heaps nested deeper than this are refused; real files nest three levels at most.
inline constexpr int MaxNesting = 16;
// More entries than this in one file are refused, which bounds the work on any input.
inline constexpr std::size_t MaxEntries = 65'536;

inline constexpr std::uint16_t TagMakeModel = 0x080A;
inline constexpr std::uint16_t TagTimeStamp = 0x180E;
inline constexpr std::uint16_t TagJpgFromRaw = 0x2007;
inline constexpr std::uint16_t TagThumbnail = 0x2008;

struct Entry {
  // The whole 16-bit tag word: storage kind (0xC000), data type (0x3800) and number.
  std::uint16_t tag = 0;
  std::uint32_t size = 0;
  std::uint32_t offset = 0;
  // Where the value sits in the file and how long it is: in the heap at heap start + offset, or
  // in the record itself (the 8 bytes of its size and offset fields).
  std::uint64_t dataStart = 0;
  std::uint64_t dataLength = 0;
  // Where the entry itself sits, and how deep its heap is (0 for the root heap).
  std::uint64_t position = 0;
  int depth = 0;

  // The tag without its storage bits, as the tag tables number it.
  std::uint16_t id() const { return tag & 0x3FFF; }
  std::uint16_t dataType() const { return (tag >> 8) & 0x38; }
  bool inRecord() const { return (tag & 0x4000) != 0; }
  bool isHeap() const { return !inRecord() && (dataType() == 0x28 || dataType() == 0x30); }
};

struct Tree {
  ByteOrder order = ByteOrder::None;
  std::uint32_t headerLength = 0;
  // Every entry of every heap read before the first problem, in file order, depth first.
  std::vector<Entry> entries;
  // The first problem found, one line for a user; empty when the structure is sound.
  std::string problem;

  bool sound() const { return problem.empty(); }
  const Entry* find(std::uint16_t id) const;
};

// Reads the CIFF structure of the first `end` bytes of the source, as if the file were cut there.
// Malformed data gives a problem line, never an exception; only the source's own failures raise.
Tree ReadTree(ByteSource& source, std::uint64_t end);
inline Tree ReadTree(ByteSource& source) {
  return ReadTree(source, source.size());
}

// An embedded JPEG, located but not read.
struct JpegLocation {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

// What a user recognises a picture by.
struct Facts {
  std::string make;
  std::string model;
  // Seconds since 1970 as the camera's clock showed them; the camera stores local time.
  std::optional<std::uint32_t> timestamp;
  std::optional<JpegLocation> preview;
  std::optional<JpegLocation> thumbnail;
};

// Reads the facts named by the tree's entries; any that are missing or malformed stay empty.
Facts ReadFacts(ByteSource& source, const Tree& tree);

// "2018-01-01 13:03:32".
std::string FormatTimestamp(std::uint32_t seconds);
// The model, led by the make unless the model already names it: "Canon EOS D30".
std::string CameraName(const Facts& facts);

}  // namespace norvale::ciff
