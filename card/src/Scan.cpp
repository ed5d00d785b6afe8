// The shots of a card: entries first, then CIFF headers no entry names; pieces found from where
// the CIFF structure says its records lie.

#include "Search.h"

namespace norvale::card {

namespace {

using detail::Candidate;
using detail::ScanContext;
using Step = ScanProgress::Step;

// What is left after the files that read whole: each searched for in pieces, in card order,
// entries before unnamed headers. The figures count what this step cost.
CardScan::SearchFigures SearchPieces(ScanContext& s, std::vector<Candidate>& named,
                                     std::vector<Candidate>& unnamed) {
  detail::Search& search = s.search;
  const CardScan::SearchFigures before = search.figures();
  CardScan::SearchFigures cost;
  const std::uint64_t total = named.size() + unnamed.size();
  std::uint64_t done = 0;
  for (Candidate& c : named) {
    s.pacer.at(Step::Pieces, done++, total);
    if (c.found || c.overwritten || s.pacer.stopped()) continue;
    ++cost.files;
    search.resolveKnown(c);
  }
  for (Candidate& c : unnamed) {
    s.pacer.at(Step::Pieces, done++, total);
    if (c.found || c.overwritten || s.pacer.stopped()) continue;
    ++cost.files;
    search.resolveHeader(c, true);
    if (!c.found) search.cutShort(c);
  }
  const CardScan::SearchFigures after = search.figures();
  cost.clusters = after.clusters - before.clusters;
  cost.layouts = after.layouts - before.layouts;
  cost.continuationBytes = after.continuationBytes - before.continuationBytes;
  return cost;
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
  detail::Pacer pacer(options);
  pacer.at(Step::Folders, 0, 1);
  auto boot = detail::FindBootSector(image);
  scan.geometry = boot ? *boot : GuessGeometry(image, [&](std::uint64_t done, std::uint64_t total) {
    pacer.at(Step::Folders, done, total);
    return !pacer.stopped();
  });
  const Geometry& g = scan.geometry;
  if (g.clusterSize == 0 || g.clusterCount == 0 || pacer.stopped()) {
    scan.stopped = pacer.stopped();
    return scan;
  }

  detail::Fat fat(image, g, options.maxSearchSteps);
  detail::FolderWalk walk(image, g, fat);
  detail::Search search(image, g, options, pacer);
  ScanContext s{image, g, options, pacer, search};
  detail::EntryFiles entries;
  walk.readRoot();
  for (const std::uint32_t c : walk.takeFolderClusters()) search.claims().claim(c);
  entries.take(s, walk, fat);

  const detail::ClusterPass pass = detail::PassOverFreeClusters(s);
  for (const std::uint32_t c : pass.folders) walk.readOrphan(c);
  entries.take(s, walk, fat);

  // Pieces are looked for only once every file in one piece holds its clusters.
  entries.sortForSearch();
  std::vector<Candidate>& named = entries.candidates();
  std::vector<Candidate> unnamed = detail::UnnamedHeaders(pass.headers, named);
  entries.settleInOnePiece(s);
  for (std::size_t i = 0; i < unnamed.size() && !pacer.stopped(); ++i) {
    pacer.at(Step::Whole, named.size() + i, named.size() + unnamed.size());
    search.resolveHeader(unnamed[i], false);
  }
  scan.pieceSearch = SearchPieces(s, named, unnamed);

  for (const Candidate& c : named) scan.overwritten += c.overwritten ? 1 : 0;
  scan.shots = detail::PairShots(named, unnamed);
  detail::CountRows(s, scan.shots, named, unnamed);
  detail::NameShots(scan.shots);
  if (pacer.stopped()) {
    scan.stopped = true;
    scan.shots.clear();
  }
  return scan;
}

}  // namespace norvale::card
