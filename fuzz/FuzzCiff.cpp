// Fuzz target for the CIFF reader: any input, read whole and cut at a length the input picks, gives
// a tree whose entries all lie inside the bytes read, and facts inside them too. The source hands
// out exact-size copies, so a read beyond what it was asked for shows under AddressSanitizer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "ciff/Ciff.h"

#include "CopyingSource.h"

namespace {

using norvale::ByteView;
using norvale::ciff::ByteSource;

using norvale::fuzz::CopyingSource;

void Inside(std::uint64_t start, std::uint64_t length, std::uint64_t end) {
  if (start > end || length > end - start) std::abort();
}

void Check(const std::uint8_t* data, std::size_t size, std::uint64_t end) {
  CopyingSource source(data, size);
  const auto tree = norvale::ciff::ReadTree(source, end);
  // The smallest sound file: the fixed header, an empty root directory and its offset.
  if (tree.sound() && end < 14 + 2 + 4) std::abort();
  if (tree.problem.find('\n') != std::string::npos) std::abort();
  for (const auto& e : tree.entries) {
    Inside(e.dataStart, e.dataLength, end);
    if (e.depth > norvale::ciff::MaxNesting) std::abort();
  }
  if (tree.entries.size() > norvale::ciff::MaxEntries) std::abort();
  const auto facts = norvale::ciff::ReadFacts(source, tree);
  if (facts.preview) Inside(facts.preview->offset, facts.preview->length, end);
  if (facts.thumbnail) Inside(facts.thumbnail->offset, facts.thumbnail->length, end);
  for (const char c : facts.make + facts.model) {
    if (c < 0x20 || c >= 0x7F) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Check(data, size, size);
  // A cut taken from the last two bytes, as the tail search might place one.
  if (size >= 2) Check(data, size, size - (data[size - 1] | data[size - 2] << 8) % size);
  return 0;
}
