#pragma once

// The fuzz targets' byte source: it hands out an exact-size copy of each range asked for, so that
// a read beyond it shows under AddressSanitizer, and it aborts on a range outside the input.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "ciff/Ciff.h"

namespace norvale::fuzz {

class CopyingSource final : public ciff::ByteSource {
 public:
  CopyingSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint64_t size() const override { return size_; }
  ByteView read(std::uint64_t offset, std::size_t length) override {
    if (offset > size_ || length > size_ - offset) {
      std::fprintf(stderr, "read [%llu, +%zu) past %zu bytes\n",
                   static_cast<unsigned long long>(offset), length, size_);
      std::abort();
    }
    copy_ = std::make_unique<std::uint8_t[]>(length);
    std::copy(data_ + offset, data_ + offset + length, copy_.get());
    return ByteView(copy_.get(), length);
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::unique_ptr<std::uint8_t[]> copy_;
};

}  // namespace norvale::fuzz
