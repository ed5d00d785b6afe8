#pragma once

// What the steps of a scan share: the files to find, the clusters the found ones claim, the checks
// that tell whether a layout of clusters reads as the file, and the search for pieces.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "CardParts.h"

namespace norvale::card::detail {

enum class Kind { Crw, Thm, Other };
Kind KindOf(const std::string& name);
// The name without its extension, in capitals: a shot and its thumbnail share it.
std::string StemKey(const std::string& name);

// What a CIFF header at a cluster's start says: the byte order and where the heap starts.
struct Header {
  bool bigEndian = false;
  std::uint32_t length = 0;
};
std::optional<Header> ReadHeader(ByteView first);

inline std::uint32_t Load32(ByteView v, std::uint64_t at, bool bigEndian) {
  return bigEndian ? v.loadBE32(at) : v.loadLE32(at);
}
inline std::uint16_t Load16(ByteView v, std::uint64_t at, bool bigEndian) {
  return bigEndian ? v.loadBE16(at) : v.loadLE16(at);
}

// The clusters a recovered file or a folder holds, which no other file may take.
class Claims {
 public:
  explicit Claims(const Geometry& g) : g_(g), bits_(static_cast<std::size_t>(g.clusterCount)) {}
  bool free(std::uint32_t c) const { return g_.holds(c) && !bits_[c - 2u]; }
  void claim(std::uint32_t c) {
    if (g_.holds(c)) bits_[c - 2u] = true;
  }
  void claim(const std::vector<Extent>& extents);

 private:
  const Geometry& g_;
  std::vector<bool> bits_;
};

// One file to find: a surviving entry, or a header at a cluster start that no entry names.
struct Candidate {
  DirEntry entry;
  Kind kind = Kind::Crw;
  bool fromEntry = true;
  std::optional<FoundFile> found;
  std::string camera;
  bool overwritten = false;
  // A whole layout whose structure holds, kept for the rows of a shot cut short.
  std::vector<Extent> properties;
};

// Tells the scan's progress through CardOptions::progress and asks CardOptions::stopRequested;
// once a stop is asked, the scan's loops end at their next check and nothing more is told.
class Pacer {
 public:
  explicit Pacer(const CardOptions& options) : options_(options) {}
  void at(ScanProgress::Step step, std::uint64_t done, std::uint64_t total);
  // Within a long piece of work: the point last told, told again.
  void again() { at(last_.step, last_.done, last_.total); }
  bool stopped() const { return stopped_; }

 private:
  const CardOptions& options_;
  ScanProgress last_{};
  bool stopped_ = false;
};

class Search {
 public:
  Search(ciff::ByteSource& image, const Geometry& g, const CardOptions& options, Pacer& pacer)
      : image_(image), g_(g), options_(options), pacer_(pacer), claims_(g),
        steps_(options.maxSearchSteps) {}

  Claims& claims() { return claims_; }
  std::uint64_t clustersFor(std::uint64_t size) const {
    return (size + g_.clusterSize - 1) / g_.clusterSize;
  }

  // Whether a layout reads as the file (Search.cpp).
  //
  // The camera name when the shot laid out by `pieces` reads as a sound CIFF file; nullopt else.
  // `settled`: a continuation answered Yes at every join inside the raw data (or met none).
  // `refused`: a continuation answered No at a join.
  std::optional<std::string> soundShot(const std::vector<Extent>& pieces, bool* settled = nullptr,
                                       bool* refused = nullptr);
  // The same by the structure alone, as if no continuation were given.
  std::optional<std::string> soundShotAlone(const std::vector<Extent>& pieces);
  bool soundThumbnail(const std::vector<Extent>& pieces);
  // `joinsVouched`: the file system's own chain joins the pieces, so the continuation is not asked.
  std::optional<std::string> check(Kind kind, const std::vector<Extent>& pieces,
                                   bool joinsVouched = false);

  // The clusters and the budget (Search.cpp).
  //
  // Up to `count` unclaimed clusters from `first` on, in order, no further than the search span.
  std::vector<std::uint32_t> firstFree(std::uint32_t first, std::uint64_t count,
                                       std::uint64_t before = ~0ull);
  // The unclaimed clusters in a row from `first`, at most `count`.
  std::vector<std::uint32_t> freeRun(std::uint32_t first, std::uint64_t count);
  // Steps of the card's whole search budget: clusters looked at by the piece search. False once
  // it is spent, or the scan was asked to stop.
  bool spend(std::uint64_t steps = 1);
  // The figures so far: counted from a snapshot, they give what one phase cost.
  CardScan::SearchFigures figures() const;
  std::optional<Header> headerAt(std::uint32_t cluster);
  bool jpegAt(std::uint32_t cluster);
  // Claims the pieces and records the file as found.
  void settle(Candidate& c, const std::vector<Extent>& pieces, Result result, std::string camera);

  // The search for pieces (PieceSearch.cpp).
  //
  // A file of known size whose first cluster holds its start: in one piece, then through the
  // unclaimed clusters in order (as a camera fills the holes it finds), then a tail piece found
  // by its root directory with the head taken as before.
  void resolveKnown(Candidate& c);
  // A header no entry names: its end is the first place where the structure closes, read through
  // its run of unclaimed clusters, or with `acrossGaps` through all unclaimed ones in order.
  void resolveHeader(Candidate& c, bool acrossGaps);
  // The run of clusters from `first` that nothing claims, as a file cut short.
  void cutShort(Candidate& c);

 private:
  struct TailFound;
  struct Tail;
  std::uint64_t spanClusters() const;
  bool tailFits(std::uint32_t tail, std::uint64_t size, const Header& h);
  std::optional<TailFound> tailSearch(std::uint32_t first, std::uint64_t size, const Header& h);
  std::vector<std::uint32_t> layoutOf(const Tail& tail, std::uint64_t length);
  std::uint64_t bisectTail(const Tail& tail, std::uint64_t longest, std::uint32_t& layouts);
  std::optional<TailFound> walkTail(const Tail& tail, std::uint64_t start, std::uint32_t& layouts);
  std::optional<std::pair<std::uint64_t, std::string>> findEnd(
      const std::vector<std::uint32_t>& clusters, const Header& h);

  ciff::ByteSource& image_;
  const Geometry& g_;
  const CardOptions& options_;
  Pacer& pacer_;
  Claims claims_;
  std::uint64_t steps_ = 0;
  std::uint64_t layoutsRead_ = 0;
  std::uint64_t continuationBytes_ = 0;
  bool askContinuation_ = true;
};

// What a scan's steps work with.
struct ScanContext {
  ciff::ByteSource& image;
  const Geometry& g;
  const CardOptions& options;
  Pacer& pacer;
  Search& search;
};

// Finding files by their directory entries (Entries.cpp): every entry the walk found, once each.
class EntryFiles {
 public:
  // The entries the walk found since the last call, as candidates. Live files the table still
  // chains (or exFAT stores in one piece) are settled at once; other files' chains are claimed,
  // so that no search wanders into them. Then the clusters of the folders read are claimed.
  void take(ScanContext& s, FolderWalk& walk, Fat& fat);
  // Live entries before deleted ones, each in card order: the order every later step takes.
  void sortForSearch();
  // Files of known size whose clusters in a row nothing claims, read as one piece.
  void settleInOnePiece(ScanContext& s);
  std::vector<Candidate>& candidates() { return candidates_; }

 private:
  std::vector<Candidate> candidates_;
  std::set<std::tuple<std::uint64_t, std::uint32_t, std::uint64_t, std::string>> known_;
};

// Finding files by their headers (Headers.cpp): one pass over the clusters nothing claims.
struct ClusterPass {
  std::vector<std::uint32_t> headers;  // clusters that open with a CIFF header
  std::vector<std::uint32_t> folders;  // clusters that open (or go on with) a folder
};
ClusterPass PassOverFreeClusters(ScanContext& s);
// The headers no entry names, as candidates named after their first cluster.
std::vector<Candidate> UnnamedHeaders(const std::vector<std::uint32_t>& headers,
                                      const std::vector<Candidate>& named);

// The found files made into shots (Shots.cpp): thumbnails paired with their shots, the rows of the
// raw pictures counted, names that keep apart and inside the output folder.
std::vector<FoundShot> PairShots(const std::vector<Candidate>& named,
                                 const std::vector<Candidate>& unnamed);
void CountRows(ScanContext& s, std::vector<FoundShot>& shots, const std::vector<Candidate>& named,
               const std::vector<Candidate>& unnamed);
void NameShots(std::vector<FoundShot>& shots);

}  // namespace norvale::card::detail
