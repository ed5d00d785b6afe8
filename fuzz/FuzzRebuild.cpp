// Fuzz target for the rebuild: any input, rebuilt from a small sound CRW made here in the input's
// byte order, and, when the input is itself a sound CRW, a cut of it rebuilt from the whole. Every
// read stays inside its file (the sources hand out exact-size copies and abort on a read past the
// end), every piece taken from the damaged file lies inside it, and the copy reads as sound.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ciff/Ciff.h"
#include "rebuild/Rebuild.h"

#include "CopyingSource.h"

namespace {

using norvale::ByteOrder;
using norvale::ByteView;
using norvale::ciff::ByteSource;
namespace rebuild = norvale::rebuild;

using norvale::fuzz::CopyingSource;

void Put16(std::vector<std::uint8_t>& out, std::uint16_t v, ByteOrder order) {
  const auto hi = static_cast<std::uint8_t>(v >> 8), lo = static_cast<std::uint8_t>(v);
  out.insert(out.end(), {order == ByteOrder::Big ? hi : lo, order == ByteOrder::Big ? lo : hi});
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v, ByteOrder order) {
  const bool big = order == ByteOrder::Big;
  Put16(out, static_cast<std::uint16_t>(big ? v >> 16 : v), order);
  Put16(out, static_cast<std::uint16_t>(big ? v : v >> 16), order);
}

// A sound CRW of a 64 x 32 sensor: raw data, then a properties heap with a camera name, a date and
// the sensor's size, then the root directory.
std::vector<std::uint8_t> SmallReference(ByteOrder order) {
  const bool big = order == ByteOrder::Big;
  std::vector<std::uint8_t> file = {big ? std::uint8_t{'M'} : std::uint8_t{'I'},
                                    big ? std::uint8_t{'M'} : std::uint8_t{'I'}};
  Put32(file, 26, order);
  for (const char c : std::string("HEAPCCDR")) file.push_back(static_cast<std::uint8_t>(c));
  file.resize(26, 0);
  std::vector<std::uint8_t> heap(600, 0);  // the raw data
  std::vector<std::uint8_t> properties;
  const std::string name("Canon\0Canon PowerShot S40\0", 26);
  properties.insert(properties.end(), name.begin(), name.end());
  std::vector<std::uint8_t> sensor;
  for (const std::uint16_t v : {0, 64, 32}) Put16(sensor, v, order);
  properties.insert(properties.end(), sensor.begin(), sensor.end());
  const auto directory = static_cast<std::uint32_t>(properties.size());
  Put16(properties, 3, order);
  // Make and model, the sensor's size, and the date in the entry itself.
  Put16(properties, 0x080A, order);
  Put32(properties, 26, order);
  Put32(properties, 0, order);
  Put16(properties, 0x1031, order);
  Put32(properties, 6, order);
  Put32(properties, 26, order);
  Put16(properties, 0x580E, order);
  Put32(properties, 1'600'000'000, order);
  Put32(properties, 0, order);
  Put32(properties, directory, order);
  const auto propertiesAt = static_cast<std::uint32_t>(heap.size());
  heap.insert(heap.end(), properties.begin(), properties.end());
  const auto root = static_cast<std::uint32_t>(heap.size());
  Put16(heap, 2, order);
  Put16(heap, 0x2005, order);
  Put32(heap, propertiesAt, order);
  Put32(heap, 0, order);
  Put16(heap, 0x300A, order);
  Put32(heap, static_cast<std::uint32_t>(properties.size()), order);
  Put32(heap, propertiesAt, order);
  Put32(heap, root, order);
  file.insert(file.end(), heap.begin(), heap.end());
  return file;
}

void Rebuild(const std::uint8_t* damagedData, std::size_t damagedSize,
             const std::uint8_t* referenceData, std::size_t referenceSize) {
  CopyingSource referenceSource(referenceData, referenceSize);
  CopyingSource damaged(damagedData, damagedSize);
  rebuild::RebuildPlan plan;
  try {
    const rebuild::Reference reference = rebuild::LoadReference(referenceSource, "reference.crw");
    if (reference.properties.size() > rebuild::MaxCopiedProperties) std::abort();
    plan = rebuild::PlanRebuild(damaged, reference);
  } catch (const rebuild::RebuildError&) {
    return;
  }
  // A large sensor size in a crafted reference asks for many zeros; the sum is checked, the
  // copy itself only when it is small.
  std::uint64_t total = 0;
  for (const auto& piece : plan.pieces) {
    if (piece.kind == rebuild::Piece::Kind::Damaged &&
        (piece.offset > damagedSize || piece.length > damagedSize - piece.offset))
      std::abort();
    if (piece.kind == rebuild::Piece::Kind::Bytes && piece.length != piece.bytes.size())
      std::abort();
    total += piece.length;
  }
  if (total != plan.details.outputSize) std::abort();
  if (total > (64u << 20)) return;
  std::vector<std::uint8_t> copy;
  for (const auto& piece : plan.pieces) {
    switch (piece.kind) {
      case rebuild::Piece::Kind::Damaged:
        copy.insert(copy.end(), damagedData + piece.offset,
                    damagedData + piece.offset + piece.length);
        break;
      case rebuild::Piece::Kind::Zeros:
        copy.resize(copy.size() + piece.length, 0);
        break;
      case rebuild::Piece::Kind::Bytes:
        copy.insert(copy.end(), piece.bytes.begin(), piece.bytes.end());
        break;
    }
  }
  norvale::ciff::MemorySource rebuilt(ByteView(copy.data(), copy.size()));
  const auto check = norvale::ciff::ReadTree(rebuilt);
  if (!check.sound()) {
    std::fprintf(stderr, "the copy is not sound: %s\n", check.problem.c_str());
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ByteOrder order = data[0] == 'M' ? ByteOrder::Big : ByteOrder::Little;
  const std::vector<std::uint8_t> small = SmallReference(order);
  Rebuild(data, size, small.data(), small.size());
  // A cut taken from the last two bytes; the rebuild from the file's own whole.
  if (size >= 2) Rebuild(data, size - (data[size - 1] | data[size - 2] << 8) % size, data, size);
  return 0;
}
