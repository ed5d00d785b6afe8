// The volume as far as it survived: boot sector, allocation table and folders.

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <set>
#include <utility>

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

Geometry GuessGeometry(ciff::ByteSource& image) {
  // Each subfolder's "." entry, at a sector start, with the cluster it names.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> dots;
  constexpr std::uint64_t Chunk = 1 << 20;
  constexpr std::size_t MaxDots = 64;
  const std::uint64_t size = image.size();
  for (std::uint64_t at = 0; at + SectorSize <= size && dots.size() < MaxDots; at += Chunk) {
    const std::uint64_t length = std::min(Chunk, size - at) / SectorSize * SectorSize;
    const ByteView chunk = image.read(at, static_cast<std::size_t>(length));
    for (std::uint64_t s = 0; s + 64 <= length && dots.size() < MaxDots; s += SectorSize) {
      const ByteView entry = chunk.sub(s, 64);
      const std::uint32_t cluster =
          static_cast<std::uint32_t>(entry.loadLE16(20)) << 16 | entry.loadLE16(26);
      if (cluster >= 2 && detail::OpensFatFolder(entry, cluster)) dots.emplace_back(at + s, cluster);
    }
  }
  // With a single folder every cluster size agrees with its "." entry: the files it names tell
  // them apart, a shot's first cluster opening with a CIFF header and a thumbnail's with a JPEG
  // marker. Only the entries in the folder's first sector are asked, a few reads per size.
  std::vector<std::pair<std::uint32_t, bool>> named;  // first cluster, shot (else thumbnail)
  if (dots.size() == 1) {
    const ByteView sector = image.read(dots[0].first, SectorSize);
    for (std::uint64_t at = 64; at + 32 <= SectorSize; at += 32) {
      const ByteView e = sector.sub(at, 32);
      const std::uint8_t lead = e.byteAt(0);
      if (lead == 0) break;
      if (e.byteAt(11) == 0x0F || (e.byteAt(11) & 0x18) != 0) continue;
      const bool crw = std::memcmp(e.data() + 8, "CRW", 3) == 0;
      if (!crw && std::memcmp(e.data() + 8, "THM", 3) != 0) continue;
      const std::uint32_t first = static_cast<std::uint32_t>(e.loadLE16(20)) << 16 | e.loadLE16(26);
      if (first >= 2) named.emplace_back(first, crw);
    }
  }
  // The cluster size on which the most "." entries (and named files) agree, 512 bytes to 64 KiB.
  Geometry best;
  std::size_t bestVotes = 0;
  for (std::uint64_t clusterSize = 512; clusterSize <= (64u << 10); clusterSize *= 2) {
    std::map<std::uint64_t, std::size_t> votes;  // by the offset of cluster 2
    for (const auto& [offset, cluster] : dots) {
      const std::uint64_t before = (static_cast<std::uint64_t>(cluster) - 2) * clusterSize;
      if (before <= offset) ++votes[offset - before];
    }
    for (auto& [start, count] : votes) {
      for (const auto& [first, crw] : named) {
        const std::uint64_t at = start + (static_cast<std::uint64_t>(first) - 2) * clusterSize;
        if (at > size || size - at < ciff::CiffHeaderProbeSize) continue;
        const ByteView opening = image.read(at, ciff::CiffHeaderProbeSize);
        if (crw ? ciff::StartsWithCiffHeader(opening)
                : opening.byteAt(0) == 0xFF && opening.byteAt(1) == 0xD8)
          ++count;
      }
    }
    for (const auto& [start, count] : votes) {
      if (count > bestVotes) {
        bestVotes = count;
        best.clusterSize = clusterSize;
        best.dataStart = start;
      }
    }
  }
  // One vote proves nothing: a lone folder without files agrees with every size.
  if (bestVotes < 2) {
    best.clusterSize = SectorSize;
    best.dataStart = 0;
  }
  best.system = FileSystem::Unknown;
  best.clusterCount = (size - std::min(size, best.dataStart)) / best.clusterSize;
  return best;
}

namespace detail {

Fat::Fat(ciff::ByteSource& image, const Geometry& geometry, std::uint64_t steps)
    : image_(image), geometry_(geometry), steps_(steps) {
  known_ = geometry.fatStart != 0 && geometry.fatLength != 0 &&
           geometry.fatStart < image.size() &&
           geometry.fatLength <= image.size() - geometry.fatStart;
}

std::optional<std::uint32_t> Fat::next(std::uint32_t cluster) {
  if (!known_ || !geometry_.holds(cluster) || steps_ == 0) return std::nullopt;
  --steps_;
  std::uint64_t at = 0;
  switch (geometry_.system) {
    case FileSystem::Fat12: at = cluster + cluster / 2ull; break;
    case FileSystem::Fat16: at = cluster * 2ull; break;
    default: at = cluster * 4ull; break;
  }
  const std::uint64_t width = geometry_.system == FileSystem::Fat12 || geometry_.system == FileSystem::Fat16 ? 2 : 4;
  if (at + width > geometry_.fatLength) return std::nullopt;
  constexpr std::uint64_t Block = 64 << 10;
  if (block_.empty() || at < blockStart_ || at + width > blockStart_ + block_.size()) {
    blockStart_ = at / Block * Block;
    const std::uint64_t length = std::min(Block + 4, geometry_.fatLength - blockStart_);
    const ByteView view = image_.read(geometry_.fatStart + blockStart_, static_cast<std::size_t>(length));
    block_.assign(view.data(), view.data() + view.size());
  }
  const ByteView b(block_.data(), block_.size());
  const std::uint64_t in = at - blockStart_;
  std::uint32_t value = 0;
  switch (geometry_.system) {
    case FileSystem::Fat12: {
      const std::uint16_t pair = b.loadLE16(in);
      value = (cluster & 1) ? pair >> 4 : pair & 0x0FFF;
      if (value >= 0xFF7) return value == 0xFF7 ? std::nullopt : std::optional(EndOfChain);
      break;
    }
    case FileSystem::Fat16:
      value = b.loadLE16(in);
      if (value >= 0xFFF7) return value == 0xFFF7 ? std::nullopt : std::optional(EndOfChain);
      break;
    case FileSystem::Fat32:
      value = b.loadLE32(in) & 0x0FFFFFFF;
      if (value >= 0x0FFFFFF7) return value == 0x0FFFFFF7 ? std::nullopt : std::optional(EndOfChain);
      break;
    default:
      value = b.loadLE32(in);
      if (value >= 0xFFFFFFF7) return value == 0xFFFFFFF7 ? std::nullopt : std::optional(EndOfChain);
      break;
  }
  if (value != 0 && !geometry_.holds(value)) return std::nullopt;
  return value;
}

std::optional<std::vector<std::uint32_t>> Fat::chain(std::uint32_t first, std::uint64_t count) {
  if (count == 0 || count > geometry_.clusterCount) return std::nullopt;
  std::vector<std::uint32_t> clusters{first};
  std::uint32_t at = first;
  // `count` steps at most, so a loop in the table ends the walk too.
  while (true) {
    const auto next = this->next(at);
    if (!next || *next == 0) return std::nullopt;
    if (*next == EndOfChain) break;
    if (clusters.size() == count) return std::nullopt;
    clusters.push_back(*next);
    at = *next;
  }
  if (clusters.size() != count) return std::nullopt;
  return clusters;
}

bool OpensFatFolder(ByteView first, std::uint32_t cluster) {
  if (first.size() < 64) return false;
  static constexpr char Dot[] = ".          ";
  static constexpr char DotDot[] = "..         ";
  if (std::memcmp(first.data(), Dot, 11) != 0 || std::memcmp(first.data() + 32, DotDot, 11) != 0)
    return false;
  if ((first.byteAt(11) & 0x10) == 0 || (first.byteAt(43) & 0x10) == 0) return false;
  const std::uint32_t self = static_cast<std::uint32_t>(first.loadLE16(20)) << 16 | first.loadLE16(26);
  return self == cluster;
}

bool ContinuesFatFolder(ByteView first) {
  if (first.size() < 96 || first.byteAt(0) == 0) return false;
  for (std::uint64_t at = 0; at < 96; at += 32) {
    const ByteView e = first.sub(at, 32);
    const std::uint8_t lead = e.byteAt(0);
    if (lead == 0) return at > 0;  // the folder's end, after at least one entry
    const std::uint8_t attributes = e.byteAt(11);
    if (attributes == 0x0F) {
      if (e.byteAt(12) != 0 || e.loadLE16(26) != 0) return false;
      continue;
    }
    if ((attributes & 0xC8) != 0 || (e.byteAt(12) & ~0x18) != 0 || lead == ' ' || lead == '.')
      return false;
    for (int i = 0; i < 11; ++i) {
      const std::uint8_t c = e.byteAt(i);
      if (i == 0 && (c == 0xE5 || c == 0x05)) continue;
      const bool allowed = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                           (c != 0 && std::strchr(" !#$%&'()-@^_`{}~", c) != nullptr);
      if (!allowed) return false;
    }
  }
  return true;
}

namespace {

// exFAT's checksum of an entry set, with the in-use bits of a deleted set put back.
std::uint16_t SetChecksum(ByteView set, std::size_t entries) {
  std::uint16_t sum = 0;
  for (std::size_t i = 0; i < entries * 32; ++i) {
    if (i == 2 || i == 3) continue;
    std::uint8_t byte = set.byteAt(i);
    if (i % 32 == 0) byte |= 0x80;
    sum = static_cast<std::uint16_t>(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + byte);
  }
  return sum;
}

}  // namespace

bool OpensExFatFolder(ByteView first) {
  if (first.size() < 96) return false;
  const std::uint8_t type = first.byteAt(0);
  const std::size_t secondaries = first.byteAt(1);
  if ((type & 0x7F) != 0x05 || secondaries < 2 || secondaries > 18) return false;
  if ((first.byteAt(32) & 0x7F) != 0x40 || (first.byteAt(64) & 0x7F) != 0x41) return false;
  if (first.size() < (secondaries + 1) * 32) return false;
  return SetChecksum(first, secondaries + 1) == first.loadLE16(2);
}

namespace {

constexpr int MaxDepth = 8;
constexpr std::size_t MaxFolders = 4096;
constexpr std::size_t MaxEntries = 1 << 20;
constexpr std::uint64_t MaxFolderClusters = 256;

struct FolderReader {
  ciff::ByteSource& image;
  const Geometry& geometry;
  Fat& fat;
  std::vector<std::uint32_t>& folderClusters;
  std::vector<DirEntry> entries;
  std::set<std::uint64_t> seen;  // folders read, by the image offset of their first entry

  bool exfat() const { return geometry.system == FileSystem::ExFat; }

  // The folder's bytes: its chain, else its clusters in a row as long as they hold entries.
  std::vector<std::uint8_t> load(std::uint32_t first, bool contiguous, std::uint64_t length) {
    std::vector<std::uint8_t> bytes;
    std::uint32_t at = first;
    for (std::uint64_t n = 0; n < MaxFolderClusters && geometry.holds(at); ++n) {
      const ByteView c = image.read(geometry.offsetOf(at), static_cast<std::size_t>(geometry.clusterSize));
      bytes.insert(bytes.end(), c.data(), c.data() + c.size());
      folderClusters.push_back(at);
      if (length != 0 && bytes.size() >= length) break;
      // A folder whose entries run to its cluster's end may go on in the next one.
      if (!exfat() || length == 0) {
        const ByteView last(bytes.data() + bytes.size() - 32, 32);
        if (last.byteAt(0) == 0) break;
      }
      const auto next = contiguous ? std::optional<std::uint32_t>() : fat.next(at);
      if (next && *next == Fat::EndOfChain) break;
      if (next && *next != 0) {
        at = *next;
      } else {
        ++at;
      }
    }
    return bytes;
  }

  void readFolder(std::uint64_t key, ByteView bytes, bool deleted, int depth) {
    if (!seen.insert(key).second || seen.size() > MaxFolders) return;
    if (exfat()) {
      readExFat(key, bytes, deleted, depth);
    } else {
      readFat(key, bytes, deleted, depth);
    }
  }

  void add(DirEntry e, int depth) {
    if (entries.size() >= MaxEntries) return;
    entries.push_back(e);
    if (e.isFolder && depth < MaxDepth && geometry.holds(e.firstCluster)) {
      const std::uint64_t key = geometry.offsetOf(e.firstCluster);
      if (seen.count(key) != 0) return;
      const auto bytes = load(e.firstCluster, e.contiguous, exfat() ? e.size : 0);
      readFolder(key, ByteView(bytes.data(), bytes.size()), e.deleted, depth + 1);
    }
  }

  void readFat(std::uint64_t key, ByteView bytes, bool deletedFolder, int depth) {
    for (std::uint64_t at = 0; at + 32 <= bytes.size(); at += 32) {
      const ByteView d = bytes.sub(at, 32);
      const std::uint8_t lead = d.byteAt(0);
      if (lead == 0) break;
      const std::uint8_t attributes = d.byteAt(11);
      if (attributes == 0x0F || (attributes & 0x08) != 0 || lead == '.') continue;
      std::string name;
      bool sane = true;
      for (int i = 0; i < 11; ++i) {
        char c = static_cast<char>(d.byteAt(i));
        if (i == 0 && lead == 0x05) c = static_cast<char>(0xE5);
        if (i == 0 && lead == 0xE5) c = '_';
        if (i == 8) {
          while (!name.empty() && name.back() == ' ') name.pop_back();
          if (d.byteAt(8) != ' ') name += '.';
        }
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || std::strchr("\"*+,/:;<=>?[\\]|", c) != nullptr) sane = false;
        if (c != ' ' || i < 8) name += c;
      }
      while (!name.empty() && name.back() == ' ') name.pop_back();
      if (!sane || name.empty() || name[0] == ' ') continue;
      DirEntry e;
      e.deleted = lead == 0xE5 || deletedFolder;
      // A camera names its shots CRW_nnnn and their thumbnails alike.
      if (lead == 0xE5) name[0] = name.compare(1, 3, "RW_") == 0 ? 'C' : '_';
      e.name = name;
      e.folder = key;
      e.firstCluster = static_cast<std::uint32_t>(d.loadLE16(20)) << 16 | d.loadLE16(26);
      if (geometry.system == FileSystem::Fat12 || geometry.system == FileSystem::Fat16)
        e.firstCluster &= 0xFFFF;
      e.size = d.loadLE32(28);
      e.isFolder = (attributes & 0x10) != 0;
      add(e, depth);
    }
  }

  void readExFat(std::uint64_t key, ByteView bytes, bool deletedFolder, int depth) {
    for (std::uint64_t at = 0; at + 32 <= bytes.size();) {
      const std::uint8_t type = bytes.byteAt(at);
      if (type == 0) break;
      const std::size_t secondaries = bytes.byteAt(at + 1);
      const std::uint64_t setLength = (secondaries + 1) * 32;
      if ((type & 0x7F) != 0x05 || secondaries < 2 || secondaries > 18 ||
          !bytes.contains(at, setLength)) {
        at += 32;
        continue;
      }
      const ByteView set = bytes.sub(at, setLength);
      if ((set.byteAt(32) & 0x7F) != 0x40 || SetChecksum(set, secondaries + 1) != set.loadLE16(2)) {
        at += 32;
        continue;
      }
      DirEntry e;
      e.deleted = (type & 0x80) == 0 || deletedFolder;
      e.folder = key;
      e.isFolder = (set.loadLE16(4) & 0x10) != 0;
      e.contiguous = (set.byteAt(33) & 0x02) != 0;
      const std::size_t nameLength = set.byteAt(35);
      e.firstCluster = set.loadLE32(32 + 20);
      const std::uint64_t high = set.loadLE32(32 + 28);
      e.size = high << 32 | set.loadLE32(32 + 24);
      for (std::size_t n = 0; n < nameLength; ++n) {
        const std::uint64_t entry = 2 + n / 15;
        if (entry > secondaries) break;
        const std::uint16_t unit = set.loadLE16(entry * 32 + 2 + (n % 15) * 2);
        // Names the camera gives are ASCII; anything else stays visible but harmless.
        e.name += unit >= 0x20 && unit < 0x7F && std::strchr("\"*/:<>?\\|", unit) == nullptr
                      ? static_cast<char>(unit)
                      : '_';
      }
      if (!e.name.empty()) add(e, depth);
      at += setLength;
    }
  }
};

}  // namespace

struct FolderWalk::State {
  std::vector<std::uint32_t> folderClusters;
  FolderReader reader;
  State(ciff::ByteSource& image, const Geometry& geometry, Fat& fat)
      : reader{image, geometry, fat, folderClusters, {}, {}} {}
};

FolderWalk::FolderWalk(ciff::ByteSource& image, const Geometry& geometry, Fat& fat)
    : state_(std::make_unique<State>(image, geometry, fat)) {}
FolderWalk::~FolderWalk() = default;

void FolderWalk::readRoot() {
  FolderReader& reader = state_->reader;
  const Geometry& geometry = reader.geometry;
  ciff::ByteSource& image = reader.image;
  if (!geometry.fromBootSector) return;
  if (geometry.rootLength != 0 && geometry.rootStart < image.size()) {
    const std::uint64_t length = std::min(geometry.rootLength, image.size() - geometry.rootStart);
    const ByteView root = image.read(geometry.rootStart, static_cast<std::size_t>(length));
    const std::vector<std::uint8_t> bytes(root.data(), root.data() + root.size());
    reader.readFolder(geometry.rootStart, ByteView(bytes.data(), bytes.size()), false, 0);
  } else if (geometry.holds(geometry.rootCluster)) {
    const auto bytes = reader.load(geometry.rootCluster, false, 0);
    reader.readFolder(geometry.offsetOf(geometry.rootCluster), ByteView(bytes.data(), bytes.size()),
                      false, 0);
  }
}

void FolderWalk::readOrphan(std::uint32_t cluster) {
  FolderReader& reader = state_->reader;
  const std::uint64_t key = reader.geometry.offsetOf(cluster);
  if (reader.seen.count(key) != 0) return;
  const auto bytes = reader.load(cluster, true, 0);
  reader.readFolder(key, ByteView(bytes.data(), bytes.size()), false, 1);
}

std::vector<DirEntry> FolderWalk::takeEntries() { return std::exchange(state_->reader.entries, {}); }
std::vector<std::uint32_t> FolderWalk::takeFolderClusters() {
  return std::exchange(state_->folderClusters, {});
}

std::vector<Extent> ExtentsOf(const Geometry& geometry, const std::vector<std::uint32_t>& clusters,
                              std::uint64_t size) {
  std::vector<Extent> extents;
  std::uint64_t left = size;
  for (std::size_t i = 0; i < clusters.size() && left > 0; ++i) {
    const std::uint64_t take = std::min(left, geometry.clusterSize);
    const std::uint64_t offset = geometry.offsetOf(clusters[i]);
    if (!extents.empty() && extents.back().offset + extents.back().length == offset) {
      extents.back().length += take;
    } else {
      extents.push_back({offset, take});
    }
    left -= take;
  }
  return extents;
}

}  // namespace detail
}  // namespace norvale::card
