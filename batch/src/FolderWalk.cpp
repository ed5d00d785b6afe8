#include "batch/FolderWalk.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <system_error>

#include "batch/BatchPaths.h"
#include "trim/Utf8Path.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "trim/Win32Path.h"
#endif

namespace norvale {
namespace fs = std::filesystem;
namespace {

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

// Natural order without the final tie-break on bytes.
int CompareCounting(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      // Leading zeros carry no value; the longer remaining run is the larger number.
      while (i < a.size() && a[i] == '0') ++i;
      while (j < b.size() && b[j] == '0') ++j;
      std::size_t ei = i;
      std::size_t ej = j;
      while (ei < a.size() && IsDigit(a[ei])) ++ei;
      while (ej < b.size() && IsDigit(b[ej])) ++ej;
      if (ei - i != ej - j) return ei - i < ej - j ? -1 : 1;
      if (const int c = a.substr(i, ei - i).compare(b.substr(j, ej - j)); c != 0) return c;
      i = ei;
      j = ej;
      continue;
    }
    const auto x = static_cast<unsigned char>(Lower(a[i]));
    const auto y = static_cast<unsigned char>(Lower(b[j]));
    if (x != y) return x < y ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

// The real folder behind `path`, links resolved, so that two ways into one folder compare equal.
std::string FolderKey(const fs::path& path) {
#ifdef _WIN32
  // MinGW's canonical() resolves no junction or symbolic link, so a link loop would give a new
  // path at every level; the volume and the file index name the folder itself.
  const HANDLE folder = CreateFileW(Win32Path(path).c_str(), FILE_READ_ATTRIBUTES,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION info{};
    const BOOL known = GetFileInformationByHandle(folder, &info);
    CloseHandle(folder);
    if (known) {
      const std::uint64_t index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
      return "volume " + std::to_string(info.dwVolumeSerialNumber) + ", file " +
             std::to_string(index);
    }
  }
#endif
  std::error_code ec;
  const fs::path real = fs::canonical(path, ec);
  return Utf8FromPath(ec ? path.lexically_normal() : real);
}

bool StartsWithCiffHeader(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::array<std::uint8_t, CiffHeaderProbeSize> bytes{};
  in.read(reinterpret_cast<char*>(bytes.data()), bytes.size());
  return in.gcount() == static_cast<std::streamsize>(bytes.size()) && IsCiffHeader(bytes);
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  if (last == '/' || (HostPathStyle == PathStyle::Windows && (last == '\\' || last == ':')))
    return folder + name;
  return folder + PreferredSeparator() + name;
}

class Walker {
 public:
  Walker(const WalkProblemHandler& onProblem, const WalkOptions& options)
      : onProblem_(onProblem), otherFiles_(options.otherFiles) {
    for (const std::string& folder : options.skipFolders)
      skipped_.insert(FolderKey(PathFromUtf8(folder)));
  }

  void walk(const std::string& folder) {
    const fs::path path = PathFromUtf8(folder);
    const std::string key = FolderKey(path);
    if (skipped_.contains(key) || !visited_.insert(key).second) return;

    struct Entry {
      std::string name;
      fs::directory_entry entry;
    };
    std::vector<Entry> entries;
    std::error_code ec;
    fs::directory_iterator it(path, ec);
    if (ec) return report(folder, ec);
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      if (ec) break;
      entries.push_back({Utf8FromPath(it->path().filename()), *it});
    }
    if (ec) report(folder, ec);
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return NaturalCompare(a.name, b.name) < 0; });

    for (const Entry& e : entries) {
      // The type comes from the folder listing; only links and unknown types cost a stat.
      std::error_code typeError;
      if (e.entry.is_directory(typeError)) {
        if (!EqualsIgnoringCase(e.name, OutputFolderName)) walk(Join(folder, e.name));
      } else if (e.entry.is_regular_file(typeError)) {
        if (HasCrwExtension(e.name) ||
            (HasNoExtension(e.name) && StartsWithCiffHeader(e.entry.path()))) {
          files_.push_back(Join(folder, e.name));
        } else if (otherFiles_) {
          ++*otherFiles_;
        }
      }
    }
  }

  std::vector<std::string> take() { return std::move(files_); }

 private:
  void report(const std::string& folder, const std::error_code& ec) {
    if (onProblem_) onProblem_({folder, "cannot read folder: " + ec.message()});
  }

  const WalkProblemHandler& onProblem_;
  std::size_t* otherFiles_;
  std::set<std::string> skipped_;
  std::set<std::string> visited_;
  std::vector<std::string> files_;
};

}  // namespace

bool HasCrwExtension(std::string_view fileName) {
  return fileName.size() > 4 && EqualsIgnoringCase(fileName.substr(fileName.size() - 4), ".crw");
}

bool HasNoExtension(std::string_view fileName) {
  // A leading dot marks a hidden name, not an extension.
  return fileName.find('.', 1) == std::string_view::npos && !fileName.empty() &&
         fileName.front() != '.';
}

bool IsCiffHeader(std::span<const std::uint8_t> first) {
  if (first.size() < CiffHeaderProbeSize) return false;
  const bool little = first[0] == 'I' && first[1] == 'I';
  const bool big = first[0] == 'M' && first[1] == 'M';
  return (little || big) && std::memcmp(first.data() + 6, "HEAPCCDR", 8) == 0;
}

int NaturalCompare(std::string_view a, std::string_view b) {
  if (const int c = CompareCounting(a, b); c != 0) return c;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

std::vector<std::string> FindCrwFiles(const std::string& folder,
                                      const WalkProblemHandler& onProblem,
                                      const WalkOptions& options) {
  Walker walker(onProblem, options);
  // Found paths are shown to the user; a folder given as "C:/card" must not make "C:/card\f.crw".
  walker.walk(WithPreferredSeparators(folder));
  return walker.take();
}

std::vector<QueuedFile> ExpandPaths(const std::vector<std::string>& paths,
                                    const WalkProblemHandler& onProblem,
                                    const WalkOptions& options) {
  std::vector<QueuedFile> queue;
  for (const std::string& path : paths) {
    if (!IsFolder(path)) {
      queue.push_back({path, {}});
      continue;
    }
    for (std::string& file : FindCrwFiles(path, onProblem, options))
      queue.push_back({std::move(file), path});
  }
  return queue;
}

bool IsFolder(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(PathFromUtf8(path), ec);
}

}  // namespace norvale
