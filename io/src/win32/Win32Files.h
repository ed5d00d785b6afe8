#pragma once

// What the Windows file layer's two sources share; not part of the layer's interface.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "io/FileIO.h"

namespace norvale::win32 {

std::string Utf8FromWide(const std::wstring& wide);
// The system's own words for an error code, in UTF-8.
std::string SystemMessage(DWORD error);
[[noreturn]] void Fail(const std::filesystem::path& file, const std::string& what, DWORD error);
std::wstring RandomSuffix();

using detail::UniqueHandle;

struct Identity {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  DWORD links = 0;
  DWORD attributes = 0;
  bool operator==(const Identity& other) const {
    return volume == other.volume && file == other.file;
  }
};

bool IdentityOf(HANDLE handle, Identity& identity);
// Opens a file or folder only to ask about it; `follow` false stops at a junction or link itself.
// None for a path holding a NUL (see RefuseNul).
UniqueHandle OpenForQuery(const std::filesystem::path& path, bool follow);
// The full path a handle reaches, links and junctions resolved.
std::filesystem::path FinalPath(HANDLE handle);
// Names in a folder match whatever their case, as the file system sees them.
bool SameName(const std::filesystem::path& a, const std::filesystem::path& b);

// Opens and holds a folder; a junction or link there is followed only when the user owns it.
UniqueHandle OpenFolder(const std::filesystem::path& folder, const std::filesystem::path& target,
                        bool last = true);
// The components of `below`, without empty and "." ones.
std::vector<std::filesystem::path> PartsOf(const std::filesystem::path& below);
// The target's folder below `root`, when the target lies below it.
std::optional<std::filesystem::path> FolderBelow(const std::filesystem::path& target,
                                                 const std::filesystem::path& root);
// Holds every folder between `root` and the target's folder to OpenFolder's rule.
void CheckFoldersBelow(const std::filesystem::path& root, const std::filesystem::path& below,
                       const std::filesystem::path& target);

}  // namespace norvale::win32
