// norvale-bench-walk [DEPTH...]: times the folder walk (-r) down one chain of folders DEPTH deep
// (default 250, 500, 1000 and 2000), a CRW file every 100 levels and at the bottom, and prints the
// time per walk and per folder. A walk whose cost grows with the number of folders shows the same
// time per folder at every depth.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "CiffBuilder.h"
#include "TempDir.h"
#include "batch/FolderWalk.h"
#include "io/Utf8Path.h"

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::vector<int> depths;
  for (int i = 1; i < argc; ++i) depths.push_back(std::atoi(argv[i]));
  if (depths.empty()) depths = {250, 500, 1000, 2000};

  const std::vector<std::uint8_t> crw = norvale::test::MakeCrw(200, 2);
  for (const int depth : depths) {
    norvale::test::TempDir dir;
    fs::path folder = dir.path();
    std::size_t planted = 0;
    for (int level = 1; level <= depth; ++level) {
      folder /= "d";
      fs::create_directory(folder);
      if (level % 100 == 0 || level == depth) {
        norvale::test::WriteFile(folder / "f.crw", crw);
        ++planted;
      }
    }
    std::size_t problems = 0;
    const auto start = std::chrono::steady_clock::now();
    const auto files = norvale::FindCrwFiles(norvale::Utf8FromPath(dir.path()),
                                             [&](const norvale::WalkProblem&) { ++problems; });
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
    std::printf("walk %5d folders deep: %8.3f s, %7.2f us per folder; %zu of %zu files found%s\n",
                depth, took.count(), took.count() * 1e6 / depth, files.size(), planted,
                problems != 0 ? ", with problems" : "");
    if (files.size() != planted || problems != 0) return 1;
  }
  return 0;
}
