// The search for the pieces of a file that did not read whole: the holes a camera fills in order,
// then a tail piece placed by the root directory the file's last bytes point to.

#include <algorithm>

#include "Search.h"

namespace norvale::card::detail {

namespace {

constexpr std::uint64_t Chunk = 1 << 20;
// A root directory of more entries than this is taken for chance bytes: cameras write 3 to 6.
constexpr std::uint64_t MaxRootEntries = 255;
// Layouts that come out the same as the one accepted, looked at before it is taken as the only one.
constexpr std::uint32_t MaxSameLayouts = 64;
// Compressed bytes of a row, generously: sets how far above the bisection's border the walk starts.
constexpr std::uint64_t RowBytesGuess = 4096;

}  // namespace

struct Search::TailFound {
  std::vector<Extent> pieces;
  std::string camera;
  // Two layouts that differ inside the raw data both hold: the clusters they share from the
  // start are all that is sure.
  std::optional<std::vector<std::uint32_t>> ambiguousPrefix;
};

// A file of `count` clusters from `first` whose last cluster is taken to be `last`.
struct Search::Tail {
  std::uint32_t first = 0;
  std::uint64_t size = 0;
  std::uint64_t count = 0;
  std::uint64_t last = 0;
};

void Search::resolveKnown(Candidate& c) {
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
  std::vector<std::uint32_t> run = freeRun(first, count);
  if (run.size() == count) {
    const auto pieces = ExtentsOf(g_, run, size);
    if (auto camera = check(c.kind, pieces)) return settle(c, pieces, Result::Recovered, *camera);
  }
  const auto freeOnes = firstFree(first, count);
  if (freeOnes.size() == count && freeOnes != run) {
    const auto pieces = ExtentsOf(g_, freeOnes, size);
    if (auto camera = check(c.kind, pieces)) return settle(c, pieces, Result::Reassembled, *camera);
  }
  if (c.kind == Kind::Crw && count >= 2) {
    if (auto found = tailSearch(first, size, *header)) {
      if (!found->ambiguousPrefix) return settle(c, found->pieces, Result::Reassembled, found->camera);
      run = std::move(*found->ambiguousPrefix);
      c.properties = found->pieces;
    }
  }
  // Cut short, never whole: the first piece, ending before the last cluster of the file.
  run.resize(std::min<std::uint64_t>(run.size(), count - 1));
  settle(c, ExtentsOf(g_, run, run.size() * g_.clusterSize), Result::Incomplete, {});
}

// Whether the last cluster `tail` can end a file of `size` bytes: the root directory that the
// file's last 4 bytes point to lies where the size says it does. Only the bytes of this cluster
// (and the one before) are read; what cannot be told this way passes to the full check.
bool Search::tailFits(std::uint32_t tail, std::uint64_t size, const Header& h) {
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

// Tails in cluster order from the first cluster on; for each tail that its root directory
// places, the tail piece from the longest run of unclaimed clusters ending there down to its
// last cluster alone, the head being the first unclaimed clusters before it. At most the search
// span of clusters looked at, and options.maxLayouts layouts read in full.
std::optional<Search::TailFound> Search::tailSearch(std::uint32_t first, std::uint64_t size,
                                                    const Header& h) {
  const std::uint64_t count = clustersFor(size);
  std::uint32_t layouts = 0;
  const std::uint64_t span = spanClusters();
  for (std::uint64_t t = first + 1;
       t - first < span && g_.holds(static_cast<std::uint32_t>(t)) && spend(); ++t) {
    const auto last = static_cast<std::uint32_t>(t);
    if (!claims_.free(last) || !tailFits(last, size, h)) continue;
    const Tail tail{first, size, count, t};
    std::uint64_t longest = 1;
    while (longest < count - 1 && t - longest > first &&
           claims_.free(static_cast<std::uint32_t>(t - longest)) && spend())
      ++longest;
    const std::uint64_t start =
        options_.continuation ? bisectTail(tail, longest, layouts) : longest;
    if (auto found = walkTail(tail, start, layouts)) return found;
    if (layouts >= options_.maxLayouts) return std::nullopt;
  }
  return std::nullopt;
}

// The layout whose tail piece is the `length` clusters ending at the tail's last cluster, the
// head the first unclaimed clusters before it; empty when the head finds no room.
std::vector<std::uint32_t> Search::layoutOf(const Tail& tail, std::uint64_t length) {
  const std::uint64_t tailStart = tail.last - length + 1;
  auto clusters = firstFree(tail.first, tail.count - length, tailStart);
  if (clusters.size() != tail.count - length) return {};
  for (std::uint64_t k = tailStart; k <= tail.last; ++k) clusters.push_back(static_cast<std::uint32_t>(k));
  return clusters;
}

// Longer tails than the true one put the join before the true join, where the rows break:
// refused. The shortest refused length is found in log2(longest) layouts, and the walk starts
// JoinRows average rows' clusters above it, past the rows that blur the border.
std::uint64_t Search::bisectTail(const Tail& tail, std::uint64_t longest, std::uint32_t& layouts) {
  std::uint64_t low = 1, high = longest + 1;  // refused at high, not known below low
  while (low < high && layouts < options_.maxLayouts && steps_ > 0 && !pacer_.stopped()) {
    const std::uint64_t mid = low + (high - low) / 2;
    const auto clusters = layoutOf(tail, mid);
    bool refused = false;
    ++layouts;
    if (!clusters.empty()) soundShot(ExtentsOf(g_, clusters, tail.size), nullptr, &refused);
    if (refused) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  const std::uint64_t slack = (JoinRows + 2) * RowBytesGuess / g_.clusterSize + 2;
  return std::min(longest, high + slack);
}

// Tail lengths from `start` down to one cluster. The first layout that holds is weighed against
// the next different one: if that holds too, the join lies in raw data that only the
// continuation question can settle.
std::optional<Search::TailFound> Search::walkTail(const Tail& tail, std::uint64_t start,
                                                  std::uint32_t& layouts) {
  std::optional<TailFound> found;
  bool foundSettled = false;
  std::vector<std::uint32_t> accepted;
  std::uint32_t same = 0;
  for (std::uint64_t m = start; m >= 1 && steps_ > 0 && !pacer_.stopped(); --m) {
    auto clusters = layoutOf(tail, m);
    if (clusters.empty()) break;  // a shorter tail needs a longer head: no room
    // The same layout, split elsewhere: after a few, the others are taken to be the same too.
    if (found && clusters == accepted) {
      if (++same >= MaxSameLayouts) break;
      continue;
    }
    if (layouts++ >= options_.maxLayouts) break;
    const auto pieces = ExtentsOf(g_, clusters, tail.size);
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
  return found;
}

void Search::resolveHeader(Candidate& c, bool acrossGaps) {
  const std::uint32_t first = c.entry.firstCluster;
  const auto header = headerAt(first);
  if (!header || !claims_.free(first)) {
    c.overwritten = true;
    return;
  }
  const std::uint64_t limit = clustersFor(options_.maxShotSize);
  const std::vector<std::uint32_t> clusters =
      acrossGaps ? firstFree(first, limit) : freeRun(first, limit);
  if (auto end = findEnd(clusters, *header)) {
    const auto pieces = ExtentsOf(g_, clusters, end->first);
    c.entry.size = end->first;
    settle(c, pieces, pieces.size() == 1 ? Result::Recovered : Result::Reassembled, end->second);
  }
}

// The first length at which the stream reads as a sound CIFF file: its last 4 bytes point back
// to a root directory of n entries that ends right there. Each byte is looked at once; at most
// options.maxLayouts places are read in full.
std::optional<std::pair<std::uint64_t, std::string>> Search::findEnd(
    const std::vector<std::uint32_t>& clusters, const Header& h) {
  const auto stream = ExtentsOf(g_, clusters, clusters.size() * g_.clusterSize);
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
      if (auto camera = soundShot(ExtentsOf(g_, clusters, q + 4))) return std::pair(q + 4, *camera);
    }
  }
  return std::nullopt;
}

void Search::cutShort(Candidate& c) {
  const auto run = freeRun(c.entry.firstCluster, clustersFor(options_.maxShotSize));
  settle(c, ExtentsOf(g_, run, run.size() * g_.clusterSize), Result::Incomplete, {});
}

}  // namespace norvale::card::detail
