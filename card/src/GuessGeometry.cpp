// The geometry of a volume whose boot sector is gone, found from the folders and files its data
// still holds.

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "CardParts.h"

namespace norvale::card {

namespace {

constexpr std::uint64_t SectorSize = 512;

// A subfolder's "." entry, at a sector start, and the cluster it names.
struct DotEntry {
  std::uint64_t offset = 0;
  std::uint32_t cluster = 0;
};

// A file the lone folder names: its first cluster, and whether it is a shot (else a thumbnail).
struct NamedFile {
  std::uint32_t first = 0;
  bool crw = false;
};

std::vector<DotEntry> FindDotEntries(ciff::ByteSource& image,
                                     const std::function<bool(std::uint64_t, std::uint64_t)>& goOn) {
  std::vector<DotEntry> dots;
  constexpr std::uint64_t Chunk = 1 << 20;
  constexpr std::size_t MaxDots = 64;
  const std::uint64_t size = image.size();
  for (std::uint64_t at = 0; at + SectorSize <= size && dots.size() < MaxDots; at += Chunk) {
    if (goOn && !goOn(at, size)) break;
    const std::uint64_t length = std::min(Chunk, size - at) / SectorSize * SectorSize;
    const ByteView chunk = image.read(at, static_cast<std::size_t>(length));
    for (std::uint64_t s = 0; s + 64 <= length && dots.size() < MaxDots; s += SectorSize) {
      const ByteView entry = chunk.sub(s, 64);
      const std::uint32_t cluster =
          static_cast<std::uint32_t>(entry.loadLE16(20)) << 16 | entry.loadLE16(26);
      if (cluster >= 2 && detail::OpensFatFolder(entry, cluster)) dots.push_back({at + s, cluster});
    }
  }
  return dots;
}

// The shots and thumbnails that the entries in a folder's first sector name.
std::vector<NamedFile> FilesOfFolder(ciff::ByteSource& image, std::uint64_t folder) {
  std::vector<NamedFile> named;
  const ByteView sector = image.read(folder, SectorSize);
  for (std::uint64_t at = 64; at + 32 <= SectorSize; at += 32) {
    const ByteView e = sector.sub(at, 32);
    const std::uint8_t lead = e.byteAt(0);
    if (lead == 0) break;
    if (e.byteAt(11) == 0x0F || (e.byteAt(11) & 0x18) != 0) continue;
    const bool crw = std::memcmp(e.data() + 8, "CRW", 3) == 0;
    if (!crw && std::memcmp(e.data() + 8, "THM", 3) != 0) continue;
    const std::uint32_t first = static_cast<std::uint32_t>(e.loadLE16(20)) << 16 | e.loadLE16(26);
    if (first >= 2) named.push_back({first, crw});
  }
  return named;
}

// Votes, by the offset of cluster 2, of the "." entries and named files that agree with
// `clusterSize`: a file votes where its first cluster opens as it should.
std::map<std::uint64_t, std::size_t> VotesFor(ciff::ByteSource& image, std::uint64_t clusterSize,
                                              const std::vector<DotEntry>& dots,
                                              const std::vector<NamedFile>& named) {
  std::map<std::uint64_t, std::size_t> votes;
  for (const DotEntry& dot : dots) {
    const std::uint64_t before = (static_cast<std::uint64_t>(dot.cluster) - 2) * clusterSize;
    if (before <= dot.offset) ++votes[dot.offset - before];
  }
  const std::uint64_t size = image.size();
  for (auto& [start, count] : votes) {
    for (const NamedFile& file : named) {
      const std::uint64_t at = start + (static_cast<std::uint64_t>(file.first) - 2) * clusterSize;
      if (at > size || size - at < ciff::CiffHeaderProbeSize) continue;
      const ByteView opening = image.read(at, ciff::CiffHeaderProbeSize);
      if (file.crw ? ciff::StartsWithCiffHeader(opening)
                   : opening.byteAt(0) == 0xFF && opening.byteAt(1) == 0xD8)
        ++count;
    }
  }
  return votes;
}

}  // namespace

Geometry GuessGeometry(ciff::ByteSource& image,
                       const std::function<bool(std::uint64_t, std::uint64_t)>& goOn) {
  const std::vector<DotEntry> dots = FindDotEntries(image, goOn);
  // With a single folder every cluster size agrees with its "." entry: the files it names tell
  // them apart, a shot's first cluster opening with a CIFF header and a thumbnail's with a JPEG
  // marker. Only the entries in the folder's first sector are asked, a few reads per size.
  const std::vector<NamedFile> named =
      dots.size() == 1 ? FilesOfFolder(image, dots[0].offset) : std::vector<NamedFile>();
  // The cluster size on which the most "." entries (and named files) agree, 512 bytes to 64 KiB.
  Geometry best;
  std::size_t bestVotes = 0;
  for (std::uint64_t clusterSize = 512; clusterSize <= (64u << 10); clusterSize *= 2) {
    for (const auto& [start, count] : VotesFor(image, clusterSize, dots, named)) {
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
  const std::uint64_t size = image.size();
  best.clusterCount = (size - std::min(size, best.dataStart)) / best.clusterSize;
  return best;
}

}  // namespace norvale::card
