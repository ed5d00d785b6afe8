// norvale-bench-gen DIR: writes the benchmark inputs into DIR, the same bytes on every run.
//   worst-ii.crw   30,000,000 bytes, "II", no end passes: the search walks down to the floor
//   worst-mm.crw   its big-endian twin (same filler, "MM")
//   clean-8mb.crw  8,000,000-byte well-formed CRW: the very first candidate passes
//   mem-40mb.crw   40,000,000 bytes: a CRW ending at 12,000,000, then surplus with no passing end
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "CiffBuilder.h"
#include "trim/PostProcess.h"

namespace {

using norvale::ByteOrder;
using norvale::ByteView;

constexpr std::uint32_t Seed = 20240611;
constexpr std::size_t WorstLength = 30'000'000;
constexpr std::size_t CleanLength = 8'000'000;
constexpr std::size_t MemoryLength = 40'000'000;
constexpr std::size_t MemoryCiffEnd = 12'000'000;

// The search only ever sees the first LoadLimit bytes.
std::optional<std::uint64_t> TailEnd(const std::vector<std::uint8_t>& bytes, ByteOrder order) {
  const auto seen = std::min<std::size_t>(bytes.size(), norvale::LoadLimit);
  return norvale::FindTailEnd(ByteView(bytes.data(), seen), order);
}

// Random filler passes by chance about once per 600 million positions; spoil any such pointer so
// the input is a true worst case. Stops at `keep`, the one end that is meant to pass.
void SpoilChancePasses(std::vector<std::uint8_t>& bytes, ByteOrder order,
                       std::optional<std::uint64_t> keep) {
  for (auto end = TailEnd(bytes, order); end && end != keep; end = TailEnd(bytes, order)) {
    bytes[*end - 1] ^= 0x80;
  }
}

std::vector<std::uint8_t> Worst(ByteOrder order) {
  // A CRW whose root directory got lost: header and filler, but no pointer closes the heap.
  auto bytes = norvale::test::MakeCrw(WorstLength, 3, order, Seed);
  bytes[WorstLength - 1] ^= 0x80;
  SpoilChancePasses(bytes, order, std::nullopt);
  return bytes;
}

std::vector<std::uint8_t> MemoryInput() {
  auto bytes = norvale::test::MakeCrw(MemoryCiffEnd, 3, ByteOrder::Little, Seed);
  const auto surplus = norvale::test::RandomBytes(MemoryLength - MemoryCiffEnd, Seed + 1);
  bytes.insert(bytes.end(), surplus.begin(), surplus.end());
  SpoilChancePasses(bytes, ByteOrder::Little, MemoryCiffEnd);
  return bytes;
}

void Write(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes,
           ByteOrder order, std::optional<std::uint64_t> expectedEnd) {
  if (TailEnd(bytes, order) != expectedEnd) {
    throw std::runtime_error(path.string() + ": generated input does not end where intended");
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error(path.string() + ": cannot write");
  std::printf("%s\t%zu bytes\n", path.string().c_str(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: norvale-bench-gen DIR\n");
    return 2;
  }
  try {
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    Write(dir / "worst-ii.crw", Worst(ByteOrder::Little), ByteOrder::Little, std::nullopt);
    Write(dir / "worst-mm.crw", Worst(ByteOrder::Big), ByteOrder::Big, std::nullopt);
    Write(dir / "clean-8mb.crw", norvale::test::MakeCrw(CleanLength, 3, ByteOrder::Little, Seed),
          ByteOrder::Little, CleanLength);
    Write(dir / "mem-40mb.crw", MemoryInput(), ByteOrder::Little, MemoryCiffEnd);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "norvale-bench-gen: %s\n", e.what());
    return 1;
  }
  return 0;
}
