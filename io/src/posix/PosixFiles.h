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
#include <utility>

#include "io/FileIO.h"

namespace norvale::posix {

[[noreturn]] void Fail(const std::filesystem::path& file, const std::string& what, int error);
int Fd(std::intptr_t handle);
std::string RandomSuffix();
// The named temporary in progress, for RemovePendingTemporary (see there).
void RegisterPending(int folder, const std::string& name);
void ClearPending();
void RefuseNul(const std::filesystem::path& path);
// ".norvale-", twelve hexadecimal digits, ".tmp".
std::string HiddenName();

// Owns a file descriptor: closed when it goes, whatever path leaves the scope.
class ScopedFd {
 public:
  explicit ScopedFd(int fd = -1) : fd_(fd) {}
  ~ScopedFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  ScopedFd(const ScopedFd&) = delete;
  ScopedFd& operator=(const ScopedFd&) = delete;
  ScopedFd(ScopedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  ScopedFd& operator=(ScopedFd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

inline constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

[[noreturn]] void RefuseForeignLink(const std::filesystem::path& target, bool last);
// Opens the folder `name` inside `parent`, following a symbolic link only when the user running
// the program owns it; -1 on failure, with errno set or `foreignLink` true.
int OpenChildFolder(int parent, const std::filesystem::path& name, bool& foreignLink);
// Opens `folder` as a directory, its last component by the rule of OpenChildFolder.
ScopedFd OpenFolder(const std::filesystem::path& folder, const std::filesystem::path& target);

// Why a folder below a root could not be opened.
struct FolderProblem {
  int error = 0;             // errno of the failed call
  bool foreignLink = false;  // a component is a link that another user owns
  bool making = false;       // the failed call was the one that makes a missing folder
  bool last = false;         // the failing component is the folder itself
};
// Opens `root`, then each component of `below` relative to the one before (see OpenChildFolder);
// with `create`, a missing component is made first.
ScopedFd OpenFolderBelow(const std::filesystem::path& root, const std::filesystem::path& below,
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
