// What only the Windows file layer has to get right on its own: path forms, folders past
// MAX_PATH, and a temporary that nobody else opens and that goes with its handle.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "HeldHandle.h"
#include "TempDir.h"
#include "WindowsTree.h"
#include "io/FileIO.h"
#include "io/Win32Path.h"

namespace norvale::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

std::size_t EntryCount(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

struct PathCase {
  const wchar_t* given;
  const wchar_t* expected;  // nullptr: unchanged
};

// Short paths pass as given; long ones get the "\\?\" form, UNC paths its UNC variant.
TEST(Win32Path, PrefixesOnlyLongPaths) {
  const std::wstring longName(300, L'x');
  const std::wstring folder = L"C:\\photos\\" + longName;
  const PathCase cases[] = {
      {L"C:\\photos\\a.crw", nullptr},
      {L"a.crw", nullptr},
      {L"NUL", nullptr},
      {L"\\\\?\\C:\\photos\\a.crw", nullptr},
  };
  for (const PathCase& c : cases) {
    EXPECT_EQ(Win32Path(c.given), c.expected ? c.expected : c.given);
  }
  EXPECT_EQ(Win32Path(folder + L"\\a.crw"), L"\\\\?\\" + folder + L"\\a.crw");
  // Forward slashes and dot segments are resolved first: the "\\?\" form takes names literally.
  EXPECT_EQ(Win32Path(L"C:/photos/./" + longName + L"/x/../a.crw"),
            L"\\\\?\\" + folder + L"\\a.crw");
  EXPECT_EQ(Win32Path(L"\\\\server\\share\\" + longName + L"\\a.crw"),
            L"\\\\?\\UNC\\server\\share\\" + longName + L"\\a.crw");
}

// The folder tests, sizes and folder making the run relies on reach every path that only the
// "\\?\" form reaches, as the file reads and writes do. (Wine does not enforce MAX_PATH, but it
// does drop a dot or a space at the end of a name that is not given in that form.)
TEST(WindowsPaths, FoldersAreTestedAndMadeThroughTheLongPathForm) {
  const TempDir dir;
  const RemovedAtExit removed(dir.path());
  const std::wstring base = dir.path().wstring(), name(100, L'n');
  const struct {
    const char* what;
    fs::path root;  // missing, with its parent
  } cases[] = {
      {"past MAX_PATH", base + L"\\" + name + L"\\" + name + L"\\" + name},
      {"a name ending in a dot", base + L"\\card.\\out."},
      {"a name ending in a space", base + L"\\card \\out "},
      {"given in the \\\\?\\ form", LR"(\\?\)" + base + L"\\given.\\out"},
  };
  const Bytes bytes = RandomBytes(1'234, 5);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(KindOfPath(c.root), PathKind::Missing);
    ASSERT_FALSE(MakeFoldersBelow(c.root, L"sub.\\PostProcessed"));
    const fs::path folder = c.root / L"sub." / L"PostProcessed", file = c.root / L"sub." / L"f.crw";
    EXPECT_EQ(KindOfPath(c.root), PathKind::Folder);
    EXPECT_EQ(KindOfPath(folder), PathKind::Folder);
    WriteFile(Win32Path(file), bytes);
    EXPECT_EQ(KindOfPath(file), PathKind::Other);
    EXPECT_EQ(RegularFileSize(file), bytes.size());
    EXPECT_EQ(RegularFileSize(folder), std::nullopt);
    // Made again: nothing to do. A file where a folder goes: the system's refusal.
    EXPECT_FALSE(MakeFoldersBelow(c.root, L"sub.\\PostProcessed"));
    EXPECT_EQ(MakeFoldersBelow(file, L"x").value(), ERROR_ALREADY_EXISTS);
    EXPECT_TRUE(MakeFoldersBelow(file / L"x", L"y"));
  }
  // Without the prefix the system would have made and found these under names cut short.
  EXPECT_EQ(KindOfPath(base + L"\\card"), PathKind::Missing);
  EXPECT_EQ(KindOfPath(base + L"\\given"), PathKind::Missing);
}

// "\\?\C:\x" is held by the drive's root; its parent path would be the volume's device.
TEST(WindowsPaths, TheHoldingFolderOfAPrefixedPathIsAFolder) {
  const PathCase cases[] = {
      {LR"(\\?\C:\photos)", LR"(\\?\C:\)"},
      {LR"(\\?\C:\)", LR"(\\?\C:\)"},
      {LR"(\\?\C:\photos\card.)", LR"(\\?\C:\photos)"},
      {LR"(\\?\UNC\server\share\photos)", LR"(\\?\UNC\server\share)"},
      {LR"(C:\photos\card)", LR"(C:\photos)"},
      {LR"(C:\)", LR"(C:\)"},
  };
  for (const PathCase& c : cases) EXPECT_EQ(HoldingFolder(c.given).native(), c.expected) << c.given;
}

// While it is written the temporary is marked for deletion, so a process that dies part-way leaves
// nothing; nobody else can open it meanwhile.
TEST(WindowsSharing, TheTemporaryIsPrivateAndGoesWithItsHandle) {
  const TempDir dir;
  fs::path temp;
  {
    AtomicOutputFile output(dir / L"out.crw");
    temp = output.temporaryPath();
    const Held other(temp, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    EXPECT_FALSE(other.ok());
  }
  EXPECT_FALSE(fs::exists(temp));
  EXPECT_EQ(EntryCount(dir.path()), 0u);
}

}  // namespace
}  // namespace norvale::test
