#include "batch/FolderWalk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <future>
#include <iostream>
#include <ostream>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "AsOtherUser.h"
#endif
#include "CiffBuilder.h"
#include "TempDir.h"
#include "batch/BatchPaths.h"
#include "io/Utf8Path.h"

namespace norvale {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::WriteFile;
using Bytes = std::vector<std::uint8_t>;

// `relative` (written with "/") below `root`, as the walk spells it.
std::string Under(const std::string& root, std::string relative) {
  for (char& c : relative)
    if (c == '/') c = PreferredSeparator();
  return root + PreferredSeparator() + relative;
}

struct OrderCase {
  const char* before;
  const char* after;
};

// Names the case by its names in test lists and failures, not by the bytes of two pointers.
void PrintTo(const OrderCase& c, std::ostream* os) {
  *os << c.before << " < " << c.after;
}

class NaturalOrder : public ::testing::TestWithParam<OrderCase> {};

TEST_P(NaturalOrder, FirstSortsBeforeSecond) {
  const auto [before, after] = GetParam();
  EXPECT_LT(NaturalCompare(before, after), 0);
  EXPECT_GT(NaturalCompare(after, before), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, NaturalOrder,
    ::testing::Values(OrderCase{"f2.crw", "f10.crw"}, OrderCase{"recup_dir.9", "recup_dir.10"},
                      OrderCase{"IMG_0099.CRW", "img_0100.crw"}, OrderCase{"a", "B"},
                      OrderCase{"a2b", "a2c"}, OrderCase{"f", "f1"},
                      // the same value: leading zeros, then bytes decide
                      OrderCase{"f007", "f7"}, OrderCase{"F1", "f1"},
                      OrderCase{"x99999999999999999999", "x100000000000000000000"}));

TEST(NaturalOrder, EqualOnlyForEqualNames) {
  EXPECT_EQ(NaturalCompare("f10.crw", "f10.crw"), 0);
  EXPECT_EQ(NaturalCompare("", ""), 0);
}

TEST(CrwNames, ExtensionAndHeaderRules) {
  EXPECT_TRUE(HasCrwExtension("a.crw"));
  EXPECT_TRUE(HasCrwExtension("IMG_0001.CRW"));
  EXPECT_TRUE(HasCrwExtension("x.CrW"));
  EXPECT_FALSE(HasCrwExtension(".crw"));
  EXPECT_FALSE(HasCrwExtension("a.crw.bak"));
  EXPECT_FALSE(HasCrwExtension("acrw"));

  EXPECT_TRUE(HasNoExtension("f0012345"));
  EXPECT_FALSE(HasNoExtension("f0012345.jpg"));
  EXPECT_FALSE(HasNoExtension(".hidden"));

  const Bytes little = test::MakeCrw(200, 2, ByteOrder::Little);
  const Bytes big = test::MakeCrw(200, 2, ByteOrder::Big);
  EXPECT_TRUE(IsCiffHeader(little));
  EXPECT_TRUE(IsCiffHeader(big));
  Bytes mixed = little;
  mixed[1] = 'M';
  EXPECT_FALSE(IsCiffHeader(mixed));
  Bytes noSignature = little;
  noSignature[9] = 'X';
  EXPECT_FALSE(IsCiffHeader(noSignature));
  EXPECT_FALSE(IsCiffHeader(std::span(little).first(CiffHeaderProbeSize - 1)));
}

// A file the walk listed as regular may be swapped for a FIFO before its header is read: the read
// must refuse it instead of waiting for a writer that never comes.
TEST(CiffHeaderProbe, ReadsRegularFilesOnlyAndNeverWaits) {
  TempDir dir;
  WriteFile(dir / "f1", test::MakeCrw(200, 2));
  WriteFile(dir / "f2", Bytes(100, 'x'));
  EXPECT_TRUE(StartsWithCiffHeader(Utf8FromPath(dir / "f1")));
  EXPECT_FALSE(StartsWithCiffHeader(Utf8FromPath(dir / "f2")));
  EXPECT_FALSE(StartsWithCiffHeader(Utf8FromPath(dir / "missing")));
  EXPECT_FALSE(StartsWithCiffHeader(Utf8FromPath(dir.path())));
#ifndef _WIN32
  const fs::path fifo = dir / "f3";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  auto probe =
      std::async(std::launch::async, [&] { return StartsWithCiffHeader(Utf8FromPath(fifo)); });
  if (probe.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the header read waits on a FIFO";
    // A writer that comes and goes releases the waiting open, so the test can end.
    ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK));
  }
  EXPECT_FALSE(probe.get());
#endif
}

// A recovered card: nested folders in counting order, names in any case, files without an
// extension, debris, earlier outputs and a link back up the tree.
class FolderWalkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Put("recup_dir.10/f10.crw", Crw());
    Put("recup_dir.2/f2.CRW", Crw());
    Put("recup_dir.2/f10.crw", Crw());
    Put("recup_dir.2/f0000123", test::MakeCrw(200, 2, ByteOrder::Big));  // no extension, CIFF
    Put("recup_dir.2/f0000124", Bytes(100, 'x'));                        // no extension, junk
    Put("recup_dir.2/f0000125", Bytes(5, 'I'));                          // too short to tell
    Put("recup_dir.2/notes.txt", Crw());
    Put("recup_dir.2/PostProcessed/f2.CRW", Crw());
    Put("recup_dir.2/postprocessed/f10.crw", Crw());
    Put("IMG_0001.CRW", Crw());
#ifndef _WIN32
    fs::create_directory_symlink("..", dir_ / "recup_dir.2/up");
#endif
    fs::create_directory(dir_ / "empty");
  }

  static Bytes Crw() {
    return test::MakeCrw(200, 2);
  }
  void Put(const std::string& relative, const Bytes& bytes) {
    fs::create_directories((dir_ / relative).parent_path());
    WriteFile(dir_ / relative, bytes);
  }
  std::string Root() const {
    return Utf8FromPath(dir_.path());
  }
  std::vector<std::string> Expected(const std::string& root) const {
    std::vector<std::string> paths;
    for (const char* relative : {"IMG_0001.CRW", "recup_dir.2/f2.CRW", "recup_dir.2/f10.crw",
                                 "recup_dir.2/f0000123", "recup_dir.10/f10.crw"}) {
      paths.push_back(Under(root, relative));
    }
    return paths;
  }

  TempDir dir_;
};

TEST_F(FolderWalkTest, FindsCrwFilesInCountingOrderOnceEach) {
  std::vector<WalkProblem> problems;
  const auto files = FindCrwFiles(Root(), [&](const WalkProblem& p) { problems.push_back(p); });
  EXPECT_EQ(files, Expected(Root()));
  EXPECT_TRUE(problems.empty());
  // A trailing separator is not doubled.
  EXPECT_EQ(FindCrwFiles(Root() + PreferredSeparator(), nullptr), Expected(Root()));
  // A folder typed with "/", which separates on Windows too, still gives paths spelt one way.
  std::string typed = Root();
  std::replace(typed.begin(), typed.end(), '\\', '/');
  EXPECT_EQ(FindCrwFiles(typed, nullptr), Expected(Root()));
}

TEST_F(FolderWalkTest, SkipsAFolderAskedFor) {
  const auto files = FindCrwFiles(Root(), nullptr, {.skipFolders = {Under(Root(), "recup_dir.2")}});
  EXPECT_EQ(files, (std::vector<std::string>{Under(Root(), "IMG_0001.CRW"),
                                             Under(Root(), "recup_dir.10/f10.crw")}));
}

#ifndef _WIN32
// A link met during the walk, to a folder or to a file, is not followed (one planted in a shared
// tree would lead to another user's files); a link given as the folder to walk is.
TEST_F(FolderWalkTest, LinksMetOnTheWayAreNotFollowedButAGivenOneIs) {
  TempDir outside;
  WriteFile(outside / "far.crw", Crw());
  fs::create_directory_symlink(outside.path(), dir_ / "zz-link");
  fs::create_symlink(outside / "far.crw", dir_ / "zz-far.crw");
  EXPECT_EQ(FindCrwFiles(Root(), nullptr), Expected(Root()));
  EXPECT_EQ(FindCrwFiles(Under(Root(), "zz-link"), nullptr),
            std::vector<std::string>{Under(Root(), "zz-link/far.crw")});
}
#endif

// Down a chain of folders and back up at every level: each level holds the next one ("d"), then a
// folder ("e") and a file ("g.crw") that come after it, so every step back up must land in the
// right folder for the rest of its entries to be found, in order.
TEST(FolderWalkDeep, EveryLevelIsFinishedOnTheWayBackUp) {
  constexpr int Depth = 64;
  TempDir dir;
  fs::path folder = dir.path();
  std::string relative;
  std::vector<std::string> expected;
  std::vector<std::string> after;  // what each level adds once the levels below are done
  for (int level = 0; level < Depth; ++level) {
    fs::create_directories(folder / "e");
    WriteFile(folder / "e/f.crw", test::MakeCrw(200, 2));
    WriteFile(folder / "g.crw", test::MakeCrw(200, 2));
    after.push_back(relative + "e/f.crw");
    after.push_back(relative + "g.crw");
    folder /= "d";
    relative += "d/";
  }
  fs::create_directory(folder);
  WriteFile(folder / "z.crw", test::MakeCrw(200, 2));
  const std::string root = Utf8FromPath(dir.path());
  expected.push_back(Under(root, relative + "z.crw"));
  for (std::size_t i = after.size(); i >= 2; i -= 2) {
    expected.push_back(Under(root, after[i - 2]));
    expected.push_back(Under(root, after[i - 1]));
  }
  std::vector<WalkProblem> problems;
  EXPECT_EQ(FindCrwFiles(root, [&](const WalkProblem& p) { problems.push_back(p); }), expected);
  EXPECT_TRUE(problems.empty());
}

TEST_F(FolderWalkTest, ExpandPathsKeepsFilesAndNamesTheFolderOfEachFoundFile) {
  const std::string loose = Under(Root(), "recup_dir.2/notes.txt");
  const auto queue =
      ExpandPaths({loose, Under(Root(), "recup_dir.10"), Under(Root(), "missing")}, nullptr);
  ASSERT_EQ(queue.size(), 3u);
  EXPECT_EQ(queue[0].path, loose);
  EXPECT_EQ(queue[0].base, "");
  EXPECT_EQ(queue[1].path, Under(Root(), "recup_dir.10/f10.crw"));
  EXPECT_EQ(queue[1].base, Under(Root(), "recup_dir.10"));
  EXPECT_EQ(queue[2].path, Under(Root(), "missing"));  // left for the run to report
}

#ifndef _WIN32
// Permissions mean nothing to root, so the walk runs as another user when the tests run as root.
TEST_F(FolderWalkTest, AnUnreadableFolderIsReportedAndSkipped) {
  fs::create_directories(dir_ / "locked/inner");
  WriteFile(dir_ / "locked/inner/hidden.crw", Crw());
  fs::permissions(dir_ / "locked", fs::perms::none);
  const std::string root = Root();
  const std::vector<std::string> expected = Expected(root);
  const test::OtherUserRun run = test::RunAsOtherUser([&] {
    std::vector<WalkProblem> problems;
    const auto files = FindCrwFiles(root, [&](const WalkProblem& p) { problems.push_back(p); });
    const bool ok = files == expected && problems.size() == 1 &&
                    problems[0].path == Under(root, "locked") &&
                    problems[0].message.find("ermission denied") != std::string::npos;
    if (!ok) {
      for (const auto& f : files) std::cerr << "found " << f << "\n";
      for (const auto& p : problems) std::cerr << "problem " << p.path << ": " << p.message << "\n";
    }
    return ok;
  });
  fs::permissions(dir_ / "locked", fs::perms::owner_all);
  if (!run.ran) GTEST_SKIP() << run.why;
  EXPECT_TRUE(run.passed);
}
#endif

}  // namespace
}  // namespace norvale
