// POSIX output files and identities: every spelling of a file is one entry, and temporaries that
// killed runs left behind are swept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "TempDir.h"
#include "io/FileIO.h"

namespace norvale::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t Length = 700'000;
const Bytes Input = RandomBytes(Length + 50, 9);
const Bytes Written(Input.begin(), Input.begin() + Length);
const Bytes Old = RandomBytes(100, 8);

// The identity names the entry the file was found by wherever the path goes through links or
// "..", so every spelling of one input protects the same entry.
TEST(OutputSafety, EverySpellingOfAFileHasOneIdentity) {
  TempDir dir;
  fs::create_directories(dir / "card/sub");
  WriteFile(dir / "card/IMG_0001.CRW", Input);
  fs::create_directory_symlink("card/sub", dir / "deep");
  fs::create_symlink("card/IMG_0001.CRW", dir / "file-link.crw");
  const auto real = IdentifyFile(dir / "card/IMG_0001.CRW");
  ASSERT_TRUE(real);
  EXPECT_EQ(real->name, "IMG_0001.CRW");
  for (const fs::path& spelling :
       {dir / "card/./IMG_0001.CRW", dir / "card/sub/../IMG_0001.CRW", dir / "deep/../IMG_0001.CRW",
        dir / "file-link.crw", dir / "deep/../../file-link.crw"}) {
    const auto identity = IdentifyFile(spelling);
    ASSERT_TRUE(identity) << spelling;
    EXPECT_EQ(*identity, *real) << spelling;
  }
  EXPECT_FALSE(IdentifyFile(dir / "card/missing.crw"));
  EXPECT_FALSE(IdentifyFile(dir / "card/IMG_0001.CRW/"));
}

// A named temporary that a killed run left behind (where the file system has no unnamed files, or
// between naming an unnamed one and its rename) is removed by the next run that writes into that
// folder, named temporary or not, once it has lain still a moment; one that a live run holds,
// another user's, and names not of this program's pattern stay.
TEST(OutputSafety, StaleTemporariesOfKilledRunsAreRemoved) {
  const std::vector<std::string> stale = {".norvale-0123456789ab.tmp",
                                          ".norvale-probe-00000000ffff.tmp"};
  const std::vector<std::string> kept = {".norvale-held00000000.tmp", ".norvale-123.tmp",
                                         "norvale-0123456789ab.tmp", ".norvale-0123456789AB.tmp"};
  std::vector<std::unique_ptr<TempDir>> dirs;
  std::vector<int> held;
  for (int i = 0; i < 2; ++i) {
    const TempDir& dir = *dirs.emplace_back(std::make_unique<TempDir>());
    WriteFile(dir / "in.crw", Input);
    for (const auto& name : stale) WriteFile(dir / name, Old);
    for (const auto& name : kept) WriteFile(dir / name, Old);
    WriteFile(dir / ".norvale-aaaaaaaaaaaa.tmp", Old);
    held.push_back(::open((dir / ".norvale-aaaaaaaaaaaa.tmp").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(held.back(), 0);
    ASSERT_EQ(::flock(held.back(), LOCK_EX), 0);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(2'500));
  for (const bool unnamed : {false, true}) {
    SCOPED_TRACE(unnamed ? "unnamed temporary" : "named temporary");
    const TempDir& dir = *dirs[unnamed ? 1 : 0];
    const InputFile input(dir / "in.crw");
    OutputSettings settings;
    settings.unnamedTemporary = unnamed;
    AtomicOutputFile output(dir / "out.crw", settings);
    WritePrefix(input, Length, output);
    output.commit();
    for (const auto& name : stale) EXPECT_FALSE(fs::exists(dir / name)) << name;
    for (const auto& name : kept) EXPECT_TRUE(fs::exists(dir / name)) << name;
    EXPECT_TRUE(fs::exists(dir / ".norvale-aaaaaaaaaaaa.tmp")) << "a live run's temporary went";
    EXPECT_EQ(ReadFile(dir / "out.crw"), Written);
  }
  for (const int fd : held) ::close(fd);
}

}  // namespace
}  // namespace norvale::test
