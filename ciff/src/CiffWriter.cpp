/*
 * Writes the header and closing directory around records whose bytes the caller writes itself, in
 * the order it added them.
 */
#include "ciff/CiffWriter.h"

#include "io/ByteView.h"

namespace norvale::ciff {

void AppendHeader(std::vector<std::uint8_t>& out, ByteOrder order, std::uint32_t length) {
  const char* const mark = order == ByteOrder::Big ? "MM" : "II";
  out.insert(out.end(), mark, mark + 2);
  Append32(out, length, order);
  const char* const signature = "HEAPCCDR";
  out.insert(out.end(), signature, signature + 8);
}

void DirectoryWriter::addRecord(std::uint16_t tag, std::uint32_t length) {
  // Uses the length before this record is added: records of 100 and 50 bytes get offsets 0 and
  // 100, and appendTo then closes with 150.
  addInEntry(tag, length, recordsLength_);
  recordsLength_ += length;
}

void DirectoryWriter::addInEntry(std::uint16_t tag, std::uint32_t size, std::uint32_t offset) {
  Append16(entries_, tag, order_);
  Append32(entries_, size, order_);
  Append32(entries_, offset, order_);
  ++count_;
}

void DirectoryWriter::appendTo(std::vector<std::uint8_t>& out) const {
  Append16(out, count_, order_);
  out.insert(out.end(), entries_.begin(), entries_.end());
  Append32(out, recordsLength_, order_);
}

}  // namespace norvale::ciff
