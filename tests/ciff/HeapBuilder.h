#pragma once

// Builds CIFF heaps in memory, well formed or with one fault planted, for the reader's tests.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CiffBuilder.h"

namespace norvale::test {

using Bytes = std::vector<std::uint8_t>;

class Heap {
 public:
  // A value stored in the heap.
  Heap& value(std::uint16_t tag, Bytes data) {
    records_.push_back({.tag = tag, .data = std::move(data)});
    return *this;
  }
  // 32-bit values in the file's byte order.
  Heap& words(std::uint16_t tag, std::vector<std::uint32_t> values) {
    records_.push_back({.tag = tag, .words = std::move(values)});
    return *this;
  }
  Heap& text(std::uint16_t tag, const std::string& s) {
    return value(tag, Bytes(s.begin(), s.end() + 1));
  }
  // A value of 8 bytes kept in the record itself.
  Heap& inRecord(std::uint16_t tag, std::uint32_t a, std::uint32_t b) {
    records_.push_back({.tag = static_cast<std::uint16_t>(tag | 0x4000), .size = a, .offset = b});
    return *this;
  }
  Heap& sub(std::uint16_t tag, const Heap& child) {
    records_.push_back({.tag = tag, .child = std::make_shared<Heap>(child)});
    return *this;
  }
  // An entry with these size and offset fields, whatever they point at.
  Heap& raw(std::uint16_t tag, std::uint32_t size, std::uint32_t offset) {
    records_.push_back({.tag = tag, .size = size, .offset = offset});
    return *this;
  }
  // A sub-heap entry that covers this whole heap.
  Heap& itself(std::uint16_t tag) {
    records_.push_back({.tag = tag, .whole = true});
    return *this;
  }
  // The same sub-heap entry again, pointing at the data of the record before it.
  Heap& again() {
    Record copy = records_.back();
    copy.child.reset();
    copy.repeat = true;
    records_.push_back(copy);
    return *this;
  }
  // Faults in the directory itself.
  Heap& entryCount(std::uint16_t count) {
    count_ = count;
    return *this;
  }
  Heap& directoryOffset(std::uint32_t offset) {
    directoryOffset_ = offset;
    return *this;
  }
  // Bytes between the directory and the closing offset.
  Heap& gap(std::size_t bytes) {
    gap_ = bytes;
    return *this;
  }

  Bytes bytes(ByteOrder order) const {
    Bytes out;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> placed;  // size, offset
    for (const Record& r : records_) {
      if (r.repeat) {
        placed.push_back(placed.back());
        continue;
      }
      Bytes data = r.child ? r.child->bytes(order) : r.data;
      for (const std::uint32_t w : r.words) {
        data.resize(data.size() + 4);
        PutU32(data, data.size() - 4, w, order);
      }
      placed.emplace_back(static_cast<std::uint32_t>(data.size()),
                          static_cast<std::uint32_t>(out.size()));
      out.insert(out.end(), data.begin(), data.end());
    }
    const std::size_t directory = out.size();
    const std::size_t count = records_.size();
    out.resize(directory + 2 + 10 * count + gap_ + 4);
    const std::size_t length = out.size();
    PutU16(out, directory, count_.value_or(static_cast<std::uint16_t>(count)), order);
    for (std::size_t i = 0; i < count; ++i) {
      const Record& r = records_[i];
      const std::size_t at = directory + 2 + 10 * i;
      std::uint32_t size = r.size.value_or(placed[i].first);
      std::uint32_t offset = r.offset.value_or(placed[i].second);
      if (r.whole) size = static_cast<std::uint32_t>(length), offset = 0;
      PutU16(out, at, r.tag, order);
      PutU32(out, at + 2, size, order);
      PutU32(out, at + 6, offset, order);
    }
    PutU32(out, length - 4, directoryOffset_.value_or(static_cast<std::uint32_t>(directory)),
           order);
    return out;
  }

 private:
  struct Record {
    std::uint16_t tag = 0;
    Bytes data = {};
    std::vector<std::uint32_t> words = {};
    std::shared_ptr<Heap> child = {};
    std::optional<std::uint32_t> size = {}, offset = {};
    bool whole = false;
    bool repeat = false;
  };
  std::vector<Record> records_;
  std::optional<std::uint16_t> count_;
  std::optional<std::uint32_t> directoryOffset_;
  std::size_t gap_ = 0;
};

// A whole CRW: the 26-byte header and the root heap.
inline Bytes CrwFile(const Heap& root, ByteOrder order = ByteOrder::Little) {
  Bytes out(26, 0);
  out[0] = out[1] = order == ByteOrder::Big ? 'M' : 'I';
  PutU32(out, 2, 26, order);
  const std::string signature = "HEAPCCDR";
  std::copy(signature.begin(), signature.end(), out.begin() + 6);
  PutU32(out, 14, 0x00010002, order);
  const Bytes heap = root.bytes(order);
  out.insert(out.end(), heap.begin(), heap.end());
  return out;
}

// A small sound file: camera name, time stamp and a thumbnail, as a camera nests them.
inline Heap TypicalRoot() {
  Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 1, 2, 3, 4, 0xFF, 0xD9};
  Heap camera;
  camera.value(0x080A, Bytes{'C', 'a', 'n', 'o', 'n', 0, 'C', 'a', 'n', 'o', 'n', ' ', 'T', 0});
  Heap props;
  // 2018-01-01 13:03:32
  props.words(0x180E, {1'514'811'812, 0, 0}).sub(0x2807, camera).inRecord(0x1804, 7, 0);
  Heap root;
  root.value(0x2008, jpeg).sub(0x300A, props);
  return root;
}

}  // namespace norvale::test
