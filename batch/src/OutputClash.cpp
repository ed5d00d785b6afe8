#include "batch/OutputClash.h"

#include "batch/BatchPaths.h"
#include "io/Utf8Path.h"

namespace norvale {

std::string LooseKey(const std::string& path) {
  std::string key;
  key.reserve(path.size());
  for (std::size_t i = 0; i < path.size(); ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    if (c >= 'A' && c <= 'Z') {
      key += static_cast<char>(c - 'A' + 'a');
    } else if (c >= 0x80) {
      // One mark for a whole multi-byte character: its cases may differ in length.
      key += '\x80';
      while (i + 1 < path.size() && (static_cast<unsigned char>(path[i + 1]) & 0xC0) == 0x80) ++i;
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

std::optional<std::string> OutputClash::find(const std::string& output) {
  const std::string full = absolute(output);
  const auto [first, last] = kept_.equal_range(LooseKey(full));
  for (auto it = first; it != last; ++it) {
    if (sameEntry(full, it->second.first)) return it->second.second;
  }
  return std::nullopt;
}

bool OutputClash::sameEntry(const std::string& output, const std::string& kept) {
  if (output == kept) return true;
  const std::string outFolder(DirectoryPart(output)), keptFolder(DirectoryPart(kept));
  auto [it, added] = probes_.try_emplace({outFolder, keptFolder});
  if (added) it->second = ProbeFolders(PathFromUtf8(outFolder), PathFromUtf8(keptFolder));
  // No file can be made where the output goes, so it cannot be written there either.
  if (!it->second) return false;
  if (outFolder != keptFolder && !it->second->sameFolder) return false;
  return FileNamePart(output) == FileNamePart(kept) || it->second->foldsCase;
}

}  // namespace norvale
