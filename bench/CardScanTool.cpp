// norvale-bench-card-scan IMAGE [BASELINE] [RUNS]: scans a card image as norvale-cli --card does
// (the row decoder settling joins) RUNS times (5 by default) and prints the median scan time, the
// shots by result and what the search for pieces cost: files looked for, clusters looked at,
// layouts read whole, bytes decoded. With BASELINE, the same card before it was formatted (every
// file's chain intact, so nothing to search), the difference of the two medians per reassembled
// shot is the search's own time per shot.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "card/Card.h"
#include "ciff/CiffFile.h"

namespace {

struct Timed {
  double ms = 0;
  norvale::card::CardScan scan;
};

Timed Scan(const char* path, int runs) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> times;
  Timed t;
  for (int i = 0; i < runs; ++i) {
    norvale::ciff::FileSource source(path);
    norvale::card::CardOptions options;
    options.continuation = norvale::card::DecodeAcrossJoin;
    const auto start = Clock::now();
    t.scan = norvale::card::ScanCard(source, options);
    times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  t.ms = times[times.size() / 2];
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 4) {
    std::fprintf(stderr, "usage: norvale-bench-card-scan IMAGE [BASELINE] [RUNS]\n");
    return 2;
  }
  try {
    const int runs = argc == 4 ? std::max(1, std::atoi(argv[3])) : 5;
    const Timed card = Scan(argv[1], runs);
    int counts[3] = {0, 0, 0};
    std::uint64_t pieces = 0;
    for (const auto& shot : card.scan.shots) {
      ++counts[static_cast<int>(shot.crw.result)];
      if (shot.crw.result == norvale::card::Result::Reassembled) pieces += shot.crw.pieces.size();
    }
    const int reassembled = counts[static_cast<int>(norvale::card::Result::Reassembled)];
    const auto& f = card.scan.pieceSearch;
    std::printf("scan of %s: %.1f ms (median of %d), %zu shots: %d recovered, %d reassembled (%llu pieces), %d incomplete\n",
                argv[1], card.ms, runs, card.scan.shots.size(), counts[0], reassembled,
                static_cast<unsigned long long>(pieces), counts[2]);
    std::printf("search for pieces: %u files looked for, %llu clusters looked at, %llu layouts read whole, %.1f MiB decoded\n",
                f.files, static_cast<unsigned long long>(f.clusters), static_cast<unsigned long long>(f.layouts),
                static_cast<double>(f.continuationBytes) / (1 << 20));
    if (reassembled > 0) {
      std::printf("per reassembled shot: %.0f clusters looked at, %.1f layouts, %.2f MiB decoded\n",
                  static_cast<double>(f.clusters) / reassembled, static_cast<double>(f.layouts) / reassembled,
                  static_cast<double>(f.continuationBytes) / reassembled / (1 << 20));
    }
    if (argc >= 3) {
      const Timed baseline = Scan(argv[2], runs);
      std::printf("scan of the card before its format (%zu shots, nothing to search): %.1f ms\n",
                  baseline.scan.shots.size(), baseline.ms);
      if (reassembled > 0) {
        std::printf("search time per reassembled shot: %.1f ms\n", (card.ms - baseline.ms) / reassembled);
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "norvale-bench-card-scan: %s\n", e.what());
    return 1;
  }
  return 0;
}
