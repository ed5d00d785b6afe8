// Fuzz target for the raw decoder: any input, read as a CRW file and also as a bare stream under a
// small picture whose shape the input picks, decodes without reading outside the raw data record
// and within the rows it names. The source hands out exact-size copies and aborts on a read past
// the record, so that any read beyond what was asked for shows under AddressSanitizer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ciff/Ciff.h"
#include "raw/Raw.h"

namespace {

using norvale::ByteView;
using norvale::ciff::ByteSource;
namespace raw = norvale::raw;

class CopyingSource final : public ByteSource {
 public:
  CopyingSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint64_t size() const override { return size_; }
  ByteView read(std::uint64_t offset, std::size_t length) override {
    if (offset < lowest_ || offset > size_ || length > size_ - offset ||
        offset + length > highest_) {
      std::fprintf(stderr, "read [%llu, +%zu) outside the allowed bytes\n",
                   static_cast<unsigned long long>(offset), length);
      std::abort();
    }
    copy_ = std::make_unique<std::uint8_t[]>(length);
    std::copy(data_ + offset, data_ + offset + length, copy_.get());
    return ByteView(copy_.get(), length);
  }
  // Reads from here on must stay within [from, to).
  void confine(std::uint64_t from, std::uint64_t to) {
    lowest_ = from;
    highest_ = to;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::uint64_t lowest_ = 0;
  std::uint64_t highest_ = ~std::uint64_t{0};
  std::unique_ptr<std::uint8_t[]> copy_;
};

void Decode(CopyingSource& source, const raw::RawLayout& layout) {
  source.confine(layout.rawStart, layout.rawStart + layout.rawLength);
  const raw::RowsResult rows = raw::CountIntactRows(source, layout);
  if (rows.rowsTotal != layout.height || rows.rowsIntact > rows.rowsTotal) std::abort();
  if (rows.firstBadRow.has_value() != (rows.reason != raw::RowFault::None)) std::abort();
  if (rows.firstBadRow && *rows.firstBadRow != rows.rowsIntact) std::abort();
  if (!rows.firstBadRow && rows.rowsIntact != rows.rowsTotal) std::abort();
  raw::RowDecoder decoder(source, layout);
  std::vector<std::uint16_t> row(layout.width);
  while (decoder.next(row)) {
    for (const std::uint16_t v : row) {
      if (v > layout.maxPixel()) std::abort();
    }
  }
  if (decoder.rowsDone() > layout.height) std::abort();
  source.confine(0, ~std::uint64_t{0});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CopyingSource source(data, size);
  const auto tree = norvale::ciff::ReadTree(source);
  if (const auto layout = raw::FindRawLayout(source, tree)) {
    if (layout->rawStart + layout->rawLength > size) std::abort();
    Decode(source, *layout);
  }
  // The input as a record of its own: a picture of up to 64 x 16 from its first bytes.
  if (size >= 4) {
    raw::RawLayout layout;
    layout.width = 4u * (1u + data[0] % 16);
    layout.height = 1u + data[1] % 16;
    layout.table = data[2] % 4 == 3 ? -1 : data[2] % 4;
    layout.lowBits = (data[3] & 1) != 0;
    layout.rawStart = 0;
    layout.rawLength = size;
    Decode(source, layout);
  }
  return 0;
}
