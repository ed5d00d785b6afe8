// The volume as its boot sector describes it: FAT12/16/32 or exFAT, on its own or as the first
// partition of a whole card that holds one.

#include <algorithm>
#include <cstring>

#include "CardParts.h"

namespace norvale::card {

namespace {

constexpr std::uint64_t SectorSize = 512;

bool PowerOfTwo(std::uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

std::optional<Geometry> ReadExFat(ByteView s, std::uint64_t imageSize) {
  const unsigned sectorShift = s.byteAt(108);
  const unsigned clusterShift = s.byteAt(109);
  if (sectorShift < 9 || sectorShift > 12 || clusterShift > 25 - sectorShift) return std::nullopt;
  const std::uint64_t sector = 1ull << sectorShift;
  Geometry g;
  g.system = FileSystem::ExFat;
  g.clusterSize = sector << clusterShift;
  g.fatStart = s.loadLE32(80) * sector;
  g.fatLength = s.loadLE32(84) * sector;
  g.dataStart = s.loadLE32(88) * sector;
  g.clusterCount = s.loadLE32(92);
  g.rootCluster = s.loadLE32(96);
  if (g.dataStart == 0 || g.dataStart >= imageSize || g.fatStart == 0 ||
      g.fatLength < (g.clusterCount + 2) * 4 || !g.holds(g.rootCluster))
    return std::nullopt;
  return g;
}

std::optional<Geometry> ReadFat(ByteView s, std::uint64_t imageSize) {
  const std::uint64_t sector = s.loadLE16(11);
  const std::uint64_t perCluster = s.byteAt(13);
  const std::uint64_t reserved = s.loadLE16(14);
  const std::uint64_t fats = s.byteAt(16);
  const std::uint64_t rootEntries = s.loadLE16(17);
  std::uint64_t total = s.loadLE16(19);
  if (total == 0) total = s.loadLE32(32);
  std::uint64_t fatSectors = s.loadLE16(22);
  if (fatSectors == 0) fatSectors = s.loadLE32(36);
  if (sector < 512 || sector > 4096 || !PowerOfTwo(sector) || !PowerOfTwo(perCluster) ||
      reserved == 0 || fats == 0 || fats > 4 || fatSectors == 0 || total == 0)
    return std::nullopt;
  Geometry g;
  g.clusterSize = sector * perCluster;
  g.fatStart = reserved * sector;
  g.fatLength = fatSectors * sector;
  g.rootStart = g.fatStart + fats * g.fatLength;
  g.rootLength = (rootEntries * 32 + sector - 1) / sector * sector;
  g.dataStart = g.rootStart + g.rootLength;
  const std::uint64_t totalBytes = total * sector;
  if (g.dataStart >= totalBytes || g.dataStart >= imageSize) return std::nullopt;
  g.clusterCount = (totalBytes - g.dataStart) / g.clusterSize;
  if (g.clusterCount < 4085) {
    g.system = FileSystem::Fat12;
  } else if (g.clusterCount < 65525) {
    g.system = FileSystem::Fat16;
  } else {
    g.system = FileSystem::Fat32;
    g.rootCluster = s.loadLE32(44);
    g.rootLength = 0;
    if (!g.holds(g.rootCluster)) return std::nullopt;
  }
  // The table must have room for an entry per cluster.
  const std::uint64_t bits = g.system == FileSystem::Fat12 ? 12 : g.system == FileSystem::Fat16 ? 16 : 32;
  if (g.fatLength * 8 / bits < g.clusterCount + 2) return std::nullopt;
  return g;
}

}  // namespace

std::optional<Geometry> ReadBootSector(ByteView sector, std::uint64_t imageSize) {
  if (sector.size() < SectorSize) return std::nullopt;
  std::optional<Geometry> g;
  if (std::memcmp(sector.data() + 3, "EXFAT   ", 8) == 0) {
    g = ReadExFat(sector, imageSize);
  } else if (sector.byteAt(0) == 0xEB || sector.byteAt(0) == 0xE9) {
    g = ReadFat(sector, imageSize);
  }
  if (!g || !PowerOfTwo(g->clusterSize) || g->clusterSize > (32u << 20)) return std::nullopt;
  // An image cut short (a dump that stopped) keeps the clusters it holds.
  const std::uint64_t held = (imageSize - g->dataStart) / g->clusterSize;
  g->clusterCount = std::min(g->clusterCount, held);
  g->fromBootSector = true;
  return g;
}

namespace {

// The boot sector of the volume starting at `base`: its first sector, then FAT32's backup
// (sector 6) and exFAT's (sector 12). Offsets come back counted from the image's start.
std::optional<Geometry> FindBootSectorAt(ciff::ByteSource& image, std::uint64_t base) {
  if (base >= image.size()) return std::nullopt;
  for (const std::uint64_t sector : {0, 6, 12}) {
    const std::uint64_t at = base + sector * 512;
    if (at > image.size() || image.size() - at < 512) break;
    if (auto g = ReadBootSector(image.read(at, 512), image.size() - base)) {
      g->dataStart += base;
      if (g->fatStart != 0) g->fatStart += base;
      if (g->rootLength != 0) g->rootStart += base;
      return g;
    }
  }
  return std::nullopt;
}

}  // namespace

namespace detail {

// A whole card (a reader's device rather than its partition) opens with a partition table: the
// volume is then the first of its four partitions that holds a boot sector.
std::optional<Geometry> FindBootSector(ciff::ByteSource& image) {
  if (auto g = FindBootSectorAt(image, 0)) return g;
  if (image.size() < 512) return std::nullopt;
  const ByteView mbr = image.read(0, 512);
  if (mbr.byteAt(510) != 0x55 || mbr.byteAt(511) != 0xAA) return std::nullopt;
  std::uint64_t starts[4];
  for (std::uint64_t i = 0; i < 4; ++i) starts[i] = mbr.loadLE32(446 + i * 16 + 8);
  for (const std::uint64_t start : starts) {
    if (start == 0) continue;
    if (auto g = FindBootSectorAt(image, start * 512)) return g;
  }
  return std::nullopt;
}

}  // namespace detail

}  // namespace norvale::card
