// The folders as far as they survived: FAT and exFAT entries, live and deleted, read from the
// root down and from folders nothing reaches any more.

#include <algorithm>
#include <cstring>
#include <set>
#include <utility>

#include "CardParts.h"

namespace norvale::card::detail {

// Recognises clusters that open or continue a folder, and reads folders into a flat list of
// entries. A walk loads a folder's bytes, parses them as FAT or exFAT, and adds each entry; adding
// a folder entry loads and parses that folder in turn, so the list comes out depth first. The set
// of folders already read is shared by the root and orphan walks and ends cycles. The root should
// be read before orphans, so that reachable folders are read by their chains rather than as
// clusters in a row.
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
  // Needs three whole entries to judge by; a cluster that starts with the end mark holds none and
  // tells nothing.
  if (first.size() < 96 || first.byteAt(0) == 0) return false;
  for (std::uint64_t at = 0; at < 96; at += 32) {
    const ByteView e = first.sub(at, 32);
    const std::uint8_t lead = e.byteAt(0);
    if (lead == 0) return at > 0;  // the folder's end, after at least one entry
    const std::uint8_t attributes = e.byteAt(11);
    // A long-name part keeps its type byte and its first-cluster field at zero, which chance bytes
    // seldom do.
    if (attributes == 0x0F) {
      if (e.byteAt(12) != 0 || e.loadLE16(26) != 0) return false;
      continue;
    }
    // Refuses volume labels and the two reserved attribute bits; byte 12 may hold only the two
    // lower-case flags. A leading space has to be refused here, since the character test below
    // lets spaces through.
    if ((attributes & 0xC8) != 0 || (e.byteAt(12) & ~0x18) != 0 || lead == ' ' || lead == '.')
      return false;
    for (int i = 0; i < 11; ++i) {
      const std::uint8_t c = e.byteAt(i);
      // 0xE5 marks a deleted entry, and 0x05 stands for a name that really begins with 0xE5.
      if (i == 0 && (c == 0xE5 || c == 0x05)) continue;
      // Zero is ruled out first because strchr would find it as the string's terminator.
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
    // Bytes 2 and 3 hold the checksum itself.
    if (i == 2 || i == 3) continue;
    std::uint8_t byte = set.byteAt(i);
    // Deleting a set clears the top bit of each entry's type, so 0x85 becomes 0x05; with the bit
    // set again, a deleted set sums to the value stored when it was live.
    if (i % 32 == 0) byte |= 0x80;
    // Rotates the sum right by one bit before adding the byte: 0x0001 turns into 0x8000.
    sum = static_cast<std::uint16_t>(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + byte);
  }
  return sum;
}

}  // namespace

bool OpensExFatFolder(ByteView first) {
  if (first.size() < 96) return false;
  const std::uint8_t type = first.byteAt(0);
  const std::size_t secondaries = first.byteAt(1);
  // One stream entry and 1 to 17 name entries of 15 characters follow the file entry, hence 2 to
  // 18. The in-use bit is masked off so that deleted sets pass too.
  if ((type & 0x7F) != 0x05 || secondaries < 2 || secondaries > 18) return false;
  if ((first.byteAt(32) & 0x7F) != 0x40 || (first.byteAt(64) & 0x7F) != 0x41) return false;
  // The checksum covers the whole set, so one that runs past the given bytes is refused; 96 bytes
  // hold a set with two secondaries.
  if (first.size() < (secondaries + 1) * 32) return false;
  return SetChecksum(first, secondaries + 1) == first.loadLE16(2);
}

namespace {

// Bounds the recursion from a folder's entries into its subfolders: the root is at depth 0 and
// orphans start at 1.
constexpr int MaxDepth = 8;
constexpr std::size_t MaxFolders = 4096;
constexpr std::size_t MaxEntries = 1 << 20;
// Also what ends the loading of a folder whose chain loops.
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
      // A length of 0 means unknown, as for FAT folders, roots and orphans; the folder then ends
      // at its zero entry.
      if (length != 0 && bytes.size() >= length) break;
      // A folder whose entries run to its cluster's end may go on in the next one.
      if (!exfat() || length == 0) {
        const ByteView last(bytes.data() + bytes.size() - 32, 32);
        if (last.byteAt(0) == 0) break;
      }
      // A contiguous folder never asks the table. A free or unreadable entry, as a deleted folder
      // leaves behind, falls through to the next cluster in the volume.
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
    // The key goes in before parsing, so a folder whose entries lead back to itself is not parsed
    // again.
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
      // Asked before loading, because load records the clusters it reads and would list them
      // twice.
      if (seen.count(key) != 0) return;
      // FAT leaves a folder's size field at zero, so only exFAT gives a length here.
      const auto bytes = load(e.firstCluster, e.contiguous, exfat() ? e.size : 0);
      // The deleted mark is handed down: whatever lies under a deleted folder counts as deleted.
      readFolder(key, ByteView(bytes.data(), bytes.size()), e.deleted, depth + 1);
    }
  }

  void readFat(std::uint64_t key, ByteView bytes, bool deletedFolder, int depth) {
    for (std::uint64_t at = 0; at + 32 <= bytes.size(); at += 32) {
      const ByteView d = bytes.sub(at, 32);
      const std::uint8_t lead = d.byteAt(0);
      if (lead == 0) break;
      const std::uint8_t attributes = d.byteAt(11);
      // Skips long-name parts, volume labels and the dot entries, which only lead back to the
      // folder itself and its parent.
      if (attributes == 0x0F || (attributes & 0x08) != 0 || lead == '.') continue;
      std::string name;
      bool sane = true;
      for (int i = 0; i < 11; ++i) {
        char c = static_cast<char>(d.byteAt(i));
        if (i == 0 && lead == 0x05) c = static_cast<char>(0xE5);
        if (i == 0 && lead == 0xE5) c = '_';
        // Drops the padding of the 8-character base before the dot, so "IMG_1   THM" becomes
        // "IMG_1.THM".
        if (i == 8) {
          while (!name.empty() && name.back() == ' ') name.pop_back();
          if (d.byteAt(8) != ' ') name += '.';
        }
        const auto u = static_cast<unsigned char>(c);
        // A character no short name may hold means the 32 bytes are not a real entry, and the
        // whole entry is dropped.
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
      // The upper half of the cluster number belongs to FAT32 only; on the narrower tables that
      // field may hold something else.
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
      // Steps one entry at a time past other entry types and broken sets, so a sound set further
      // on is still found.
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
        // Name entries start at the set's third entry: character 17 is in entry 3 at position 2,
        // byte 102 of the set.
        const std::uint64_t entry = 2 + n / 15;
        // A name length larger than the set can hold gives a shortened name instead of a read past
        // the set.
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

// The reader refers to the folderClusters beside it, so a copied or moved State would still write
// to the first one's list.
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
  // Without a boot sector the root's place is not known, and folders can come only from
  // readOrphan.
  if (!geometry.fromBootSector) return;
  // A root length is set where the root has a fixed area of its own; otherwise the root is a chain
  // of clusters like any other folder.
  if (geometry.rootLength != 0 && geometry.rootStart < image.size()) {
    const std::uint64_t length = std::min(geometry.rootLength, image.size() - geometry.rootStart);
    const ByteView root = image.read(geometry.rootStart, static_cast<std::size_t>(length));
    // Parsing the root reads subfolders from the same image, so it works on a copy that does not
    // depend on the view outlasting those reads.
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
  // Read as clusters in a row up to a zero last entry, without asking the table.
  const auto bytes = reader.load(cluster, true, 0);
  reader.readFolder(key, ByteView(bytes.data(), bytes.size()), false, 1);
}

// Empties the list but keeps the set of folders read, so a later call gives only what has been
// found since.
std::vector<DirEntry> FolderWalk::takeEntries() { return std::exchange(state_->reader.entries, {}); }
std::vector<std::uint32_t> FolderWalk::takeFolderClusters() {
  return std::exchange(state_->folderClusters, {});
}

}  // namespace norvale::card::detail
