#pragma once

// The writing side of the CIFF container laid out in Ciff.h: the file's header, and the directory
// that closes a heap whose records lie one after another from its start.

#include <cstdint>
#include <vector>

#include "io/ByteOrder.h"

namespace norvale::ciff {

// The header's fixed part: "II" or "MM", the header length `length`, then "HEAPCCDR".
void AppendHeader(std::vector<std::uint8_t>& out, ByteOrder order, std::uint32_t length);

// A heap's directory, built as its records are laid out: each record starts where the one added
// before it ends, so its offset is the length of those before it.
class DirectoryWriter {
 public:
  explicit DirectoryWriter(ByteOrder order) : order_(order) {}

  // A record of `length` bytes in the heap.
  void addRecord(std::uint16_t tag, std::uint32_t length);
  // An entry that holds its 8-byte value itself, in its size and offset fields.
  void addInEntry(std::uint16_t tag, std::uint32_t size, std::uint32_t offset);

  // The records' bytes so far, which is where the directory starts when it follows them.
  std::uint32_t recordsLength() const { return recordsLength_; }

  // The directory after the records: the entry count, the entries, then the directory's own
  // offset in the heap, in the heap's last 4 bytes.
  void appendTo(std::vector<std::uint8_t>& out) const;

 private:
  ByteOrder order_;
  std::uint16_t count_ = 0;
  std::vector<std::uint8_t> entries_;
  std::uint32_t recordsLength_ = 0;
};

}  // namespace norvale::ciff
