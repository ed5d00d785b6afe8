#include <algorithm>
#include <bit>
#include <cstring>
#include <stdexcept>

#include "trim/PostProcess.h"

namespace norvale {
namespace {

// A root directory of n entries behind the 26-byte header closes at 32 + 10 n bytes past its
// pointer; n = 2 .. 8 gives these bounds.
constexpr std::uint64_t MinDistance = 52;
constexpr std::uint64_t MaxDistance = 112;

// A pointer is 32 bits, so no end beyond this can ever pass.
constexpr std::uint64_t HighestPassingEnd = 0xFFFFFFFFull + MaxDistance;

bool DistancePasses(std::uint64_t end, std::uint32_t pointer) {
  if (pointer > end) return false;
  const std::uint64_t d = end - pointer;
  return d > 50 && d < 120 && d % 10 == 2;
}

// Last i < count with first[i] == x and first[i + 1] == y; reads first[0 .. count].
const std::uint8_t* FindLastPair(const std::uint8_t* first, std::size_t count, std::uint8_t x,
                                 std::uint8_t y) {
  std::size_t end = count;  // positions [0, end) are still to be looked at
// 32-bit x86 targets may lack SSE2 (Debian's i386 and mingw's i686 do); they take the plain loop.
#if defined(__GNUC__) && (defined(__SSE2__) || defined(__ARM_NEON))
  if constexpr (std::endian::native == std::endian::little) {
    // Generic vectors become SSE2 on x86-64 and NEON on AArch64, both always present there.
    using Bytes16 = std::uint8_t __attribute__((vector_size(16)));
    const auto load = [](const std::uint8_t* at) {
      Bytes16 v;
      std::memcpy(&v, at, sizeof v);
      return v;
    };
    const auto matches = [&](const std::uint8_t* at) {
      return (load(at) == x) & (load(at + 1) == y);
    };
    // Highest matching lane of a 16-byte block, or -1; lane j is byte j of the little-endian words.
    const auto lastLane = [](auto hits) {
      std::uint64_t words[2];
      std::memcpy(words, &hits, sizeof words);
      if (words[1] != 0) return 15 - std::countl_zero(words[1]) / 8;
      if (words[0] != 0) return 7 - std::countl_zero(words[0]) / 8;
      return -1;
    };
    while (end >= 32) {
      const std::uint8_t* block = first + end - 32;
      const auto high = matches(block + 16);
      const auto low = matches(block);
      std::uint64_t any[2];
      const auto both = high | low;
      std::memcpy(any, &both, sizeof any);
      if ((any[0] | any[1]) != 0) {
        if (const int lane = lastLane(high); lane >= 0) return block + 16 + lane;
        return block + lastLane(low);
      }
      end -= 32;
    }
  }
#endif
  while (end > 0) {
    --end;
    if (first[end] == x && first[end + 1] == y) return first + end;
  }
  return nullptr;
}

// Tries ends p with lowEnd < p <= highEnd, largest first. `view` holds image bytes
// [base, base + view.size()) and covers every byte those candidates read.
std::optional<std::uint64_t> ScanWindow(ByteView view, std::uint64_t base, ByteOrder order,
                                        std::uint64_t lowEnd, std::uint64_t highEnd) {
  // Where the pointer's two most significant bytes start relative to the end p, in memory order.
  const std::uint64_t pairBack = order == ByteOrder::Little ? 2 : 4;
  const auto passes = [&](std::uint64_t p) {
    return DistancePasses(p, ReadInt32At(view, p - 4 - base, order));
  };

  std::uint64_t p = std::min(highEnd, HighestPassingEnd);
  while (p > lowEnd) {
    if (p < MinDistance) return std::nullopt;  // the pointer would have to be negative
    // Every passing pointer lies in [p - 112, p - 52]; where that range shares its top 16 bits k,
    // only positions holding those two bytes can pass, and a vector scan skips the rest.
    const std::uint64_t k = (p - MinDistance) >> 16;
    const std::uint64_t uniformFrom = (k << 16) + MaxDistance;
    if (p < uniformFrom) {  // the range straddles a 64 KiB boundary: test directly
      if (passes(p)) return p;
      --p;
      continue;
    }
    const auto top = static_cast<std::uint8_t>(k >> 8);
    const auto next = static_cast<std::uint8_t>(k);
    const std::uint64_t low = std::max(uniformFrom, lowEnd + 1);
    const std::uint64_t first = low - pairBack - base;
    const std::uint8_t* hit =
        order == ByteOrder::Little
            ? FindLastPair(view.data() + first, static_cast<std::size_t>(p - low + 1), next, top)
            : FindLastPair(view.data() + first, static_cast<std::size_t>(p - low + 1), top, next);
    if (hit == nullptr) {
      p = low - 1;
      continue;
    }
    const std::uint64_t candidate = base + static_cast<std::uint64_t>(hit - view.data()) + pairBack;
    if (passes(candidate)) return candidate;
    p = candidate - 1;
  }
  return std::nullopt;
}

}  // namespace

std::uint32_t ReadInt32At(ByteView image, std::uint64_t position, ByteOrder byteOrder) {
  switch (byteOrder) {
    case ByteOrder::Little:
      return image.loadLE32(position);
    case ByteOrder::Big:
      return image.loadBE32(position);
    case ByteOrder::None:
      break;
  }
  throw std::invalid_argument("ReadInt32At needs a byte order");
}

bool IsTailCandidate(ByteView image, std::uint64_t end, ByteOrder byteOrder) {
  return end >= 4 && DistancePasses(end, ReadInt32At(image, end - 4, byteOrder));
}

std::optional<std::uint64_t> FindTailEnd(ByteView image, ByteOrder byteOrder, std::uint64_t floor) {
  return FindTailEnd(
      image.size(), byteOrder, floor, image.size(),
      [&](std::uint64_t begin, std::uint64_t end) { return image.sub(begin, end - begin); });
}

std::optional<std::uint64_t> FindTailEnd(std::uint64_t imageLength, ByteOrder byteOrder,
                                         std::uint64_t floor, std::size_t maxChunk,
                                         const ChunkFetcher& fetch) {
  if (byteOrder == ByteOrder::None) throw std::invalid_argument("FindTailEnd needs a byte order");
  // A clean file passes at its first candidate, so start small and grow towards maxChunk.
  std::uint64_t chunk = std::min<std::uint64_t>(4096, std::max<std::size_t>(maxChunk, 8));
  const std::uint64_t largest = std::max<std::size_t>(maxChunk, 8);

  std::uint64_t highEnd = imageLength;
  while (highEnd > floor && highEnd >= 4) {
    const std::uint64_t begin = highEnd > chunk ? highEnd - chunk : 0;
    // Candidate p reads bytes p-4 .. p-1, so this chunk serves every p above begin + 3.
    const std::uint64_t lowEnd = std::max(floor, begin + 3);
    const ByteView view = fetch(begin, highEnd);
    if (view.size() != highEnd - begin)
      throw std::logic_error("chunk fetcher returned a short view");
    if (auto found = ScanWindow(view, begin, byteOrder, lowEnd, highEnd)) return found;
    if (lowEnd > begin + 3) break;  // reached the floor
    highEnd = begin + 3;
    chunk = std::min(chunk * 2, largest);
  }
  return std::nullopt;
}

// Large enough that the search runs at memory speed, small enough to stay in cache.
std::optional<std::uint64_t> FindFileEnd(std::uint64_t fileSize, ByteOrder byteOrder,
                                         const ChunkFetcher& fetch) {
  return FindTailEnd(std::min(fileSize, LoadLimit), byteOrder, TailSearchFloor, SearchChunk, fetch);
}

}  // namespace norvale
