// Where a run may write on file systems shared with other users or that fold case: an output never
// lands on an input, nor through another user's link on its way (POSIX only: FUSE, owners).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "AsOtherUser.h"
#include "CiffBuilder.h"
#include "RecordingSink.h"
#include "TempDir.h"
#include "batch/BatchTexts.h"
#include "batch/OutputClash.h"
#include "batch/RunBatch.h"

namespace norvale {
namespace {

namespace fs = std::filesystem;
using test::Prefix;
using test::ReadFile;
using test::RecordingSink;
using test::TempDir;
using test::WriteFile;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t CrwEnd = 700'000;
Bytes GoodCrw(std::uint32_t seed) {
  return test::WithSurplus(test::MakeCrw(CrwEnd, 3, ByteOrder::Little, seed), 100, seed + 100);
}

bool Contains(const std::string& text, std::string_view part) {
  return text.find(part) != std::string::npos;
}

// A FAT file system through FUSE, as a card reader's file system that ignores case and, through
// FUSE, gives one file another inode number under each spelling.
class FatCard {
 public:
  explicit FatCard(const fs::path& where) : image_(where / "card.img"), mount_(where / "card") {
    fs::create_directory(mount_);
    const std::string make = "truncate -s 16M '" + image_.string() + "' && mkfs.vfat '" +
                             image_.string() + "' >/dev/null 2>&1 && fusefat -o rw+ '" +
                             image_.string() + "' '" + mount_.string() + "' >/dev/null 2>&1";
    mounted_ = std::system(make.c_str()) == 0 && fs::exists(mount_ / ".") &&
               std::system(("mountpoint -q '" + mount_.string() + "'").c_str()) == 0;
  }
  ~FatCard() {
    // A card that will not unmount changes no result; the folder goes with the test's.
    if (mounted_ && std::system(("fusermount -u '" + mount_.string() + "'").c_str()) != 0) return;
  }
  FatCard(const FatCard&) = delete;
  FatCard& operator=(const FatCard&) = delete;

  bool mounted() const { return mounted_; }
  const fs::path& path() const { return mount_; }

 private:
  fs::path image_, mount_;
  bool mounted_ = false;
};

// "-o <card>/dcim" for the input folder "<card>/DCIM": on a card that ignores case the outputs
// would be the inputs, so every file fails, in a dry run too; on a case-sensitive file system the
// same spellings are two folders and the run writes.
TEST(OutputPlace, AnOutputFolderThatIsTheInputFolderUnderAnotherCaseIsRefused) {
  TempDir dir;
  const FatCard card(dir.path());
  if (!card.mounted()) GTEST_SKIP() << "no FUSE FAT file system here (fusefat, /dev/fuse)";
  for (const fs::path& root : {card.path(), dir.path() / "disk"}) {
    const bool folds = root == card.path();
    SCOPED_TRACE(root);
    fs::create_directories(root / "DCIM");
    const std::vector<Bytes> crws = {GoodCrw(1), GoodCrw(2)};
    std::vector<std::string> queue;
    for (std::size_t i = 0; i < crws.size(); ++i) {
      queue.push_back((root / "DCIM" / ("IMG_000" + std::to_string(i) + ".CRW")).string());
      WriteFile(queue.back(), crws[i]);
    }
    for (const bool dryRun : {true, false}) {
      RecordingSink window(queue);
      window.bases = {(root / "DCIM").string(), (root / "DCIM").string()};
      const BatchSummary summary =
          RunBatch(window, {.outputFolder = (root / "dcim").string(), .dryRun = dryRun});
      EXPECT_EQ(summary.succeeded, folds ? 0u : 2u) << "dry run: " << dryRun;
      for (const FileOutcome& outcome : window.outcomes) {
        EXPECT_EQ(Contains(ErrorText(outcome), ReplacesInputText), folds) << ErrorText(outcome);
      }
    }
    for (std::size_t i = 0; i < crws.size(); ++i) EXPECT_EQ(ReadFile(queue[i]), crws[i]);
    if (!folds) {
      EXPECT_EQ(ReadFile(root / "dcim/IMG_0000.CRW"), Prefix(crws[0], CrwEnd));
    }
  }
}

// Two outputs whose paths differ only in case are one file on such a card: the second fails and
// the first stays, and a dry run, which makes no folder there, says so too. On a case-sensitive
// file system both are written.
TEST(OutputPlace, TwoOutputsThatDifferOnlyInCaseAreOneOnACardThatIgnoresCase) {
  TempDir dir;
  const FatCard card(dir.path());
  if (!card.mounted()) GTEST_SKIP() << "no FUSE FAT file system here (fusefat, /dev/fuse)";
  const Bytes one = GoodCrw(1), two = GoodCrw(2);
  WriteFile(dir / "a.crw", one);
  fs::create_directories(dir / "x/Sub");
  fs::create_directories(dir / "y/sub");
  WriteFile(dir / "x/Sub/IMG.CRW", one);
  WriteFile(dir / "y/sub/IMG.CRW", two);
  // Every card holds its DCIM folder; an empty one would tell a dry run nothing.
  fs::create_directories(card.path() / "DCIM");
  for (const fs::path& out : {card.path() / "out", dir.path() / "out"}) {
    const bool folds = out == card.path() / "out";
    SCOPED_TRACE(out);
    for (const bool dryRun : {true, false}) {
      SCOPED_TRACE(dryRun ? "dry run" : "real run");
      RecordingSink window({(dir / "x/Sub/IMG.CRW").string(), (dir / "y/sub/IMG.CRW").string()});
      window.bases = {(dir / "x").string(), (dir / "y").string()};
      const BatchSummary summary =
          RunBatch(window, {.outputFolder = out.string(), .dryRun = dryRun});
      EXPECT_EQ(summary.succeeded, folds ? 1u : 2u);
      ASSERT_EQ(window.outcomes.size(), 2u);
      EXPECT_EQ(Contains(ErrorText(window.outcomes[1]), OutputTakenText), folds)
          << ErrorText(window.outcomes[1]);
      EXPECT_EQ(fs::exists(out), !dryRun);
    }
    EXPECT_EQ(ReadFile(out / "Sub/IMG.CRW"), Prefix(one, CrwEnd));
  }
}

// Below the output folder the user named, a folder link that another user planted in a shared
// folder is not followed, at any depth; the run fails that file and the victim's file stays.
TEST(OutputPlace, AnotherUsersLinkAboveTheOutputFolderIsNotFollowed) {
  if (::geteuid() != 0) GTEST_SKIP() << "a link owned by another user needs root to set up";
  TempDir dir;
  const Bytes crw = GoodCrw(1), old = test::RandomBytes(100, 8);
  fs::permissions(dir.path(), fs::perms::all);
  // The user's own files, readable to them; the shared output folder is sticky and open to all.
  fs::create_directories(dir / "in/sub/deeper");
  WriteFile(dir / "in/sub/deeper/IMG.CRW", crw);
  fs::create_directories(dir / "shared");
  fs::permissions(dir / "shared", fs::perms::all | fs::perms::sticky_bit);
  // The victim (the same user, as far as the files go) has an unrelated file of that name.
  fs::create_directories(dir / "victim/deeper");
  WriteFile(dir / "victim/deeper/IMG.CRW", old);
  for (const char* path : {"victim", "victim/deeper", "victim/deeper/IMG.CRW"}) {
    ASSERT_EQ(::chown((dir / path).c_str(), test::NobodyId, test::NobodyId), 0);
  }
  // Planted by root, one level above the folder the output goes into.
  fs::create_directory_symlink(dir / "victim", dir / "shared/sub");
  const test::OtherUserRun run = test::RunAsOtherUser([&] {
    for (const bool dryRun : {true, false}) {
      RecordingSink window({(dir / "in/sub/deeper/IMG.CRW").string()});
      window.bases = {(dir / "in").string()};
      const BatchSummary summary =
          RunBatch(window, {.outputFolder = (dir / "shared").string(), .dryRun = dryRun});
      if (dryRun) continue;
      if (summary.succeeded != 0 || window.outcomes.size() != 1 ||
          !Contains(ErrorText(window.outcomes[0]), "symbolic link that belongs to another user")) {
        return false;
      }
    }
    return true;
  });
  ASSERT_TRUE(run.ran) << run.why;
  EXPECT_TRUE(run.passed) << "the planted link was followed, or the failure was not reported";
  EXPECT_EQ(ReadFile(dir / "victim/deeper/IMG.CRW"), old);
  EXPECT_EQ(std::distance(fs::directory_iterator(dir / "victim/deeper"), {}), 1);
}

// The output folder itself as a link: followed when the user or the administrator made it, or when
// it lies in a folder no one else writes to; refused, in a dry run too and before any folder is
// made, when another user planted it in a shared folder (it would send the outputs into the
// victim's files).
TEST(OutputPlace, TheOutputFolderIsNotAnotherUsersLinkInASharedFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "a link owned by another user needs root to set up";
  constexpr uid_t Planter = 2;  // neither the user running the program nor root
  struct Case {
    const char* name;
    uid_t linkOwner;
    fs::perms holding;
    bool followed;
  };
  const Case cases[] = {
      {"another user's link in a shared folder", Planter, fs::perms::all, false},
      {"the administrator's link in a shared folder", 0, fs::perms::all, true},
      {"another user's link in a folder only root writes", Planter,
       fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
           fs::perms::others_read | fs::perms::others_exec,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Bytes crw = GoodCrw(1), old = test::RandomBytes(100, 8);
    fs::permissions(dir.path(), fs::perms::all);
    fs::create_directories(dir / "in");
    WriteFile(dir / "in/IMG.CRW", crw);
    ASSERT_EQ(::chown((dir / "in").c_str(), test::NobodyId, test::NobodyId), 0);
    ASSERT_EQ(::chown((dir / "in/IMG.CRW").c_str(), test::NobodyId, test::NobodyId), 0);
    fs::create_directories(dir / "victim");
    WriteFile(dir / "victim/IMG.CRW", old);
    for (const char* path : {"victim", "victim/IMG.CRW"})
      ASSERT_EQ(::chown((dir / path).c_str(), test::NobodyId, test::NobodyId), 0);
    fs::create_directories(dir / "share");
    fs::create_directory_symlink(dir / "victim", dir / "share/trimmed");
    ASSERT_EQ(::lchown((dir / "share/trimmed").c_str(), c.linkOwner, c.linkOwner), 0);
    fs::permissions(dir / "share", c.holding);
    const test::OtherUserRun run = test::RunAsOtherUser([&] {
      for (const bool dryRun : {true, false}) {
        RecordingSink window({(dir / "in/IMG.CRW").string()});
        const BatchSummary summary = RunBatch(
            window, {.outputFolder = (dir / "share/trimmed").string(), .dryRun = dryRun});
        const bool refused =
            summary.succeeded == 0 && window.outcomes.size() == 1 &&
            Contains(ErrorText(window.outcomes[0]), "symbolic link that belongs to another user");
        if (refused == c.followed) return false;
      }
      return true;
    });
    ASSERT_TRUE(run.ran) << run.why;
    EXPECT_TRUE(run.passed);
    EXPECT_EQ(ReadFile(dir / "victim/IMG.CRW"), c.followed ? Prefix(crw, CrwEnd) : old);
  }
}

// The user's own links below the output folder are followed, and missing folders are made.
TEST(OutputPlace, TheUsersOwnLinksBelowTheOutputFolderAreFollowed) {
  TempDir dir;
  const Bytes crw = GoodCrw(1);
  fs::create_directories(dir / "in/a/b");
  WriteFile(dir / "in/a/b/IMG.CRW", crw);
  fs::create_directories(dir / "elsewhere");
  fs::create_directories(dir / "out");
  fs::create_directory_symlink(dir / "elsewhere", dir / "out/a");
  RecordingSink window({(dir / "in/a/b/IMG.CRW").string()});
  window.bases = {(dir / "in").string()};
  EXPECT_EQ(RunBatch(window, {.outputFolder = (dir / "out").string()}).succeeded, 1u);
  EXPECT_EQ(ReadFile(dir / "elsewhere/b/IMG.CRW"), Prefix(crw, CrwEnd));
}

// A stream reached through a descriptor link (what /dev/stdin is) has no folder beside it: none is
// made, even with a regular file behind the descriptor, and nothing is written.
TEST(OutputPlace, NoFolderBesideADescriptorLink) {
  TempDir dir;
  WriteFile(dir / "real.crw", GoodCrw(1));
  const int fd = ::open((dir / "real.crw").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  fs::create_directory(dir / "dev");
  fs::create_symlink("/proc/self/fd/" + std::to_string(fd), dir / "dev/stdin");
  RecordingSink window({(dir / "dev/stdin").string()});
  const BatchSummary summary = RunBatch(window);
  ::close(fd);
  EXPECT_EQ(summary.succeeded, 0u);
  EXPECT_FALSE(fs::exists(dir / "dev/PostProcessed"));
}

// Another run into the same folder that removes an output of this one frees its file number, which
// its next file may get; that file is not taken for an output of this run.
TEST(OutputPlace, AFileNumberReusedByAnotherRunIsNotTakenForAnOutputOfThisRun) {
  TempDir dir;
  fs::create_directories(dir / "in");
  fs::create_directories(dir / "out");
  WriteFile(dir / "in/a.crw", GoodCrw(1));
  WriteFile(dir / "in/b.crw", GoodCrw(2));
  RecordingSink window({(dir / "in/a.crw").string(), (dir / "in/b.crw").string()});
  bool reused = false;
  window.onPump = [&](int pump) {
    if (pump != 2) return;  // after the first file's result line
    struct stat first {};
    ASSERT_EQ(::lstat((dir / "out/a.crw").c_str(), &first), 0);
    fs::remove(dir / "out/a.crw");
    for (int attempt = 0; attempt < 1000 && !reused; ++attempt) {
      WriteFile(dir / "out/b.crw", {'x'});
      struct stat next {};
      reused = ::lstat((dir / "out/b.crw").c_str(), &next) == 0 && next.st_ino == first.st_ino;
      if (!reused) fs::remove(dir / "out/b.crw");
    }
  };
  const BatchSummary summary = RunBatch(window, {.outputFolder = (dir / "out").string()});
  if (!reused) GTEST_SKIP() << "this file system gave the freed file number to no new file";
  EXPECT_EQ(summary.succeeded, 2u) << ErrorText(window.outcomes.at(1));
  EXPECT_EQ(ReadFile(dir / "out/b.crw"), Prefix(GoodCrw(2), CrwEnd));
}

TEST(OutputPlace, LooseKeysMatchEverySpellingACaseFoldingFileSystemCouldTakeAsOne) {
  EXPECT_EQ(LooseKey("/Card/DCIM/Img.CRW"), LooseKey("/card/dcim/img.crw"));
  EXPECT_EQ(LooseKey("/card/\xC3\x89t\xC3\xA9"), LooseKey("/card/\xC3\xA9T\xC3\x89"));  // Été, éTÉ
  EXPECT_NE(LooseKey("/card/a"), LooseKey("/card/b"));
  EXPECT_NE(LooseKey("/card/a"), LooseKey("/card/a/"));
}

}  // namespace
}  // namespace norvale
