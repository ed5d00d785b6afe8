#pragma once

// Recovery of CRW shots from a memory card's image: the file system as far as it survived (FAT12,
// FAT16, FAT32, exFAT; boot sector damaged or card quick-formatted), its directory entries live and
// deleted, CIFF headers at cluster starts, and shots stored in pieces found again from where the
// CIFF structure says its records lie. Everything works on a ByteSource, read in bounded chunks.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "card/Found.h"
#include "ciff/Ciff.h"
#include "io/FileIO.h"

namespace norvale::card {

enum class FileSystem { Fat12, Fat16, Fat32, ExFat, Unknown };

// Where the clusters are. Cluster numbers start at 2, as the file systems count them.
struct Geometry {
  FileSystem system = FileSystem::Unknown;
  std::uint64_t clusterSize = 0;
  std::uint64_t dataStart = 0;  // image offset of cluster 2
  std::uint64_t clusterCount = 0;
  std::uint64_t fatStart = 0;  // 0 when the allocation table is unknown
  std::uint64_t fatLength = 0;
  std::uint32_t rootCluster = 0;  // FAT32 and exFAT
  std::uint64_t rootStart = 0;    // FAT12/16: the fixed root folder
  std::uint64_t rootLength = 0;
  bool fromBootSector = false;

  std::uint64_t offsetOf(std::uint32_t cluster) const {
    return dataStart + (static_cast<std::uint64_t>(cluster) - 2) * clusterSize;
  }
  bool holds(std::uint32_t cluster) const {
    return cluster >= 2 && cluster - 2u < clusterCount;
  }
};

// The geometry a FAT or exFAT boot sector (its first 512 bytes) describes, checked for sense
// against the image size; nullopt when the sector describes none.
std::optional<Geometry> ReadBootSector(ByteView sector, std::uint64_t imageSize);

// The geometry found from the data when no boot sector holds: FAT subfolders' "." entries name
// their own cluster, which fixes the cluster size and where cluster 2 lies; a lone folder's shots
// and thumbnails, opening where their entries say, settle it. Without either, 512-byte clusters
// from the image's start, so that shots stored in one piece are still found. `goOn`, when given, is
// asked before each 1 MiB read with the bytes read so far and the image's size: false ends the
// search for folders there.
Geometry GuessGeometry(ciff::ByteSource& image,
                       const std::function<bool(std::uint64_t, std::uint64_t)>& goOn = {});

// Asked at each join of two pieces inside the raw data (record 0x2005): whether the raw data read
// across `fileOffset` continues plausibly from the piece before into the one after. The CIFF
// structure alone cannot tell, so without an answer every join there stands.
struct Continuation {
  ciff::ByteSource& file;  // the shot as laid out by the pieces being tried
  const ciff::Tree& tree;  // its structure, read through those pieces
  std::uint64_t fileOffset = 0;
  std::uint64_t rawStart = 0;  // the raw data record within the file
  std::uint64_t rawLength = 0;
  std::uint64_t* work = nullptr;  // the answer adds the bytes it read: the card's budget pays them
};
enum class Plausible { Yes, No, Unknown };

// The row decoder's answer: the rows are decoded through the pieces twice, the record cut at the
// join and cut JoinRows + 2 average rows past it. Yes when they decode to the picture's end or run
// more than JoinRows rows past the join; No when they break at the join or within JoinRows rows
// after it; Unknown when they break before the join, or no table or sensor size is known. Reads at
// most 2 x (fileOffset + (JoinRows + 2) average rows) bytes.
inline constexpr std::uint32_t JoinRows = 4;
Plausible DecodeAcrossJoin(const Continuation& question);

// Where a scan stands: the step it is in and how far through that step's work, in the step's own
// units (clusters for the pass over the card, files or shots for the others).
struct ScanProgress {
  enum class Step {
    Folders,   // the folders the file system still reaches
    Clusters,  // one pass over the clusters nothing claims, for headers and lost folders
    Whole,     // the files found, each read whole where its entry or header says
    Pieces,    // the search for the pieces of those that did not read whole
    Rows,      // the rows of the shots' raw pictures decoded
  };
  Step step = Step::Folders;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
};

struct CardOptions {
  // The largest shot looked for, bounding the search for an end and for pieces.
  std::uint64_t maxShotSize = 64ull << 20;
  // Layouts fully checked per shot in the piece search, on top of the cheap tail tests. With a
  // continuation answer, each split of the raw data between head and tail may be asked: one
  // layout per cluster of the shot, so the default covers shots of 8192 clusters.
  std::uint32_t maxLayouts = 8192;
  // Clusters the piece search may look at on the whole card, however many shots it searches
  // for: a card of crafted entries cannot make the run take longer than this.
  std::uint64_t maxSearchSteps = 1ull << 28;
  std::function<Plausible(const Continuation&)> continuation;
  // Which shots' raw data is decoded whole for rowsIntact. A decode costs far more than reading
  // the bytes, so by default a shot the file system vouches for is not decoded: a live entry's
  // file recovered (by its chain, or in one piece after the table was wiped) at exactly the
  // entry's size, its structure sound. Its rowsTotal is still given.
  enum class Rows { None, Unvouched, All };
  Rows rows = Rows::Unvouched;
  // Told at each step's start and, within it, for each 1 MiB of clusters passed, each file
  // searched and each layout read in full: a window shows it and handles its input there.
  std::function<void(const ScanProgress&)> progress;
  // Asked each time progress is told: true ends the scan there, with no shot found (see
  // CardScan::stopped).
  std::function<bool()> stopRequested;
};

struct CardScan {
  Geometry geometry;
  std::vector<FoundShot> shots;
  // Deleted entries whose first cluster another file now holds: nothing of them is left.
  std::uint32_t overwritten = 0;
  // What the search for pieces cost, for the benchmarks: the files it looked for, the clusters it
  // looked at (the budget of CardOptions::maxSearchSteps, the continuation's bytes counted in
  // clusters), the layouts read as whole files and the bytes the continuation read.
  struct SearchFigures {
    std::uint32_t files = 0;
    std::uint64_t clusters = 0;
    std::uint64_t layouts = 0;
    std::uint64_t continuationBytes = 0;
  };
  SearchFigures pieceSearch;
  // The scan ended at CardOptions::stopRequested's word: `shots` is empty, as nothing found so far
  // is sure to be whole or to have its final name.
  bool stopped = false;
};

// Finds the shots of the card image. Only the source's own failures raise.
//
// Order: live entries whose chain (or exFAT's one-piece flag) reads as the file; then one pass
// over the clusters nothing claims, for CIFF headers and orphaned folders at their starts; then
// every entry in one piece (live before deleted, in card order); then headers no entry names, up
// to the first end where the structure closes within their run of free clusters. What is left
// is searched for in pieces, each shot in card order:
//   1. the first unclaimed clusters from its first one, as a camera fills the holes it finds;
//   2. tails in cluster order, each last cluster whose 4 final bytes point back to a root
//      directory that ends exactly at the entry's size; for each, tail pieces from the longest
//      run of unclaimed clusters ending there down to one cluster, the head being the first
//      unclaimed clusters before the tail. The first layout that reads as a sound file is
//      weighed against the next different one: when both hold, the join lies in raw data that
//      only `continuation` can settle, and the shot comes back cut short. A layout whose every
//      join in the raw data `continuation` answers Yes is taken over a next one answered Unknown.
//      With `continuation`, the tail lengths are first bisected on its No (the head stops short
//      of the true join, so shorter heads are No too) down to the shortest refused one; the walk
//      then starts a few rows' clusters above it.
// Bounds: tails within 8 x maxShotSize bytes of the first cluster, maxLayouts layouts read in
// full per shot, maxSearchSteps clusters looked at on the whole card, the bytes `continuation`
// reads counted as clusters of the same budget.
CardScan ScanCard(ciff::ByteSource& image, const CardOptions& options = {});

// Writes the file's pieces, in order, to `output` through a temporary file renamed at the end.
void WriteFound(ciff::ByteSource& image, const FoundFile& file,
                const std::filesystem::path& output, const OutputSettings& settings = {});

// Writes the shot and its THM, if found, into `folder` under their names, each as WriteFound.
void WriteShot(ciff::ByteSource& image, const FoundShot& shot, const std::filesystem::path& folder,
               const OutputSettings& settings = {});

// The bytes a layout makes, as a source: the shot read through its pieces.
class PiecedSource final : public ciff::ByteSource {
 public:
  PiecedSource(ciff::ByteSource& image, std::vector<Extent> pieces);
  std::uint64_t size() const override { return size_; }
  ByteView read(std::uint64_t offset, std::size_t length) override;

 private:
  ciff::ByteSource& image_;
  std::vector<Extent> pieces_;
  std::uint64_t size_ = 0;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace norvale::card
