#pragma once

// What the drop benchmarks share: the card they drop and the figures they print.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "ui/DropNotice.h"

namespace norvale::bench {

using Clock = std::chrono::steady_clock;

// A carved card as a recovery tool leaves it: `count` files with CRW names spread over `folders`
// folders "recup_dir.1", ... under `root`. A drop only walks and lists them, so a few bytes each
// will do. Returns the folders, which are what the user drops.
inline std::vector<std::filesystem::path> MakeDropCard(const std::filesystem::path& root, int count,
                                                       int folders) {
  std::vector<std::filesystem::path> dropped;
  for (int f = 0; f < folders; ++f) {
    dropped.push_back(root / ("recup_dir." + std::to_string(f + 1)));
    std::filesystem::create_directories(dropped.back());
  }
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%07d.crw", 13000 + i * 7);
    std::ofstream(dropped[static_cast<std::size_t>(i % folders)] / name) << "II";
  }
  return dropped;
}

// The drop benchmarks' arguments, [FILES [ROUNDS]]; nothing, after the usage, when they make no
// sense.
struct DropArgs {
  int files = 800;
  int rounds = 5;
};

inline std::optional<DropArgs> ReadDropArgs(int argc, char** argv) {
  DropArgs args;
  if (argc > 1) args.files = std::atoi(argv[1]);
  if (argc > 2) args.rounds = std::atoi(argv[2]);
  if (args.files > 0 && args.rounds > 0) return args;
  std::fprintf(stderr, "usage: %s [FILES [ROUNDS]]\n", argv[0]);
  return std::nullopt;
}

inline double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

// The walk of the dropped folders alone, without a window: the part of a drop that no list can
// make faster.
inline void PrintWalkFigure(const std::vector<std::filesystem::path>& folders) {
  std::vector<std::string> paths;
  for (const auto& folder : folders) paths.push_back(folder.string());
  std::vector<double> times;
  std::size_t found = 0;
  for (int i = 0; i < 3; ++i) {
    const auto start = Clock::now();
    found = ExpandDrop(paths).queue.size();
    times.push_back(Ms(Clock::now() - start));
  }
  std::sort(times.begin(), times.end());
  std::printf("walk alone: %zu files found in %.1f ms (median of 3)\n", found, times[1]);
}

// One drop: from the drop to every file listed and painted, and the longest stretch inside it in
// which the window handled no input.
struct DropTiming {
  Clock::duration listed{};
  Clock::duration longestDeaf{};
};

// Prints the rounds and their medians; true when the median meets `targetMs`.
inline bool PrintDropFigures(const char* window, std::vector<DropTiming> rounds, int files,
                             double targetMs) {
  for (std::size_t i = 0; i < rounds.size(); ++i)
    std::printf("  round %zu: listed after %7.1f ms, window deaf for at most %7.1f ms\n", i + 1,
                Ms(rounds[i].listed), Ms(rounds[i].longestDeaf));
  const auto median = [&rounds](auto field) {
    std::vector<double> values;
    for (const DropTiming& round : rounds) values.push_back(Ms(round.*field));
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
  };
  const double listed = median(&DropTiming::listed);
  const double deaf = median(&DropTiming::longestDeaf);
  std::printf(
      "%s: %d dropped files listed in %.1f ms (median of %zu), deaf for %.1f ms at most;"
      " target %.0f ms: %s\n",
      window, files, listed, rounds.size(), deaf, targetMs, listed <= targetMs ? "met" : "MISSED");
  return listed <= targetMs;
}

}  // namespace norvale::bench
