// Files found by their headers: one pass over the clusters nothing claims, for CIFF headers and for
// folders that nothing reaches any more, each at a cluster's start.

#include <algorithm>
#include <cstdio>
#include <set>

#include "Search.h"

namespace norvale::card::detail {

namespace {

constexpr std::uint64_t Chunk = 1 << 20;

}  // namespace

ClusterPass PassOverFreeClusters(ScanContext& s) {
  const Geometry& g = s.g;
  const Claims& claims = s.search.claims();
  ClusterPass pass;
  const std::uint64_t probe = std::min<std::uint64_t>(g.clusterSize, 96);
  const std::uint64_t perChunk = std::max<std::uint64_t>(1, Chunk / g.clusterSize);
  std::uint64_t nextTell = 2;
  for (std::uint64_t c = 2; c - 2 < g.clusterCount && !s.pacer.stopped();) {
    const auto cluster = static_cast<std::uint32_t>(c);
    if (!claims.free(cluster)) {
      ++c;
      continue;
    }
    // Told once a chunk's worth of clusters on, however the free ones lie.
    if (c >= nextTell) {
      s.pacer.at(ScanProgress::Step::Clusters, c - 2, g.clusterCount);
      nextTell = c + perChunk;
    }
    // The free clusters in a row, read at once up to a chunk.
    std::uint64_t run = 1;
    while (run < perChunk && c - 2 + run < g.clusterCount && claims.free(static_cast<std::uint32_t>(c + run)))
      ++run;
    const std::uint64_t length = run == 1 ? probe : (run - 1) * g.clusterSize + probe;
    const ByteView bytes = s.image.read(g.offsetOf(cluster), static_cast<std::size_t>(length));
    for (std::uint64_t k = 0; k < run; ++k) {
      const ByteView first = bytes.sub(k * g.clusterSize, probe);
      const auto at = static_cast<std::uint32_t>(c + k);
      if (ReadHeader(first)) {
        pass.headers.push_back(at);
      } else if (g.system == FileSystem::ExFat
                     ? OpensExFatFolder(first)
                     : OpensFatFolder(first, at) || ContinuesFatFolder(first)) {
        pass.folders.push_back(at);
      }
    }
    c += run;
  }
  return pass;
}

std::vector<Candidate> UnnamedHeaders(const std::vector<std::uint32_t>& headers,
                                      const std::vector<Candidate>& named) {
  std::set<std::uint32_t> firsts;
  for (const Candidate& c : named) firsts.insert(c.entry.firstCluster);
  std::vector<Candidate> unnamed;
  for (const std::uint32_t h : headers) {
    if (firsts.count(h) != 0) continue;
    Candidate c;
    c.fromEntry = false;
    c.entry.firstCluster = h;
    char name[32];
    std::snprintf(name, sizeof name, "CLUSTER_%u.CRW", static_cast<unsigned>(h));
    c.entry.name = name;
    unnamed.push_back(std::move(c));
  }
  return unnamed;
}

}  // namespace norvale::card::detail
