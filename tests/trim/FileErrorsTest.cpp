/*
 * Checks that PostProcessFile raises an exception naming the offending file, and changes nothing,
 * when a path is unusable. Each ErrorCase sets up its situation in a fresh TempDir and returns the
 * input and output paths. The parameterized test then takes a Snapshot of the folder, makes the
 * call, and compares the folder and the result string with their state before it.
 */
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sys/stat.h>
#endif

#include <cctype>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "CiffBuilder.h"
#include "TempDir.h"
#include "trim/PostProcess.h"

namespace norvale::test {
namespace {

namespace fs = std::filesystem;

// Everything under a folder, links not followed: what a failed call must leave as it was.
std::map<std::string, std::string> Snapshot(const fs::path& root) {
  // Keys are paths relative to the root. Each value starts with the entry's kind, so a file
  // replaced by a link shows up as a difference.
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).string();
    // Has to come before is_regular_file, which follows a link to its target: the other way round,
    // a link to a file would be recorded as the file itself.
    if (entry.is_symlink()) {
      entries[name] = "link to " + fs::read_symlink(entry.path()).string();
    } else if (entry.is_regular_file()) {
      const auto bytes = ReadFile(entry.path());
      entries[name] = "file " + std::string(bytes.begin(), bytes.end());
    } else {
      // Folders and FIFOs land here; reading a FIFO could block the test.
      entries[name] = "other";
    }
  }
  return entries;
}

struct ErrorCase {
  // Also becomes the test's name, so it must stay unique once its words are joined.
  const char* what;
  // Prepares the folder; returns input and output paths.
  std::function<std::pair<fs::path, fs::path>(const TempDir&)> setUp;
  // The file the message must name.
  const char* named;
};

std::pair<fs::path, fs::path> WithCrw(const TempDir& dir, const fs::path& output) {
  // An image of 700,000 bytes with three root entries can be trimmed, so the paths are the only
  // reason left for the call to fail.
  WriteFile(dir / "in.crw", MakeCrw(700'000, 3));
  return {dir / "in.crw", output};
}

const ErrorCase ErrorCases[] = {
    {"missing input", [](const TempDir& d) { return std::pair(d / "missing.crw", d / "out.crw"); },
     "missing.crw"},
    {"empty input",
     [](const TempDir& d) {
       WriteFile(d / "empty.crw", {});
       return std::pair(d / "empty.crw", d / "out.crw");
     },
     "empty.crw"},
    {"directory as input",
     [](const TempDir& d) {
       fs::create_directory(d / "folder.crw");
       return std::pair(d / "folder.crw", d / "out.crw");
     },
     "folder.crw"},
#ifdef _WIN32
    {"named pipe as input",
     [](const TempDir& d) {
       // The server end lives as long as the process; the client open must still fail at once.
       static const fs::path pipe =
           LR"(\\.\pipe\norvale-test-)" + std::to_wstring(GetCurrentProcessId());
       static const HANDLE server =
           CreateNamedPipeW(pipe.c_str(), PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE,
                            PIPE_UNLIMITED_INSTANCES, 4096, 4096, 0, nullptr);
       if (server == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateNamedPipeW");
       return std::pair(pipe, d / "out.crw");
     },
     "norvale-test-"},
    {"device as input", [](const TempDir& d) { return std::pair(fs::path("NUL"), d / "out.crw"); },
     "NUL"},
#else
    {"FIFO as input",
     [](const TempDir& d) {
       // With no writer, an ordinary blocking open for reading would wait for ever, so a mistake
       // here can show as a hang.
       if (::mkfifo((d / "pipe.crw").c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
       return std::pair(d / "pipe.crw", d / "out.crw");
     },
     "pipe.crw"},
    {"device as input",
     [](const TempDir& d) { return std::pair(fs::path("/dev/zero"), d / "out.crw"); }, "/dev/zero"},
#endif
    {"output in a missing folder",
     [](const TempDir& d) { return WithCrw(d, d / "no such folder" / "out.crw"); }, "out.crw"},
    {"output is a folder",
     [](const TempDir& d) {
       fs::create_directory(d / "out.crw");
       return WithCrw(d, d / "out.crw");
     },
     "out.crw"},
    {"output is the input", [](const TempDir& d) { return WithCrw(d, d / "in.crw"); }, "in.crw"},
    {"output reaches the input through a linked folder",
     [](const TempDir& d) {
       // The target is relative to the link's own folder, so alias/in.crw is in.crw itself under a
       // path that compares as different.
       fs::create_directory_symlink(".", d / "alias");
       return WithCrw(d, d / "alias" / "in.crw");
     },
     "in.crw"},
    // The part before the NUL names another file, which must not be read or written instead.
    {"NUL in the input path",
     [](const TempDir& d) {
       // Called only to write in.crw; the returned paths are dropped. The explicit length below, 6
       // + 1 + 4 = 11, is needed because a string built from the literal alone would stop at the
       // NUL.
       WithCrw(d, {});
       return std::pair(d / std::string("in.crw\0.bak", 11), d / "out.crw");
     },
     "in.crw\\0.bak: the path contains a NUL character"},
    {"NUL in the output path",
     [](const TempDir& d) { return WithCrw(d, d / std::string("out.crw\0x", 9)); },
     "out.crw\\0x: the path contains a NUL character"},
};

// GoogleTest finds this by argument-dependent lookup and shows the text for the parameter instead
// of dumping the object's bytes.
void PrintTo(const ErrorCase& c, std::ostream* out) {
  *out << c.what;
}

class PostProcessFileErrors : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(PostProcessFileErrors, RaiseNamingTheFileAndChangeNothing) {
  TempDir dir;
  std::pair<fs::path, fs::path> paths;
  try {
    paths = GetParam().setUp(dir);
  } catch (const fs::filesystem_error& error) {
    // MinGW's runtime has no symbolic links; the Windows file layer checks identity all the same.
    if (error.code() == std::errc::function_not_supported) GTEST_SKIP() << error.what();
    throw;
  }
  const auto& [input, output] = paths;
  const auto before = Snapshot(dir.path());
  // Preset so that a call which clears or sets the result before raising is caught.
  std::string result = "text from before";
  try {
    PostProcessFile(input, output, result);
    // Records a failure without leaving the test, so the checks below still report what the call
    // changed.
    ADD_FAILURE() << "no error raised";
  } catch (const std::exception& error) {
    EXPECT_NE(std::string(error.what()).find(GetParam().named), std::string::npos) << error.what();
  }
  EXPECT_EQ(result, "text from before");
  EXPECT_EQ(Snapshot(dir.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Cases, PostProcessFileErrors, ::testing::ValuesIn(ErrorCases),
                         [](const auto& info) {
                           // Builds a name of letters and digits, since GoogleTest does not accept
                           // spaces: "output is a folder" becomes OutputIsAFolder.
                           std::string name;
                           bool wordStart = true;
                           for (const char c : std::string(info.param.what)) {
                             const auto u = static_cast<unsigned char>(c);
                             if (std::isalnum(u))
                               name += wordStart ? static_cast<char>(std::toupper(u)) : c;
                             wordStart = !std::isalnum(u);
                           }
                           return name;
                         });

}  // namespace
}  // namespace norvale::test
