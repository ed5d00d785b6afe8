// The shots of a card: entries first, then CIFF headers no entry names; pieces found from where
// the CIFF structure says its records lie.

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "CardParts.h"

namespace norvale::card {

namespace {

using detail::DirEntry;
using detail::Fat;

constexpr std::uint64_t Chunk = 1 << 20;
// A root directory of more entries than this is taken for chance bytes: cameras write 3 to 6.
constexpr std::uint64_t MaxRootEntries = 255;
// Layouts that come out the same as the one accepted, looked at before it is taken as the only one.
constexpr std::uint32_t MaxSameLayouts = 64;
// Compressed bytes of a row, generously: sets how far above the bisection's border the walk starts.
constexpr std::uint64_t RowBytesGuess = 4096;

enum class Kind { Crw, Thm, Other };

Kind KindOf(const std::string& name) {
  if (name.size() < 4) return Kind::Other;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  if (ext == ".CRW") return Kind::Crw;
  if (ext == ".THM") return Kind::Thm;
  return Kind::Other;
}

std::string StemKey(const std::string& name) {
  std::string stem = name.substr(0, name.rfind('.'));
  for (char& c : stem) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return stem;
}

struct Header {
  bool bigEndian = false;
  std::uint32_t length = 0;
};

std::optional<Header> ReadHeader(ByteView first) {
  if (first.size() < ciff::CiffHeaderProbeSize || !ciff::StartsWithCiffHeader(first))
    return std::nullopt;
  Header h;
  h.bigEndian = first.byteAt(0) == 'M';
  h.length = h.bigEndian ? first.loadBE32(2) : first.loadLE32(2);
  if (h.length < ciff::CiffHeaderProbeSize) return std::nullopt;
  return h;
}

std::uint32_t Load32(ByteView v, std::uint64_t at, bool bigEndian) {
  return bigEndian ? v.loadBE32(at) : v.loadLE32(at);
}
std::uint16_t Load16(ByteView v, std::uint64_t at, bool bigEndian) {
  return bigEndian ? v.loadBE16(at) : v.loadLE16(at);
}

class Claims {
 public:
  explicit Claims(const Geometry& g) : g_(g), bits_(static_cast<std::size_t>(g.clusterCount)) {}
  bool free(std::uint32_t c) const { return g_.holds(c) && !bits_[c - 2u]; }
  void claim(std::uint32_t c) {
    if (g_.holds(c)) bits_[c - 2u] = true;
  }
  void claim(const std::vector<Extent>& extents) {
    for (const Extent& e : extents) {
      if (e.length == 0 || e.offset < g_.dataStart) continue;
      const std::uint64_t first = (e.offset - g_.dataStart) / g_.clusterSize;
      const std::uint64_t last = (e.offset + e.length - 1 - g_.dataStart) / g_.clusterSize;
      for (std::uint64_t c = first; c <= last && c < g_.clusterCount; ++c) bits_[c] = true;
    }
  }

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

class Search {
 public:
  Search(ciff::ByteSource& image, const Geometry& g, const CardOptions& options)
      : image_(image), g_(g), options_(options), claims_(g), steps_(options.maxSearchSteps) {}

  Claims& claims() { return claims_; }

  std::uint64_t clustersFor(std::uint64_t size) const {
    return (size + g_.clusterSize - 1) / g_.clusterSize;
  }

  // The camera name when the shot laid out by `pieces` reads as a sound CIFF file; nullopt else.
  // `settled`: a continuation answered Yes at every join inside the raw data (or met none).
  // The same by the structure alone, as if no continuation were given.
  std::optional<std::string> soundShotAlone(const std::vector<Extent>& pieces) {
    const bool asks = askContinuation_;
    askContinuation_ = false;
    auto camera = soundShot(pieces);
    askContinuation_ = asks;
    return camera;
  }

  std::optional<std::string> soundShot(const std::vector<Extent>& pieces, bool* settled = nullptr,
                                       bool* refused = nullptr) {
    if (settled != nullptr) *settled = static_cast<bool>(options_.continuation);
    if (refused != nullptr) *refused = false;
    ++layoutsRead_;
    PiecedSource file(image_, pieces);
    const ciff::Tree tree = ciff::ReadTree(file);
    if (!tree.sound()) return std::nullopt;
    const ciff::Entry* raw = nullptr;
    for (const ciff::Entry& e : tree.entries) {
      if (e.depth != 0 || e.inRecord()) continue;
      if (e.id() == 0x2005) raw = &e;
      // The embedded pictures must open as JPEG where the directory puts them.
      if ((e.id() == ciff::TagJpgFromRaw || e.id() == ciff::TagThumbnail) && e.dataLength >= 2) {
        const ByteView soi = file.read(e.dataStart, 2);
        if (soi.byteAt(0) != 0xFF || soi.byteAt(1) != 0xD8) return std::nullopt;
      }
    }
    if (options_.continuation && askContinuation_ && raw != nullptr && pieces.size() > 1) {
      const std::uint64_t rawStart = raw->dataStart;
      const std::uint64_t rawLength = raw->dataLength;
      std::uint64_t join = 0;
      for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
        join += pieces[i].length;
        if (join <= rawStart || join - rawStart >= rawLength) continue;
        std::uint64_t work = 0;
        const Continuation question{file, tree, join, rawStart, rawLength, &work};
        const Plausible answer = options_.continuation(question);
        continuationBytes_ += work;
        spend(work / g_.clusterSize + 1);
        if (answer == Plausible::No) {
          if (refused != nullptr) *refused = true;
          return std::nullopt;
        }
        if (answer != Plausible::Yes && settled != nullptr) *settled = false;
      }
    }
    const ciff::Facts facts = ciff::ReadFacts(file, tree);
    return ciff::CameraName(facts);
  }

  bool soundThumbnail(const std::vector<Extent>& pieces) {
    PiecedSource file(image_, pieces);
    if (file.size() < 4) return false;
    const ByteView soi = file.read(0, 2);
    if (soi.byteAt(0) != 0xFF || soi.byteAt(1) != 0xD8) return false;
    // JPEG ends with its EOI marker, perhaps followed by a little padding.
    const std::uint64_t tail = std::min<std::uint64_t>(file.size(), 64);
    const ByteView end = file.read(file.size() - tail, static_cast<std::size_t>(tail));
    for (std::uint64_t i = tail - 1; i >= 1; --i) {
      if (end.byteAt(i - 1) == 0xFF && end.byteAt(i) == 0xD9) return true;
      if (end.byteAt(i) != 0 && end.byteAt(i) != 0xFF) return false;
    }
    return false;
  }

  // `joinsVouched`: the file system's own chain joins the pieces, so the continuation is not asked.
  std::optional<std::string> check(Kind kind, const std::vector<Extent>& pieces,
                                   bool joinsVouched = false) {
    if (kind == Kind::Crw) return joinsVouched ? soundShotAlone(pieces) : soundShot(pieces);
    if (soundThumbnail(pieces)) return std::string();
    return std::nullopt;
  }

  // Up to `count` unclaimed clusters from `first` on, in order, no further than the search span.
  std::vector<std::uint32_t> firstFree(std::uint32_t first, std::uint64_t count,
                                       std::uint64_t before = ~0ull) {
    std::vector<std::uint32_t> clusters;
    const std::uint64_t span = spanClusters();
    for (std::uint64_t c = first; clusters.size() < count && c < before && c - first < span &&
                                  g_.holds(static_cast<std::uint32_t>(c)) && spend();
         ++c) {
      if (claims_.free(static_cast<std::uint32_t>(c))) clusters.push_back(static_cast<std::uint32_t>(c));
    }
    return clusters;
  }

  // Steps of the card's whole search budget: clusters looked at by the piece search.
  bool spend(std::uint64_t steps = 1) {
    if (steps_ < steps) {
      steps_ = 0;
      return false;
    }
    steps_ -= steps;
    return true;
  }

  // The figures so far: counted from a snapshot, they give what one phase cost.
  CardScan::SearchFigures figures() const {
    CardScan::SearchFigures f;
    f.clusters = options_.maxSearchSteps - steps_;
    f.layouts = layoutsRead_;
    f.continuationBytes = continuationBytes_;
    return f;
  }

  std::uint64_t spanClusters() const {
    return std::max<std::uint64_t>(1, options_.maxShotSize * 8 / g_.clusterSize);
  }

  std::optional<Header> headerAt(std::uint32_t cluster) {
    if (!g_.holds(cluster) || g_.clusterSize < ciff::CiffHeaderProbeSize) return std::nullopt;
    return ReadHeader(image_.read(g_.offsetOf(cluster), ciff::CiffHeaderProbeSize));
  }

  bool jpegAt(std::uint32_t cluster) {
    if (!g_.holds(cluster)) return false;
    const ByteView soi = image_.read(g_.offsetOf(cluster), 2);
    return soi.byteAt(0) == 0xFF && soi.byteAt(1) == 0xD8;
  }

  FoundFile made(const Candidate& c, const std::vector<Extent>& pieces, Result result) const {
    FoundFile f;
    f.name = c.entry.name;
    f.cameraName = c.fromEntry ? c.entry.name : std::string();
    f.deleted = c.entry.deleted;
    f.firstCluster = c.entry.firstCluster;
    f.expectedSize = c.entry.size;
    f.pieces = pieces;
    for (const Extent& e : pieces) f.size += e.length;
    f.result = result;
    return f;
  }

  void settle(Candidate& c, const std::vector<Extent>& pieces, Result result, std::string camera) {
    claims_.claim(pieces);
    c.found = made(c, pieces, result);
    c.camera = std::move(camera);
  }

  // Whether the last cluster `tail` can end a file of `size` bytes: the root directory that the
  // file's last 4 bytes point to lies where the size says it does. Only the bytes of this cluster
  // (and the one before) are read; what cannot be told this way passes to the full check.
  bool tailFits(std::uint32_t tail, std::uint64_t size, const Header& h) {
    const std::uint64_t inLast = size - (clustersFor(size) - 1) * g_.clusterSize;
    if (inLast < 4) return true;
    const std::uint64_t end = g_.offsetOf(tail) + inLast;
    const std::uint64_t v = Load32(image_.read(end - 4, 4), 0, h.bigEndian);
    const std::uint64_t directory = h.length + v;
    if (directory >= size) return false;
    const std::uint64_t back = size - directory;
    if (back < 16 || (back - 6) % 10 != 0 || (back - 6) / 10 > MaxRootEntries) return false;
    if (back > inLast && (back > inLast + g_.clusterSize || !claims_.free(tail - 1))) return true;
    return Load16(image_.read(end - back, 2), 0, h.bigEndian) == (back - 6) / 10;
  }

  // A file of known size whose first cluster holds its start: in one piece, then through the
  // unclaimed clusters in order (as a camera fills the holes it finds), then a tail piece found
  // by its root directory with the head taken as before.
  void resolveKnown(Candidate& c) {
    const std::uint64_t size = c.entry.size;
    const std::uint32_t first = c.entry.firstCluster;
    const std::uint64_t count = clustersFor(size);
    if (!claims_.free(first)) {
      c.overwritten = true;
      return;
    }
    const auto header = c.kind == Kind::Crw ? headerAt(first) : std::nullopt;
    const bool starts = c.kind == Kind::Crw ? header.has_value() : jpegAt(first);
    if (!starts) {
      if (c.entry.deleted) {
        c.overwritten = true;
      } else {
        settle(c, {}, Result::Incomplete, {});
      }
      return;
    }
    std::vector<std::uint32_t> run;
    for (std::uint64_t k = first;
         run.size() < count && claims_.free(static_cast<std::uint32_t>(k)) && spend(); ++k)
      run.push_back(static_cast<std::uint32_t>(k));
    if (run.size() == count) {
      const auto pieces = detail::ExtentsOf(g_, run, size);
      if (auto camera = check(c.kind, pieces)) return settle(c, pieces, Result::Recovered, *camera);
    }
    const auto freeOnes = firstFree(first, count);
    if (freeOnes.size() == count && freeOnes != run) {
      const auto pieces = detail::ExtentsOf(g_, freeOnes, size);
      if (auto camera = check(c.kind, pieces)) return settle(c, pieces, Result::Reassembled, *camera);
    }
    if (c.kind == Kind::Crw && count >= 2) {
      if (auto found = tailSearch(first, size, *header)) {
        if (!found->ambiguousPrefix)
          return settle(c, found->pieces, Result::Reassembled, found->camera);
        run = std::move(*found->ambiguousPrefix);
        c.properties = found->pieces;
      }
    }
    // Cut short, never whole: the first piece, ending before the last cluster of the file.
    run.resize(std::min<std::uint64_t>(run.size(), count - 1));
    settle(c, detail::ExtentsOf(g_, run, run.size() * g_.clusterSize), Result::Incomplete, {});
  }

  struct TailFound {
    std::vector<Extent> pieces;
    std::string camera;
    // Two layouts that differ inside the raw data both hold: the clusters they share from the
    // start are all that is sure.
    std::optional<std::vector<std::uint32_t>> ambiguousPrefix;
  };

  // Tails in cluster order from the first cluster on; for each tail that its root directory
  // places, the tail piece from the longest run of unclaimed clusters ending there down to its
  // last cluster alone, the head being the first unclaimed clusters before it. The first layout
  // that holds is weighed against the next different one: if that holds too, the join lies in
  // raw data that only the continuation question can settle. At most the search span of clusters
  // looked at, and options.maxLayouts layouts read in full.
  std::optional<TailFound> tailSearch(std::uint32_t first, std::uint64_t size, const Header& h) {
    const std::uint64_t count = clustersFor(size);
    std::uint32_t layouts = 0;
    const std::uint64_t span = spanClusters();
    for (std::uint64_t t = first + 1;
         t - first < span && g_.holds(static_cast<std::uint32_t>(t)) && spend(); ++t) {
      const auto tail = static_cast<std::uint32_t>(t);
      if (!claims_.free(tail) || !tailFits(tail, size, h)) continue;
      std::uint64_t longest = 1;
      while (longest < count - 1 && t - longest > first &&
             claims_.free(static_cast<std::uint32_t>(t - longest)) && spend())
        ++longest;
      std::optional<TailFound> found;
      bool foundSettled = false;
      std::vector<std::uint32_t> accepted;
      std::uint32_t same = 0;
      const auto layoutOf = [&](std::uint64_t m) {
        const std::uint64_t tailStart = t - m + 1;
        auto clusters = firstFree(first, count - m, tailStart);
        if (clusters.size() != count - m) return std::vector<std::uint32_t>();
        for (std::uint64_t k = tailStart; k <= t; ++k) clusters.push_back(static_cast<std::uint32_t>(k));
        return clusters;
      };
      std::uint64_t start = longest;
      if (options_.continuation) {
        // Longer tails than the true one put the join before the true join, where the rows break:
        // refused. The shortest refused length is found in log2(longest) layouts, and the walk
        // starts JoinRows average rows' clusters above it, past the rows that blur the border.
        std::uint64_t low = 1, high = longest + 1;  // refused at high, not known below low
        while (low < high && layouts < options_.maxLayouts && steps_ > 0) {
          const std::uint64_t mid = low + (high - low) / 2;
          const auto clusters = layoutOf(mid);
          bool refused = false;
          ++layouts;
          if (!clusters.empty()) soundShot(detail::ExtentsOf(g_, clusters, size), nullptr, &refused);
          if (refused) {
            high = mid;
          } else {
            low = mid + 1;
          }
        }
        const std::uint64_t slack = (JoinRows + 2) * RowBytesGuess / g_.clusterSize + 2;
        start = std::min(longest, high + slack);
      }
      for (std::uint64_t m = start; m >= 1 && steps_ > 0; --m) {
        auto clusters = layoutOf(m);
        if (clusters.empty()) break;  // a shorter tail needs a longer head: no room
        // The same layout, split elsewhere: after a few, the others are taken to be the same too.
        if (found && clusters == accepted) {
          if (++same >= MaxSameLayouts) break;
          continue;
        }
        if (layouts++ >= options_.maxLayouts) break;
        const auto pieces = detail::ExtentsOf(g_, clusters, size);
        bool settled = false;
        const auto camera = soundShot(pieces, &settled);
        if (found) {
          // A layout the rows carry across everywhere beats one they cannot judge.
          if (camera && !(foundSettled && !settled)) {
            std::vector<std::uint32_t> shared;
            for (std::size_t k = 0; k < clusters.size() && clusters[k] == accepted[k]; ++k)
              shared.push_back(clusters[k]);
            found->ambiguousPrefix = std::move(shared);
          }
          break;
        }
        if (camera) {
          foundSettled = settled;
          found = TailFound{pieces, *camera, std::nullopt};
          accepted = std::move(clusters);
        }
      }
      if (found) return found;
      if (layouts >= options_.maxLayouts) return std::nullopt;
    }
    return std::nullopt;
  }

  // A header no entry names: its end is the first place where the structure closes, read through
  // its run of unclaimed clusters, or with `acrossGaps` through all unclaimed ones in order.
  void resolveHeader(Candidate& c, bool acrossGaps) {
    const std::uint32_t first = c.entry.firstCluster;
    const auto header = headerAt(first);
    if (!header || !claims_.free(first)) {
      c.overwritten = true;
      return;
    }
    const std::uint64_t limit = clustersFor(options_.maxShotSize);
    std::vector<std::uint32_t> clusters;
    if (acrossGaps) {
      clusters = firstFree(first, limit);
    } else {
      for (std::uint64_t k = first;
           clusters.size() < limit && claims_.free(static_cast<std::uint32_t>(k)) && spend(); ++k)
        clusters.push_back(static_cast<std::uint32_t>(k));
    }
    if (auto end = findEnd(clusters, *header)) {
      const auto pieces = detail::ExtentsOf(g_, clusters, end->first);
      c.entry.size = end->first;
      settle(c, pieces, pieces.size() == 1 ? Result::Recovered : Result::Reassembled, end->second);
    }
  }

  // The first length at which the stream reads as a sound CIFF file: its last 4 bytes point back
  // to a root directory of n entries that ends right there. Each byte is looked at once; at most
  // options.maxLayouts places are read in full.
  std::optional<std::pair<std::uint64_t, std::string>> findEnd(
      const std::vector<std::uint32_t>& clusters, const Header& h) {
    const auto stream = detail::ExtentsOf(g_, clusters, clusters.size() * g_.clusterSize);
    PiecedSource source(image_, stream);
    PiecedSource probe(image_, stream);
    std::uint32_t layouts = 0;
    std::vector<std::uint8_t> chunk;
    const std::uint64_t size = source.size();
    for (std::uint64_t start = 0; start + 4 <= size; start += Chunk) {
      const std::uint64_t length = std::min<std::uint64_t>(Chunk + 3, size - start);
      const ByteView view = source.read(start, static_cast<std::size_t>(length));
      chunk.assign(view.data(), view.data() + view.size());
      const ByteView bytes(chunk.data(), chunk.size());
      for (std::uint64_t i = 0; i + 4 <= length; ++i) {
        const std::uint64_t q = start + i;
        const std::uint64_t directory = h.length + std::uint64_t{Load32(bytes, i, h.bigEndian)};
        if (directory + 12 > q) continue;
        const std::uint64_t tail = q - directory - 2;
        if (tail % 10 != 0 || tail / 10 > MaxRootEntries) continue;
        if (Load16(probe.read(directory, 2), 0, h.bigEndian) != tail / 10) continue;
        if (layouts++ >= options_.maxLayouts) return std::nullopt;
        if (auto camera = soundShot(detail::ExtentsOf(g_, clusters, q + 4)))
          return std::pair(q + 4, *camera);
      }
    }
    return std::nullopt;
  }

  // The run of clusters from `first` that nothing claims, as a file cut short.
  void cutShort(Candidate& c) {
    std::vector<std::uint32_t> run;
    const std::uint64_t limit = clustersFor(options_.maxShotSize);
    for (std::uint64_t k = c.entry.firstCluster;
         run.size() < limit && claims_.free(static_cast<std::uint32_t>(k)) && spend(); ++k)
      run.push_back(static_cast<std::uint32_t>(k));
    settle(c, detail::ExtentsOf(g_, run, run.size() * g_.clusterSize), Result::Incomplete, {});
  }

 private:
  ciff::ByteSource& image_;
  const Geometry& g_;
  const CardOptions& options_;
  Claims claims_;
  std::uint64_t steps_ = 0;
  std::uint64_t layoutsRead_ = 0;
  std::uint64_t continuationBytes_ = 0;
  bool askContinuation_ = true;
};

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

}  // namespace

const char* ResultName(Result result) {
  switch (result) {
    case Result::Recovered: return "recovered";
    case Result::Reassembled: return "reassembled";
    case Result::Incomplete: break;
  }
  return "incomplete";
}

CardScan ScanCard(ciff::ByteSource& image, const CardOptions& options) {
  CardScan scan;
  auto boot = FindBootSector(image);
  scan.geometry = boot ? *boot : GuessGeometry(image);
  const Geometry& g = scan.geometry;
  if (g.clusterSize == 0 || g.clusterCount == 0) return scan;

  Fat fat(image, g, options.maxSearchSteps);
  detail::FolderWalk walk(image, g, fat);
  Search search(image, g, options);
  Claims& claims = search.claims();
  walk.readRoot();
  for (const std::uint32_t c : walk.takeFolderClusters()) claims.claim(c);

  std::vector<Candidate> candidates;
  std::set<std::tuple<std::uint64_t, std::uint32_t, std::uint64_t, std::string>> known;
  // Live files the table still chains (or exFAT stores in one piece) are settled at once; other
  // files' chains are claimed, so that no search wanders into them.
  const auto takeEntries = [&] {
    for (DirEntry& e : walk.takeEntries()) {
      if (e.isFolder || e.size == 0 || !g.holds(e.firstCluster)) continue;
      if (!known.emplace(e.folder, e.firstCluster, e.size, e.name).second) continue;
      // No camera writes a shot or thumbnail this large: such an entry is some other file.
      const Kind kind = e.size > options.maxShotSize ? Kind::Other : KindOf(e.name);
      // Each file's clusters are paid for from the search budget, however many entries there are.
      const std::uint64_t count = search.clustersFor(e.size);
      if (count > g.clusterCount - (e.firstCluster - 2u) || !search.spend(count)) continue;
      std::optional<std::vector<std::uint32_t>> chain;
      // A live file stored in one piece by exFAT's word, or any other live file without its chain
      // (the table wiped): the camera wrote it there, and no search may take it for a gap.
      if (!e.deleted && !e.contiguous) chain = fat.chain(e.firstCluster, count);
      if (!e.deleted && !chain && (e.contiguous || kind == Kind::Other)) {
        chain.emplace();
        for (std::uint64_t k = 0; k < count; ++k) chain->push_back(static_cast<std::uint32_t>(e.firstCluster + k));
      }
      if (kind == Kind::Other) {
        if (chain) claims.claim(detail::ExtentsOf(g, *chain, e.size));
        continue;
      }
      Candidate c;
      c.entry = std::move(e);
      c.kind = kind;
      // A chain that another file holds already, or that does not read as the file, is left to
      // the search: the table may have been reused since.
      if (chain && std::all_of(chain->begin(), chain->end(),
                               [&](std::uint32_t k) { return claims.free(k); })) {
        const auto pieces = detail::ExtentsOf(g, *chain, c.entry.size);
        // A live chain is the file system's word for where the pieces join: the decoder is not
        // asked; the structure, which a table reused since would not pass, is checked.
        if (const auto camera = search.check(kind, pieces, true))
          search.settle(c, pieces, Result::Recovered, *camera);
      }
      candidates.push_back(std::move(c));
    }
    for (const std::uint32_t c : walk.takeFolderClusters()) claims.claim(c);
  };
  takeEntries();

  // One pass over the clusters nothing claims: CIFF headers and folders at their starts.
  std::vector<std::uint32_t> headers;
  std::vector<std::uint32_t> orphans;
  const std::uint64_t probe = std::min<std::uint64_t>(g.clusterSize, 96);
  const std::uint64_t perChunk = std::max<std::uint64_t>(1, Chunk / g.clusterSize);
  for (std::uint64_t c = 2; c - 2 < g.clusterCount;) {
    const auto cluster = static_cast<std::uint32_t>(c);
    if (!claims.free(cluster)) {
      ++c;
      continue;
    }
    std::uint64_t run = 1;
    while (run < perChunk && c - 2 + run < g.clusterCount && claims.free(static_cast<std::uint32_t>(c + run)))
      ++run;
    const std::uint64_t length = run == 1 ? probe : (run - 1) * g.clusterSize + probe;
    const ByteView bytes = image.read(g.offsetOf(cluster), static_cast<std::size_t>(length));
    for (std::uint64_t k = 0; k < run; ++k) {
      const ByteView first = bytes.sub(k * g.clusterSize, probe);
      const auto at = static_cast<std::uint32_t>(c + k);
      if (ReadHeader(first)) {
        headers.push_back(at);
      } else if (g.system == FileSystem::ExFat
                     ? detail::OpensExFatFolder(first)
                     : detail::OpensFatFolder(first, at) || detail::ContinuesFatFolder(first)) {
        orphans.push_back(at);
      }
    }
    c += run;
  }
  for (const std::uint32_t c : orphans) walk.readOrphan(c);
  takeEntries();

  // Files of known size in one piece, live entries before deleted ones, each in card order.
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    if (a.entry.deleted != b.entry.deleted) return !a.entry.deleted;
    return a.entry.firstCluster < b.entry.firstCluster;
  });
  std::set<std::uint32_t> named;
  for (const Candidate& c : candidates) named.insert(c.entry.firstCluster);
  std::vector<Candidate> found;
  for (const std::uint32_t h : headers) {
    if (named.count(h) != 0) continue;
    Candidate c;
    c.fromEntry = false;
    c.entry.firstCluster = h;
    char name[32];
    std::snprintf(name, sizeof name, "CLUSTER_%u.CRW", static_cast<unsigned>(h));
    c.entry.name = name;
    found.push_back(std::move(c));
  }
  // Pieces are looked for only once every file in one piece holds its clusters.
  for (Candidate& c : candidates) {
    if (c.found) continue;
    const std::uint64_t count = search.clustersFor(c.entry.size);
    bool whole = count <= g.clusterCount && c.entry.firstCluster - 2u <= g.clusterCount - count;
    for (std::uint64_t k = 0; whole && k < count; ++k)
      whole = claims.free(static_cast<std::uint32_t>(c.entry.firstCluster + k)) && search.spend();
    if (!whole) continue;
    const auto pieces = detail::ExtentsOf(g, search.firstFree(c.entry.firstCluster, count), c.entry.size);
    if (auto camera = search.check(c.kind, pieces)) search.settle(c, pieces, Result::Recovered, *camera);
  }
  for (Candidate& c : found) search.resolveHeader(c, false);
  const CardScan::SearchFigures before = search.figures();
  for (Candidate& c : candidates) {
    if (c.found || c.overwritten) continue;
    ++scan.pieceSearch.files;
    search.resolveKnown(c);
  }
  for (Candidate& c : found) {
    if (c.found || c.overwritten) continue;
    ++scan.pieceSearch.files;
    search.resolveHeader(c, true);
    if (!c.found) search.cutShort(c);
  }
  const CardScan::SearchFigures after = search.figures();
  scan.pieceSearch.clusters = after.clusters - before.clusters;
  scan.pieceSearch.layouts = after.layouts - before.layouts;
  scan.pieceSearch.continuationBytes = after.continuationBytes - before.continuationBytes;

  // Thumbnails go with the shot of the same name in the same folder.
  std::map<std::pair<std::uint64_t, std::string>, FoundFile> thumbnails;
  for (Candidate& c : candidates) {
    if (c.overwritten) ++scan.overwritten;
    if (c.kind == Kind::Thm && c.found)
      thumbnails.emplace(std::pair(c.entry.folder, StemKey(c.entry.name)), *c.found);
  }
  // A folder that outgrew a cluster is read in parts: failing its folder, a thumbnail goes with
  // the shot of its name when the card holds one of each.
  std::map<std::string, int> stems;
  for (const auto& [key, thm] : thumbnails) ++stems[key.second];
  for (const Candidate& c : candidates) {
    if (c.kind == Kind::Crw && c.found) ++stems[StemKey(c.entry.name)];
  }
  for (Candidate& c : candidates) {
    if (c.kind != Kind::Crw || !c.found) continue;
    FoundShot shot;
    shot.crw = *c.found;
    shot.camera = c.camera;
    const std::string stem = StemKey(c.entry.name);
    auto thm = thumbnails.find(std::pair(c.entry.folder, stem));
    if (thm == thumbnails.end() && stems[stem] == 2) {  // this shot and one thumbnail
      thm = std::find_if(thumbnails.begin(), thumbnails.end(),
                         [&](const auto& t) { return t.first.second == stem; });
    }
    if (thm != thumbnails.end()) shot.thm = thm->second;
    scan.shots.push_back(std::move(shot));
  }
  for (Candidate& c : found) {
    if (!c.found) continue;
    FoundShot shot;
    shot.crw = *c.found;
    shot.camera = c.camera;
    scan.shots.push_back(std::move(shot));
  }
  if (options.rows != CardOptions::Rows::None) {
    std::map<std::uint32_t, const std::vector<Extent>*> properties;
    for (const auto* list : {&candidates, &found}) {
      for (const Candidate& c : *list) {
        if (c.found && !c.properties.empty()) properties[c.entry.firstCluster] = &c.properties;
      }
    }
    for (FoundShot& shot : scan.shots) {
      const FoundFile& f = shot.crw;
      const bool vouched = f.result == Result::Recovered && !f.deleted && !f.cameraName.empty() &&
                           f.size == f.expectedSize;
      const auto hint = properties.find(f.firstCluster);
      const auto rows = detail::ShotRows(image, f.pieces,
                                         hint == properties.end() ? std::vector<Extent>() : *hint->second,
                                         options.rows == CardOptions::Rows::All || !vouched);
      if (!rows) continue;
      if (rows->decoded) shot.rowsIntact = rows->rowsIntact;
      shot.rowsTotal = rows->rowsTotal;
    }
  }
  std::sort(scan.shots.begin(), scan.shots.end(), [](const FoundShot& a, const FoundShot& b) {
    return a.crw.firstCluster < b.crw.firstCluster;
  });
  // A name of dots alone would leave the output folder.
  for (FoundShot& shot : scan.shots) {
    for (FoundFile* f : {&shot.crw, shot.thm ? &*shot.thm : nullptr}) {
      if (f != nullptr && f->name.find_first_not_of('.') == std::string::npos) f->name.insert(0, "_");
    }
  }
  // Two entries of one name (two folders, or a deleted one beside a live one) keep apart.
  std::map<std::string, int> uses;
  for (FoundShot& shot : scan.shots) {
    const int n = ++uses[StemKey(shot.crw.name)];
    if (n == 1) continue;
    const auto dot = shot.crw.name.rfind('.');
    const std::string suffix = "-" + std::to_string(n);
    shot.crw.name.insert(dot == std::string::npos ? shot.crw.name.size() : dot, suffix);
    if (shot.thm) {
      const auto thmDot = shot.thm->name.rfind('.');
      shot.thm->name.insert(thmDot == std::string::npos ? shot.thm->name.size() : thmDot, suffix);
    }
  }
  return scan;
}

}  // namespace norvale::card
