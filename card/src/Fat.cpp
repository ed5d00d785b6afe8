// The allocation table, read through a cached block, and the extents a list of clusters makes.

#include <algorithm>

#include "CardParts.h"

namespace norvale::card::detail {

// Follows cluster chains through the allocation table and turns a list of clusters into byte
// extents of the image. The table counts as known only if it lies wholly inside the image;
// otherwise each lookup gives nullopt and so does each chain. A lookup decodes one entry at the
// table's width, and a chain repeats lookups until the end mark. Chains followed through one Fat
// share its cached block and its step budget, so once the budget is spent no later chain succeeds.
// Image and geometry are held by reference and must outlive the object.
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
    // A 12-bit entry takes a byte and a half: cluster 5 starts at byte 7 and, being odd, takes the
    // upper 12 bits of the pair read there.
    case FileSystem::Fat12: at = cluster + cluster / 2ull; break;
    case FileSystem::Fat16: at = cluster * 2ull; break;
    default: at = cluster * 4ull; break;
  }
  const std::uint64_t width = geometry_.system == FileSystem::Fat12 || geometry_.system == FileSystem::Fat16 ? 2 : 4;
  if (at + width > geometry_.fatLength) return std::nullopt;
  constexpr std::uint64_t Block = 64 << 10;
  if (block_.empty() || at < blockStart_ || at + width > blockStart_ + block_.size()) {
    blockStart_ = at / Block * Block;
    // The 4 extra bytes let an entry that straddles the block's end, as a 12-bit one can, be read
    // from one block.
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
      // The value just below the end marks flags a bad cluster, which no chain may pass through;
      // the wider tables do the same.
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
    // Asked before the push: with a count of 3, a third link that is not the end mark shows the
    // chain is too long.
    if (clusters.size() == count) return std::nullopt;
    clusters.push_back(*next);
    at = *next;
  }
  if (clusters.size() != count) return std::nullopt;
  return clusters;
}

std::vector<Extent> ExtentsOf(const Geometry& geometry, const std::vector<std::uint32_t>& clusters,
                              std::uint64_t size) {
  std::vector<Extent> extents;
  std::uint64_t left = size;
  for (std::size_t i = 0; i < clusters.size() && left > 0; ++i) {
    const std::uint64_t take = std::min(left, geometry.clusterSize);
    const std::uint64_t offset = geometry.offsetOf(clusters[i]);
    // With 4096-byte clusters 5, 6 and 9 and a size of 10000, this gives 8192 bytes from cluster 5
    // and 1808 from cluster 9.
    if (!extents.empty() && extents.back().offset + extents.back().length == offset) {
      extents.back().length += take;
    } else {
      extents.push_back({offset, take});
    }
    left -= take;
  }
  return extents;
}

}  // namespace norvale::card::detail
