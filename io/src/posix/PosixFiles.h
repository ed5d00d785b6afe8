#pragma once

// What the POSIX file layer's two sources share; not part of the layer's interface.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>

#include "io/FileIO.h"

namespace norvale::posix {

[[noreturn]] void Fail(const std::filesystem::path& file, const std::string& what, int error);
std::string RandomSuffix();
// The named temporary in progress, for RemovePendingTemporary (see there).
void RegisterPending(int folder, const std::string& name);
void ClearPending();
// ".norvale-", twelve hexadecimal digits, ".tmp".
std::string HiddenName();
// stat, or lstat when `follow` is false; false when it fails, and for a path holding a NUL, which
// the call would take for the shorter path before it.
bool StatOf(const std::filesystem::path& path, struct stat& st, bool follow);

using detail::UniqueFd;

inline constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

[[noreturn]] void RefuseForeignLink(const std::filesystem::path& target, bool last);
// Opens the folder `name` inside `parent`, following a symbolic link only when the user running
// the program owns it; -1 on failure, with errno set or `foreignLink` true.
int OpenChildFolder(int parent, const std::filesystem::path& name, bool& foreignLink);
// Opens `folder` as a directory, its last component by the rule of OpenChildFolder.
UniqueFd OpenFolder(const std::filesystem::path& folder, const std::filesystem::path& target);

// Why a folder below a root could not be opened.
struct FolderProblem {
  int error = 0;             // errno of the failed call
  bool foreignLink = false;  // a component is a link that another user owns
  bool making = false;       // the failed call was the one that makes a missing folder
  bool last = false;         // the failing component is the folder itself
};
// Opens `root`, then each component of `below` relative to the one before (see OpenChildFolder);
// with `create`, a missing component is made first.
UniqueFd OpenFolderBelow(const std::filesystem::path& root, const std::filesystem::path& below,
                         bool create, FolderProblem& problem);
// The target's folder below `root`, when the target lies below it.
std::optional<std::filesystem::path> FolderBelow(const std::filesystem::path& target,
                                                 const std::filesystem::path& root);
// Removes temporaries of killed runs from `folder`, once per folder a process.
void RemoveStaleTemporaries(int folder, const std::string& mine);
// Raises when `name` in `folderFd` is one of the protected entries.
void RefuseProtected(int folderFd, const std::filesystem::path& name,
                     std::span<const FileIdentity> protectedEntries,
                     const std::filesystem::path& target);

}  // namespace norvale::posix
