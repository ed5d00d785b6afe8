// norvale-bench-card card DIR COUNT: writes a recovered card dump into DIR, the same bytes on every
// run: COUNT CRW files of 3-9 MB in folders of 100 ("recup_dir.1", ... as recovery tools name
// them), a third of them with 1-64 KiB of surplus, the rest clean.
// norvale-bench-card empty DIR COUNT: writes COUNT empty ".jpg" files in folders of 100 into DIR,
// to time a walk that finds no CRW file.
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "CiffBuilder.h"

namespace {

namespace fs = std::filesystem;
constexpr std::uint32_t Seed = 20240611;
constexpr int PerFolder = 100;

void Write(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) throw std::runtime_error(path.string() + ": cannot write");
}

fs::path Folder(const fs::path& root, int index) {
  const fs::path folder = root / ("recup_dir." + std::to_string(index / PerFolder + 1));
  fs::create_directories(folder);
  return folder;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc == 4 ? argv[1] : "";
  if (mode != "card" && mode != "empty") {
    std::fprintf(stderr, "usage: norvale-bench-card card|empty DIR COUNT\n");
    return 2;
  }
  try {
    const fs::path root = argv[2];
    const int count = std::stoi(argv[3]);
    if (mode == "empty") {
      for (int i = 0; i < count; ++i)
        std::ofstream(Folder(root, i) / ("img" + std::to_string(i) + ".jpg"));
      std::printf("%d files and %d folders without a CRW file\n", count,
                  (count + PerFolder - 1) / PerFolder);
      return 0;
    }
    std::mt19937 random(Seed);
    std::uint64_t total = 0;
    int withSurplus = 0;
    for (int i = 0; i < count; ++i) {
      const auto length = 3'000'000 + random() % 6'000'001;
      // Root directories of 2 to 8 entries, both byte orders, as different cameras write them.
      const int entries = 2 + static_cast<int>(random() % 7);
      const auto order = i % 5 == 0 ? norvale::ByteOrder::Big : norvale::ByteOrder::Little;
      auto bytes =
          norvale::test::MakeCrw(length, entries, order, Seed + static_cast<std::uint32_t>(i));
      if (i % 3 == 0) {
        bytes = norvale::test::WithSurplus(std::move(bytes), 1024 + random() % (63 * 1024),
                                           Seed - static_cast<std::uint32_t>(i));
        ++withSurplus;
      }
      char name[32];
      std::snprintf(name, sizeof name, i % 2 ? "f%07d.crw" : "F%07d.CRW", i * 37 + 11);
      Write(Folder(root, i) / name, bytes);
      total += bytes.size();
    }
    std::printf("%d CRW files (%d with surplus), %llu bytes\n", count, withSurplus,
                static_cast<unsigned long long>(total));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "norvale-bench-card: %s\n", e.what());
    return 1;
  }
  return 0;
}
