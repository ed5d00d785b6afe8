// Files found by their directory entries: the name, first cluster and exact size each entry still
// gives, deleted entries too.

#include <algorithm>

#include "Search.h"

namespace norvale::card::detail {

namespace {

// The clusters the file system says the entry's file is stored in: the table's chain of a live
// file, or its clusters in a row where the camera wrote it in one piece; nullopt when it says
// nothing (deleted, or a chain wiped or reused).
std::optional<std::vector<std::uint32_t>> StoredIn(const DirEntry& e, Kind kind, std::uint64_t count,
                                                   Fat& fat) {
  std::optional<std::vector<std::uint32_t>> chain;
  if (e.deleted) return chain;
  if (!e.contiguous) chain = fat.chain(e.firstCluster, count);
  // A live file stored in one piece by exFAT's word, or any other live file without its chain
  // (the table wiped): the camera wrote it there, and no search may take it for a gap.
  if (!chain && (e.contiguous || kind == Kind::Other)) {
    chain.emplace();
    for (std::uint64_t k = 0; k < count; ++k) chain->push_back(static_cast<std::uint32_t>(e.firstCluster + k));
  }
  return chain;
}

}  // namespace

void EntryFiles::take(ScanContext& s, FolderWalk& walk, Fat& fat) {
  const Geometry& g = s.g;
  Claims& claims = s.search.claims();
  for (DirEntry& e : walk.takeEntries()) {
    if (e.isFolder || e.size == 0 || !g.holds(e.firstCluster)) continue;
    if (!known_.emplace(e.folder, e.firstCluster, e.size, e.name).second) continue;
    // No camera writes a shot or thumbnail this large: such an entry is some other file.
    const Kind kind = e.size > s.options.maxShotSize ? Kind::Other : KindOf(e.name);
    // Each file's clusters are paid for from the search budget, however many entries there are.
    const std::uint64_t count = s.search.clustersFor(e.size);
    if (count > g.clusterCount - (e.firstCluster - 2u) || !s.search.spend(count)) continue;
    const auto chain = StoredIn(e, kind, count, fat);
    if (kind == Kind::Other) {
      if (chain) claims.claim(ExtentsOf(g, *chain, e.size));
      continue;
    }
    Candidate c;
    c.entry = std::move(e);
    c.kind = kind;
    // A chain that another file holds already, or that does not read as the file, is left to
    // the search: the table may have been reused since.
    if (chain && std::all_of(chain->begin(), chain->end(),
                             [&](std::uint32_t k) { return claims.free(k); })) {
      const auto pieces = ExtentsOf(g, *chain, c.entry.size);
      // A live chain is the file system's word for where the pieces join: the decoder is not
      // asked; the structure, which a table reused since would not pass, is checked.
      if (const auto camera = s.search.check(kind, pieces, true))
        s.search.settle(c, pieces, Result::Recovered, *camera);
    }
    candidates_.push_back(std::move(c));
  }
  for (const std::uint32_t c : walk.takeFolderClusters()) claims.claim(c);
}

void EntryFiles::sortForSearch() {
  std::stable_sort(candidates_.begin(), candidates_.end(), [](const Candidate& a, const Candidate& b) {
    if (a.entry.deleted != b.entry.deleted) return !a.entry.deleted;
    return a.entry.firstCluster < b.entry.firstCluster;
  });
}

void EntryFiles::settleInOnePiece(ScanContext& s) {
  const Geometry& g = s.g;
  const std::uint64_t total = candidates_.size();
  for (std::size_t i = 0; i < candidates_.size() && !s.pacer.stopped(); ++i) {
    Candidate& c = candidates_[i];
    s.pacer.at(ScanProgress::Step::Whole, i, total);
    if (c.found) continue;
    const std::uint64_t count = s.search.clustersFor(c.entry.size);
    bool whole = count <= g.clusterCount && c.entry.firstCluster - 2u <= g.clusterCount - count;
    for (std::uint64_t k = 0; whole && k < count; ++k)
      whole = s.search.claims().free(static_cast<std::uint32_t>(c.entry.firstCluster + k)) &&
              s.search.spend();
    if (!whole) continue;
    const auto pieces = ExtentsOf(g, s.search.firstFree(c.entry.firstCluster, count), c.entry.size);
    if (auto camera = s.search.check(c.kind, pieces))
      s.search.settle(c, pieces, Result::Recovered, *camera);
  }
}

}  // namespace norvale::card::detail
