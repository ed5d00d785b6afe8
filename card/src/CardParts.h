#pragma once

// What the card's parts share: the boot sector, the allocation table, the directory entries, the
// rows of a shot and the extents of its clusters.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "card/Card.h"
#include "raw/Raw.h"

namespace norvale::card::detail {

// The volume's boot sector: at the image's start (or its backups), else in the first partition of
// a whole card's partition table that holds one.
std::optional<Geometry> FindBootSector(ciff::ByteSource& image);

// Reads through a cached block so that following a chain costs one read per block.
class Fat {
 public:
  // `steps`: table entries read in all, however many chains are followed.
  Fat(ciff::ByteSource& image, const Geometry& geometry, std::uint64_t steps = ~0ull);
  bool known() const { return known_; }
  // The entry of `cluster`: 0 free, EndOfChain, or the next cluster; nullopt unreadable.
  std::optional<std::uint32_t> next(std::uint32_t cluster);
  // The chain of exactly `count` clusters from `first`, ending there; nullopt when the table does
  // not give one (free, looping, leaving the volume, longer or shorter).
  std::optional<std::vector<std::uint32_t>> chain(std::uint32_t first, std::uint64_t count);

  static constexpr std::uint32_t EndOfChain = 0xFFFFFFFFu;

 private:
  ciff::ByteSource& image_;
  const Geometry& geometry_;
  bool known_ = false;
  std::uint64_t steps_ = 0;
  std::uint64_t blockStart_ = 0;
  std::vector<std::uint8_t> block_;
};

struct DirEntry {
  std::string name;          // the camera's name; a deleted FAT entry's lost first letter guessed
  std::uint64_t folder = 0;  // the image offset of its folder's first entry: pairs CRW and THM
  std::uint32_t firstCluster = 0;
  std::uint64_t size = 0;
  bool deleted = false;
  bool isFolder = false;
  bool contiguous = false;  // exFAT's "no FAT chain": stored in one piece
};

// Whether a cluster's first bytes open a folder: FAT's "." and ".." entries naming `cluster`, or
// an exFAT file entry set with a sound checksum.
bool OpensFatFolder(ByteView first, std::uint32_t cluster);
bool OpensExFatFolder(ByteView first);
// Whether a cluster's first three entries read as a FAT folder's: a folder that outgrew its first
// cluster goes on in one the camera took later, which no "." entry opens.
bool ContinuesFatFolder(ByteView first);

// Reads folders with every file and folder entry, deleted ones included, each folder once: first
// those reachable from the root, then orphans (clusters that open a folder nothing reaches any
// more, as after a quick format). Bounded in depth and in count.
class FolderWalk {
 public:
  FolderWalk(ciff::ByteSource& image, const Geometry& geometry, Fat& fat);
  ~FolderWalk();
  void readRoot();
  void readOrphan(std::uint32_t cluster);
  // The entries found so far, and the clusters the folders read take; both taken by the caller.
  std::vector<DirEntry> takeEntries();
  std::vector<std::uint32_t> takeFolderClusters();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The rows of the raw data laid out by `pieces` that decode; `properties`, when given, is a whole
// layout of the shot whose structure names the sensor and table of a shot cut short. Without
// `decode`, only the sensor's height is read from the structure.
struct ShotRowCount {
  std::uint32_t rowsIntact = 0;
  std::uint32_t rowsTotal = 0;
  bool decoded = false;
};
std::optional<ShotRowCount> ShotRows(ciff::ByteSource& image, const std::vector<Extent>& pieces,
                                     const std::vector<Extent>& properties, bool decode);

// Merges consecutive clusters into extents and cuts the last at `size` bytes in all.
std::vector<Extent> ExtentsOf(const Geometry& geometry, const std::vector<std::uint32_t>& clusters,
                              std::uint64_t size);

}  // namespace norvale::card::detail
