// A trim through the Windows file layer: names only the "\\?\" form reaches, every form of a path,
// long paths, sharing, the replace of an output that another program holds open, and times.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "CiffBuilder.h"
#include "HeldHandle.h"
#include "TempDir.h"
#include "io/FileIO.h"
#include "io/Win32Path.h"
#include "trim/PostProcess.h"

namespace norvale::test {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t CrwEnd = 700'000;

Bytes Crw() {
  return WithSurplus(MakeCrw(CrwEnd, 3), 100, 5);
}

std::size_t EntryCount(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), {}));
}

// A name that ends in a dot or a space is only reached through the "\\?\" form: without it the
// system drops those characters and reads or writes another file.
TEST(WindowsPaths, NamesEndingInADotOrASpaceAreTheFilesNamed) {
  EXPECT_EQ(Win32Path(L"C:\\photos\\card.\\a.crw"), L"\\\\?\\C:\\photos\\card.\\a.crw");
  EXPECT_EQ(Win32Path(L"C:/photos/x/../a.crw "), L"\\\\?\\C:\\photos\\a.crw ");
  TempDir dir;
  const Bytes crw = Crw(), other = RandomBytes(100, 3);
  const fs::path folder = dir / L"card.";
  ASSERT_TRUE(CreateDirectoryW(Win32Path(folder).c_str(), nullptr));
  // The file the plain rules would reach instead, beside the one named.
  fs::create_directory(dir / L"card");
  WriteFile(dir / L"card" / L"a.crw", other);
  const HANDLE file = CreateFileW(Win32Path(folder / L"a.crw").c_str(), GENERIC_WRITE, 0, nullptr,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ::WriteFile(file, crw.data(), static_cast<DWORD>(crw.size()), &written, nullptr);
  CloseHandle(file);
  std::string result;
  PostProcessFile(folder / L"a.crw", folder / L"out.crw", result);
  EXPECT_EQ(result, std::string(SuccessText) + "out.crw");
  EXPECT_EQ(InputFile(folder / L"out.crw").size(), CrwEnd);
  EXPECT_FALSE(fs::exists(dir / L"card" / L"out.crw"));
  // std::filesystem reaches "card" for "card.", so the folder goes through the "\\?\" form before
  // the temporary folder is removed.
  for (const wchar_t* name : {L"a.crw", L"out.crw"}) DeleteFileW(Win32Path(folder / name).c_str());
  EXPECT_TRUE(RemoveDirectoryW(Win32Path(folder).c_str()));
  EXPECT_EQ(ReadFile(dir / L"card" / L"a.crw"), other);
}

// The same input and output reached through a drive letter, the "\\?\" form and, under wine, the
// host's drive Z:.
TEST(WindowsPaths, EveryFormOfAPathWorksEndToEnd) {
  const TempDir dir;
  const Bytes crw = Crw();
  WriteFile(dir / L"in.crw", crw);
  std::vector<std::pair<fs::path, fs::path>> forms = {
      {dir / L"in.crw", dir / L"drive.crw"},
      {L"\\\\?\\" + (dir / L"in.crw").wstring(), L"\\\\?\\" + (dir / L"prefixed.crw").wstring()},
  };
  if (const char* prefix = std::getenv("WINEPREFIX")) {
    // Wine shows the prefix's drive_c as C: and the host's root as Z:.
    const std::wstring local = dir.path().wstring();
    ASSERT_EQ(local.substr(0, 3), L"C:\\");
    const fs::path hostSide =
        fs::path(L"Z:" + fs::path(prefix).wstring() + L"\\drive_c\\" + local.substr(3))
            .make_preferred();
    forms.emplace_back(hostSide / L"in.crw", dir / L"host.crw");
    // The same file under two drive letters is still the same file.
    std::string result = "before";
    EXPECT_THROW(PostProcessFile(dir / L"in.crw", hostSide / L"in.crw", result), TrimError);
    EXPECT_EQ(result, "before");
  }
  for (const auto& [input, output] : forms) {
    std::string result;
    PostProcessFile(input, output, result);
    EXPECT_EQ(result, std::string(SuccessText) + output.filename().string()) << input;
    EXPECT_EQ(ReadFile(output), Prefix(crw, CrwEnd)) << output;
  }
  EXPECT_EQ(ReadFile(dir / L"in.crw"), crw);
}

// Folders and names past MAX_PATH (260) work without the caller knowing about "\\?\".
TEST(WindowsPaths, LongPathsWork) {
  const TempDir dir;
  std::wstring folder = dir.path().wstring();
  const fs::path first = folder + L"\\" + std::wstring(80, L'a');
  for (int i = 0; i < 4; ++i) {
    folder += L"\\" + std::wstring(80, static_cast<wchar_t>(L'a' + i));
    ASSERT_TRUE(CreateDirectoryW(Win32Path(folder).c_str(), nullptr)) << GetLastError();
  }
  const fs::path input = folder + L"\\写真_0001.CRW", output = folder + L"\\out.crw";
  ASSERT_GT(output.native().size(), 300u);
  const Bytes crw = Crw();
  const HANDLE file = CreateFileW(Win32Path(input).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(file, crw.data(), static_cast<DWORD>(crw.size()), &written, nullptr));
  CloseHandle(file);

  std::string result;
  PostProcessFile(input, output, result);
  EXPECT_EQ(result, std::string(SuccessText) + "out.crw");
  EXPECT_EQ(ReadFile(Win32Path(output)), Prefix(crw, CrwEnd));
  // The runtime's own removal may not reach names this deep; the "\\?\" form does.
  std::error_code ignored;
  fs::remove_all(Win32Path(first), ignored);
}

struct ShareCase {
  const char* what;
  DWORD access;
  DWORD share;
  bool opens;
};

// The input is read while others read it too, but not while anyone else has it open for writing.
TEST(WindowsSharing, InputOpensOnlyWhenNobodyCanWriteIt) {
  const ShareCase cases[] = {
      {"read, sharing read", GENERIC_READ, FILE_SHARE_READ, true},
      // Nobody writes, even though writers would be let in.
      {"read, sharing everything", GENERIC_READ,
       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, true},
      {"read and write, sharing everything", GENERIC_READ | GENERIC_WRITE,
       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, false},
      {"write, sharing read", GENERIC_WRITE, FILE_SHARE_READ, false},
      {"read, no sharing", GENERIC_READ, 0, false},
  };
  const TempDir dir;
  const Bytes crw = Crw();
  WriteFile(dir / L"in.crw", crw);
  for (const ShareCase& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(dir / L"out.crw");
    const Held other(dir / L"in.crw", c.access, c.share);
    ASSERT_TRUE(other.ok());
    std::string result = "before";
    if (c.opens) {
      PostProcessFile(dir / L"in.crw", dir / L"out.crw", result);
      EXPECT_EQ(ReadFile(dir / L"out.crw"), Prefix(crw, CrwEnd));
    } else {
      try {
        PostProcessFile(dir / L"in.crw", dir / L"out.crw", result);
        ADD_FAILURE() << "opened a file another program may change";
      } catch (const TrimError& error) {
        EXPECT_NE(std::string(error.what()).find("in.crw: cannot open for reading: "),
                  std::string::npos)
            << error.what();
      }
      EXPECT_EQ(result, "before");
      EXPECT_FALSE(fs::exists(dir / L"out.crw"));
    }
  }
}

// An old output that another program holds open without allowing deletion cannot be replaced: the
// file fails with the system's reason, the old output stays and no temporary is left.
TEST(WindowsSharing, AFailedReplaceKeepsTheOldOutput) {
  const TempDir dir;
  const Bytes crw = Crw(), old = RandomBytes(1'000, 9);
  WriteFile(dir / L"in.crw", crw);
  WriteFile(dir / L"out.crw", old);
  {
    const Held reader(dir / L"out.crw", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE);
    ASSERT_TRUE(reader.ok());
    std::string result = "before";
    try {
      PostProcessFile(dir / L"in.crw", dir / L"out.crw", result);
      ADD_FAILURE() << "replaced a file that is open without delete sharing";
    } catch (const TrimError& error) {
      EXPECT_NE(std::string(error.what()).find("out.crw: cannot replace output file: "),
                std::string::npos)
          << error.what();
    }
    EXPECT_EQ(result, "before");
    EXPECT_EQ(EntryCount(dir.path()), 2u) << "a temporary file was left behind";
  }
  EXPECT_EQ(ReadFile(dir / L"out.crw"), old);
  std::string result;
  PostProcessFile(dir / L"in.crw", dir / L"out.crw", result);
  EXPECT_EQ(ReadFile(dir / L"out.crw"), Prefix(crw, CrwEnd));
}

// Last access and last write time in 100 ns ticks, as the system keeps them; MinGW's
// std::filesystem reads and sets whole seconds only.
std::pair<std::uint64_t, std::uint64_t> Times(const fs::path& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return {};
  const auto ticks = [](const FILETIME& t) {
    return (static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  return {ticks(data.ftLastAccessTime), ticks(data.ftLastWriteTime)};
}

void SetTimes(const fs::path& path, std::uint64_t accessed, std::uint64_t written) {
  const HANDLE handle = CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  const FILETIME a{static_cast<DWORD>(accessed), static_cast<DWORD>(accessed >> 32)};
  const FILETIME w{static_cast<DWORD>(written), static_cast<DWORD>(written >> 32)};
  EXPECT_TRUE(SetFileTime(handle, nullptr, &a, &w));
  CloseHandle(handle);
}

// The copy keeps the input's times to the tick, both as a new output and when it replaces an old
// one: they are set after the last write and travel with the file through the rename.
TEST(WindowsTimes, TheOutputKeepsTheInputsTimesToTheTick) {
  const TempDir dir;
  WriteFile(dir / L"in.crw", Crw());
  // Times in 2004 and 2005, each with a fraction of a second.
  for (const auto& [accessed, written] :
       {std::pair<std::uint64_t, std::uint64_t>{127'305'936'001'234'567, 127'305'072'009'876'543},
        {127'541'376'005'555'555, 127'541'376'004'444'444}}) {
    SetTimes(dir / L"in.crw", accessed, written);
    std::string result;
    PostProcessFile(dir / L"in.crw", dir / L"out.crw", result);
    // Reading the input may move its access time on; the output takes it as it then stands.
    const auto [inAccessed, inWritten] = Times(dir / L"in.crw");
    const auto [outAccessed, outWritten] = Times(dir / L"out.crw");
    EXPECT_EQ(inWritten, written);
    EXPECT_EQ(outWritten, written);
    EXPECT_EQ(outAccessed, inAccessed);
  }
}

}  // namespace
}  // namespace norvale::test
