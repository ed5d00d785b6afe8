#include "batch/OutputClash.h"

#include <algorithm>
#include <vector>
#include <system_error>

#include "batch/BatchPaths.h"
#include "io/Utf8Path.h"

namespace norvale {
namespace {

namespace fs = std::filesystem;

// The name with the case of each ASCII letter swapped; the same name when it has none.
std::string SwappedCase(const std::string& name) {
  std::string swapped = name;
  for (char& c : swapped) {
    if (c >= 'a' && c <= 'z')
      c = static_cast<char>(c - 'a' + 'A');
    else if (c >= 'A' && c <= 'Z')
      c = static_cast<char>(c - 'A' + 'a');
  }
  return swapped;
}

// Whether the file system of `folder` folds case, told without writing: an entry named with
// letters is looked up under its name with their case swapped (inode numbers may differ between
// spellings through FUSE, so the lookup, not the identity, tells). None when nothing there tells.
std::optional<bool> FoldsCase(const fs::path& folder) {
  std::error_code ec;
  std::vector<std::string> names;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end && names.size() < 64;
       it.increment(ec))
    names.push_back(Utf8FromPath(it->path().filename()));
  for (const std::string& name : names) {
    const std::string swapped = SwappedCase(name);
    if (swapped == name) continue;
    // Two entries whose names differ only in case: only a file system that keeps case apart.
    if (std::find(names.begin(), names.end(), swapped) != names.end()) return false;
    return fs::exists(fs::symlink_status(folder / PathFromUtf8(swapped), ec));
  }
  // An empty folder tells nothing (its own name belongs to the file system above a mount point).
  return std::nullopt;
}

}  // namespace

std::string SameNameKey(const std::string& path, bool foldCase) {
  std::string key = Utf8FromPath(PathFromUtf8(path).lexically_normal());
  if (foldCase) {
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

std::string LooseKey(const std::string& path) {
  const std::string folded = SameNameKey(path, true);
  std::string key;
  key.reserve(folded.size());
  for (std::size_t i = 0; i < folded.size(); ++i) {
    const auto c = static_cast<unsigned char>(folded[i]);
    if (c >= 0x80) {
      // One mark for a whole multi-byte character: its cases may differ in length.
      key += '\x80';
      while (i + 1 < folded.size() && (static_cast<unsigned char>(folded[i + 1]) & 0xC0) == 0x80)
        ++i;
    } else if (HostPathStyle == PathStyle::Windows && c == '/') {
      key += '\\';
    } else {
      key += static_cast<char>(c);
    }
  }
  return key;
}

OutputClash::OutputClash() : cwd_(CurrentFolder()) {}

std::string OutputClash::absolute(const std::string& path) const {
  // A "\\?\" path is a full one, whatever std::filesystem makes of it.
  std::filesystem::path full = PathFromUtf8(WithoutVerbatimPrefix(path));
  if (!full.is_absolute()) full = cwd_ / full;
  return Utf8FromPath(full.lexically_normal());
}

void OutputClash::keep(const std::string& path, const std::string& owner) {
  std::string full = absolute(path);
  std::string key = LooseKey(full);
  kept_.emplace(std::move(key), std::pair{std::move(full), owner});
}

std::optional<std::string> OutputClash::find(const std::string& output, bool foreseen) {
  const std::string full = absolute(output);
  const auto [first, last] = kept_.equal_range(LooseKey(full));
  for (auto it = first; it != last; ++it) {
    if (sameEntry(full, it->second.first, foreseen)) return it->second.second;
  }
  return std::nullopt;
}

bool OutputClash::sameEntry(const std::string& output, const std::string& kept, bool foreseen) {
  if (output == kept) return true;
  if (foreseen) {
    // The two would be made below the nearest folder that exists, and the file system there
    // decides; a folder the run cannot make fails on its own.
    fs::path nearest = PathFromUtf8(std::string(DirectoryPart(output)));
    std::error_code ec;
    while (!fs::is_directory(nearest, ec) && nearest.has_relative_path())
      nearest = nearest.parent_path();
    return SameNameKey(output, true) == SameNameKey(kept, true) &&
           FoldsCase(nearest).value_or(false);
  }
  const std::string outFolder(DirectoryPart(output)), keptFolder(DirectoryPart(kept));
  auto [it, added] = probes_.try_emplace({outFolder, keptFolder});
  if (added) it->second = ProbeFolders(PathFromUtf8(outFolder), PathFromUtf8(keptFolder));
  // No file can be made where the output goes, so it cannot be written there either.
  if (!it->second) return false;
  if (outFolder != keptFolder && !it->second->sameFolder) return false;
  return FileNamePart(output) == FileNamePart(kept) || it->second->foldsCase;
}

}  // namespace norvale
