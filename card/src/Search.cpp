// Whether a layout of clusters reads as the file it is taken for, and the clusters and budget the
// search spends.

#include <algorithm>

#include "Search.h"

namespace norvale::card::detail {

// Only the last four characters count, capitalised by hand for a to z, so "a.crw" gives ".CRW"; a
// name under four characters is Other.
Kind KindOf(const std::string& name) {
  if (name.size() < 4) return Kind::Other;
  std::string ext = name.substr(name.size() - 4);
  for (char& c : ext) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  if (ext == ".CRW") return Kind::Crw;
  if (ext == ".THM") return Kind::Thm;
  return Kind::Other;
}

std::string StemKey(const std::string& name) {
  // With no dot, rfind gives npos and substr keeps the whole name.
  std::string stem = name.substr(0, name.rfind('.'));
  for (char& c : stem) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return stem;
}

std::optional<Header> ReadHeader(ByteView first) {
  if (first.size() < ciff::CiffHeaderProbeSize || !ciff::StartsWithCiffHeader(first))
    return std::nullopt;
  Header h;
  h.bigEndian = first.byteAt(0) == 'M';
  h.length = h.bigEndian ? first.loadBE32(2) : first.loadLE32(2);
  // A heap start below the probe size would lie inside the header itself, so such a header is
  // turned down.
  if (h.length < ciff::CiffHeaderProbeSize) return std::nullopt;
  return h;
}

// Marks each cluster an extent touches, even in part. The index counts from 0 at dataStart, the
// same slot that claim(c) reaches as c - 2. With 4096-byte clusters, an extent 4096 bytes past
// dataStart and 5000 long gives first 1 and last 9095 / 4096 = 2, which are clusters 3 and 4. An
// extent that begins before dataStart is skipped whole.
void Claims::claim(const std::vector<Extent>& extents) {
  for (const Extent& e : extents) {
    if (e.length == 0 || e.offset < g_.dataStart) continue;
    const std::uint64_t first = (e.offset - g_.dataStart) / g_.clusterSize;
    const std::uint64_t last = (e.offset + e.length - 1 - g_.dataStart) / g_.clusterSize;
    for (std::uint64_t c = first; c <= last && c < g_.clusterCount; ++c) bits_[c] = true;
  }
}

void Pacer::at(ScanProgress::Step step, std::uint64_t done, std::uint64_t total) {
  // A stop latches: after it neither callback is called again.
  if (stopped_) return;
  last_ = {step, done, total};
  if (options_.progress) options_.progress(last_);
  stopped_ = options_.stopRequested && options_.stopRequested();
}

std::optional<std::string> Search::soundShotAlone(const std::vector<Extent>& pieces) {
  const bool asks = askContinuation_;
  askContinuation_ = false;
  auto camera = soundShot(pieces);
  askContinuation_ = asks;
  return camera;
}

std::optional<std::string> Search::soundShot(const std::vector<Extent>& pieces, bool* settled,
                                             bool* refused) {
  // Starts true only when there is a continuation to ask; an answer other than Yes lowers it
  // below. An early nullopt can leave it true, so it means something only along with a returned
  // name.
  if (settled != nullptr) *settled = static_cast<bool>(options_.continuation);
  if (refused != nullptr) *refused = false;
  ++layoutsRead_;
  // Each layout reads a whole shot: a window is kept answering between them.
  pacer_.again();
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
      // The running sum is the join's offset in the pieced file, not on the card. Pieces of 8192,
      // 4096 and 4096 bytes join at 8192 and 12288; with raw data from 10000 for 5000 bytes, only
      // the second is asked about.
      join += pieces[i].length;
      if (join <= rawStart || join - rawStart >= rawLength) continue;
      std::uint64_t work = 0;
      const Continuation question{file, tree, join, rawStart, rawLength, &work};
      const Plausible answer = options_.continuation(question);
      continuationBytes_ += work;
      // Bytes decoded are charged as clusters, plus one so that an answer without work still
      // costs: 10000 bytes at 4096 a cluster cost 3 steps.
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

bool Search::soundThumbnail(const std::vector<Extent>& pieces) {
  PiecedSource file(image_, pieces);
  if (file.size() < 4) return false;
  const ByteView soi = file.read(0, 2);
  if (soi.byteAt(0) != 0xFF || soi.byteAt(1) != 0xD8) return false;
  // JPEG ends with its EOI marker, perhaps followed by a little padding.
  const std::uint64_t tail = std::min<std::uint64_t>(file.size(), 64);
  const ByteView end = file.read(file.size() - tail, static_cast<std::size_t>(tail));
  // Walks back over 0x00 and 0xFF bytes until the marker's pair turns up; another value ends the
  // search. For a tail ending FF D9 00 00, two padding bytes are passed before the pair matches.
  for (std::uint64_t i = tail - 1; i >= 1; --i) {
    if (end.byteAt(i - 1) == 0xFF && end.byteAt(i) == 0xD9) return true;
    if (end.byteAt(i) != 0 && end.byteAt(i) != 0xFF) return false;
  }
  return false;
}

std::optional<std::string> Search::check(Kind kind, const std::vector<Extent>& pieces,
                                         bool joinsVouched) {
  if (kind == Kind::Crw) return joinsVouched ? soundShotAlone(pieces) : soundShot(pieces);
  // A sound thumbnail gives an empty string, so success must be read from the optional and not
  // from the text.
  if (soundThumbnail(pieces)) return std::string();
  return std::nullopt;
}

std::vector<std::uint32_t> Search::firstFree(std::uint32_t first, std::uint64_t count,
                                             std::uint64_t before) {
  std::vector<std::uint32_t> clusters;
  const std::uint64_t span = spanClusters();
  // The spend comes last so that no step is paid once another bound has ended the loop. Claimed
  // clusters passed over still cost a step, and the list may come back shorter than `count`.
  for (std::uint64_t c = first; clusters.size() < count && c < before && c - first < span &&
                                g_.holds(static_cast<std::uint32_t>(c)) && spend();
       ++c) {
    if (claims_.free(static_cast<std::uint32_t>(c))) clusters.push_back(static_cast<std::uint32_t>(c));
  }
  return clusters;
}

std::vector<std::uint32_t> Search::freeRun(std::uint32_t first, std::uint64_t count) {
  std::vector<std::uint32_t> run;
  // Unlike firstFree, this ends at the first claimed cluster or at the card's end, since free() is
  // false for both.
  for (std::uint64_t k = first;
       run.size() < count && claims_.free(static_cast<std::uint32_t>(k)) && spend(); ++k)
    run.push_back(static_cast<std::uint32_t>(k));
  return run;
}

bool Search::spend(std::uint64_t steps) {
  if (pacer_.stopped()) return false;
  // A request larger than what is left empties the budget: with 10 steps left, asking for 12
  // leaves 0, and later requests for even one step fail.
  if (steps_ < steps) {
    steps_ = 0;
    return false;
  }
  steps_ -= steps;
  return true;
}

CardScan::SearchFigures Search::figures() const {
  CardScan::SearchFigures f;
  f.clusters = options_.maxSearchSteps - steps_;
  f.layouts = layoutsRead_;
  f.continuationBytes = continuationBytes_;
  return f;
}

std::uint64_t Search::spanClusters() const {
  // Eight times the largest shot, in clusters: 16 MiB shots on 32 KiB clusters give 4096. The
  // floor of 1 keeps the span from being zero when clusters are very large.
  return std::max<std::uint64_t>(1, options_.maxShotSize * 8 / g_.clusterSize);
}

std::optional<Header> Search::headerAt(std::uint32_t cluster) {
  if (!g_.holds(cluster) || g_.clusterSize < ciff::CiffHeaderProbeSize) return std::nullopt;
  return ReadHeader(image_.read(g_.offsetOf(cluster), ciff::CiffHeaderProbeSize));
}

bool Search::jpegAt(std::uint32_t cluster) {
  if (!g_.holds(cluster)) return false;
  const ByteView soi = image_.read(g_.offsetOf(cluster), 2);
  return soi.byteAt(0) == 0xFF && soi.byteAt(1) == 0xD8;
}

void Search::settle(Candidate& c, const std::vector<Extent>& pieces, Result result,
                    std::string camera) {
  // Claiming here keeps later firstFree and freeRun calls from handing out these clusters again.
  claims_.claim(pieces);
  FoundFile f;
  f.name = c.entry.name;
  f.cameraName = c.fromEntry ? c.entry.name : std::string();
  f.deleted = c.entry.deleted;
  f.firstCluster = c.entry.firstCluster;
  f.expectedSize = c.entry.size;
  f.pieces = pieces;
  // The size is what the pieces hold, which can differ from the entry's size kept in expectedSize.
  for (const Extent& e : pieces) f.size += e.length;
  f.result = result;
  c.found = std::move(f);
  c.camera = std::move(camera);
}

}  // namespace norvale::card::detail
