// Fuzz target for the tail search: the whole-view search, the chunked one and a plain reference
// loop must agree on every input. The first byte gives the byte order as in a CRW file; the next
// three pick the floor, the chunk size and where in a larger virtual image the bytes sit, so the
// ends around multiples of 2^24 and beyond 2^32 are reached with small inputs.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>

#include "trim/PostProcess.h"

namespace {

using norvale::ByteOrder;
using norvale::ByteView;

// The input's bytes placed at `offset` in an image of zeros that ends with them.
struct VirtualImage {
  const std::uint8_t* data;
  std::uint64_t size;
  std::uint64_t offset;

  std::uint64_t length() const { return offset + size; }
  std::uint8_t at(std::uint64_t i) const { return i < offset ? 0 : data[i - offset]; }
};

std::optional<std::uint64_t> ReferenceTailEnd(const VirtualImage& image, ByteOrder order,
                                              std::uint64_t floor) {
  for (std::uint64_t p = image.length(); p > floor && p >= 4; --p) {
    std::uint32_t v = 0;
    for (std::uint64_t i = 0; i < 4; ++i) {
      const std::uint64_t byte = order == ByteOrder::Little ? p - 1 - i : p - 4 + i;
      v = v << 8 | image.at(byte);
    }
    const std::int64_t d = static_cast<std::int64_t>(p) - static_cast<std::int64_t>(v);
    if (d > 50 && d < 120 && d % 10 == 2) return p;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> ChunkedTailEnd(const VirtualImage& image, ByteOrder order,
                                            std::uint64_t floor, std::size_t maxChunk) {
  std::unique_ptr<std::uint8_t[]> chunk;
  const auto fetch = [&](std::uint64_t begin, std::uint64_t end) {
    if (begin >= end || end > image.length() || end - begin > std::max<std::size_t>(maxChunk, 8)) {
      std::fprintf(stderr, "bad chunk request [%llu, %llu)\n",
                   static_cast<unsigned long long>(begin), static_cast<unsigned long long>(end));
      std::abort();
    }
    // An exact-size copy, so a read outside the requested range is caught by AddressSanitizer.
    const auto count = static_cast<std::size_t>(end - begin);
    chunk = std::make_unique<std::uint8_t[]>(count);
    for (std::size_t i = 0; i < count; ++i) chunk[i] = image.at(begin + i);
    return ByteView(chunk.get(), count);
  };
  return norvale::FindTailEnd(image.length(), order, floor, maxChunk, fetch);
}

void Expect(const char* what, std::optional<std::uint64_t> got, std::optional<std::uint64_t> want) {
  if (got == want) return;
  std::fprintf(stderr, "%s: got %lld, reference %lld\n", what,
               got ? static_cast<long long>(*got) : -1LL,
               want ? static_cast<long long>(*want) : -1LL);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const ByteOrder order = norvale::ByteOrderOf(data[0]);
  if (order == ByteOrder::None) return 0;
  const auto control = [&](std::size_t i) -> std::uint64_t { return i < size ? data[i] : 0; };

  const std::uint64_t smallFloor = control(1);
  const std::size_t chunk = static_cast<std::size_t>(control(2) % 40);
  constexpr std::uint64_t Bases[] = {0, 1ull << 24, 2ull << 24, 0xFFull << 24, 1ull << 32};
  const std::uint64_t base = Bases[control(3) % std::size(Bases)];
  const std::uint64_t offset = base == 0 ? 0 : base - control(3) / std::size(Bases) - 64;

  const VirtualImage image{data, size, offset};
  // Above the zeros, less a little so candidates also read the zeros just below the input.
  const std::uint64_t floor = offset == 0 ? smallFloor : offset - 128 + smallFloor;
  const auto reference = ReferenceTailEnd(image, order, floor);

  if (offset == 0) {
    const ByteView view(data, size);
    const auto whole = norvale::FindTailEnd(view, order, floor);
    Expect("whole view", whole, reference);
    if (whole && !norvale::IsTailCandidate(view, *whole, order)) std::abort();
  }
  Expect("small chunks", ChunkedTailEnd(image, order, floor, chunk), reference);
  Expect("4 KiB chunks", ChunkedTailEnd(image, order, floor, 4096), reference);
  return 0;
}
