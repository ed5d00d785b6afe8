// POSIX folders: made and opened link by link, probed, flushed, swept of stale temporaries.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <climits>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "PosixFiles.h"
#include "io/FileError.h"
#include "io/FileIO.h"
#include "io/Utf8Path.h"

namespace norvale {
namespace posix {
namespace {

bool SameFolder(const struct stat& folder, const FileIdentity& id) {
  return static_cast<std::uint64_t>(folder.st_dev) == id.folderVolume &&
         static_cast<std::uint64_t>(folder.st_ino) == id.folder;
}

// ".norvale-" or ".norvale-probe-", twelve hexadecimal digits, ".tmp": the names this program
// gives its temporary files, and no others.
bool IsTemporaryName(std::string_view name) {
  for (const std::string_view prefix : {".norvale-probe-", ".norvale-"}) {
    if (!name.starts_with(prefix) || !name.ends_with(".tmp")) continue;
    const std::string_view digits = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    if (digits.size() == 12 && digits.find_first_not_of("0123456789abcdef") == digits.npos) {
      return true;
    }
  }
  return false;
}

struct CloseFolderStream {
  void operator()(DIR* dir) const noexcept { ::closedir(dir); }
};

}  // namespace

[[noreturn]] void RefuseForeignLink(const std::filesystem::path& target, bool last) {
  throw FileError(target, std::string(last ? "the output folder" : "a folder of the output path") +
                              " is a symbolic link that belongs to another user; it is not "
                              "followed");
}

// Opens the folder `name` inside `parent`. A symbolic link there is followed only when the user
// running the program owns it: a link that someone else planted in a shared folder must not send
// the outputs elsewhere (the rule of Linux's protected_symlinks). -1 on failure, with errno set
// or `foreignLink` true.
int OpenChildFolder(int parent, const std::filesystem::path& name, bool& foreignLink) {
  // Most folders are no link at all: one open settles them.
  if (const int fd = ::openat(parent, name.c_str(), FolderFlags | O_NOFOLLOW); fd >= 0) return fd;
  if (errno != ELOOP && errno != ENOTDIR) return -1;
  const int notFolder = errno;
  // The link itself, so the owner checked and the text followed come from the same link.
  const UniqueFd link(::openat(parent, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  struct stat st {};
  if (link.get() < 0 || ::fstat(link.get(), &st) != 0 || !S_ISLNK(st.st_mode)) {
    errno = notFolder;
    return -1;
  }
  if (st.st_uid != ::geteuid()) {
    foreignLink = true;
    return -1;
  }
  char text[PATH_MAX];
  const ssize_t length = ::readlinkat(link.get(), "", text, sizeof text - 1);
  if (length <= 0) {
    if (length == 0) errno = ENOENT;
    return -1;
  }
  text[length] = '\0';
  return ::openat(parent, text, FolderFlags);
}

// Opens `folder` as a directory, its last component by the rule of OpenChildFolder.
UniqueFd OpenFolder(const std::filesystem::path& folder, const std::filesystem::path& target) {
  const std::filesystem::path last = folder.filename();
  if (last.empty() || last == "." || last == "..") {
    UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), FolderFlags));
    if (fd.get() < 0) Fail(target, "cannot open output folder", errno);
    return fd;
  }
  if (UniqueFd fd(::open(folder.c_str(), FolderFlags | O_NOFOLLOW)); fd.get() >= 0) return fd;
  if (errno != ELOOP && errno != ENOTDIR) Fail(target, "cannot open output folder", errno);
  const std::filesystem::path parentPath = folder.parent_path();
  const UniqueFd parent(
      ::open(parentPath.empty() ? "." : parentPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (parent.get() < 0) Fail(target, "cannot open output folder", errno);
  bool foreignLink = false;
  UniqueFd fd(OpenChildFolder(parent.get(), last, foreignLink));
  if (foreignLink) RefuseForeignLink(target, true);
  if (fd.get() < 0) Fail(target, "cannot open output folder", errno);
  return fd;
}

// Opens `root` (links followed: the user named it), then each component of `below` relative to
// the folder opened before it, by the rule of OpenChildFolder; with `create`, a missing component
// is made first. Nothing below `root` can be swapped for a link to elsewhere half-way.
UniqueFd OpenFolderBelow(const std::filesystem::path& root, const std::filesystem::path& below,
                         bool create, FolderProblem& problem) {
  UniqueFd folder(::open(root.empty() ? "." : root.c_str(), FolderFlags));
  if (folder.get() < 0) {
    problem.error = errno;
    return folder;
  }
  std::vector<std::filesystem::path> parts;
  for (const std::filesystem::path& part : below) {
    if (!part.empty() && part != ".") parts.push_back(part);
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    problem.last = i + 1 == parts.size();
    if (create && ::mkdirat(folder.get(), parts[i].c_str(), 0777) != 0 && errno != EEXIST) {
      problem.error = errno;
      problem.making = true;
      return UniqueFd();
    }
    const int child = OpenChildFolder(folder.get(), parts[i], problem.foreignLink);
    if (child < 0) {
      // What is in the way of a folder to be made is a file, as mkdir tells.
      problem.error = create && errno == ENOTDIR ? EEXIST : errno;
      return UniqueFd();
    }
    folder = UniqueFd(child);
  }
  return folder;
}

// The target's folder below `root`, when the target lies below it.
std::optional<std::filesystem::path> FolderBelow(const std::filesystem::path& target,
                                                 const std::filesystem::path& root) {
  if (root.empty()) return std::nullopt;
  const std::filesystem::path below = target.parent_path().lexically_relative(root);
  if (below.empty() || *below.begin() == "..") return std::nullopt;
  return below;
}

namespace {

// Whether `folder` has not been swept yet by this process. A removed folder's number can come
// back as a new folder's, so its birth time is part of the key where the file system keeps one.
bool FirstSweepOf(int folder) {
  std::array<std::uint64_t, 5> key{};
  struct statx self {};
  if (::statx(folder, "", AT_EMPTY_PATH, STATX_INO | STATX_BTIME, &self) == 0) {
    const bool born = (self.stx_mask & STATX_BTIME) != 0;
    key = {self.stx_dev_major, self.stx_dev_minor, self.stx_ino,
           born ? static_cast<std::uint64_t>(self.stx_btime.tv_sec) : 0,
           born ? self.stx_btime.tv_nsec : 0u};
  } else {
    struct stat old {};
    if (::fstat(folder, &old) != 0) return false;
    key = {static_cast<std::uint64_t>(old.st_dev), 0, static_cast<std::uint64_t>(old.st_ino), 0, 0};
  }
  static std::mutex lock;
  static std::vector<std::array<std::uint64_t, 5>> swept;
  const std::scoped_lock guard(lock);
  if (std::find(swept.begin(), swept.end(), key) != swept.end()) return false;
  swept.push_back(key);
  return true;
}

}  // namespace

// A temporary file that outlived its run (killed where the system keeps no unnamed files, as on
// FUSE exFAT): removed when it is the user's own, no live run holds its lock, and its status has
// not changed for a moment (a run takes its lock just after creating the file, and the lock goes
// just before the rename). Once per folder a process, when it first writes a temporary there.
void RemoveStaleTemporaries(int folder, const std::string& mine) {
  if (!FirstSweepOf(folder)) return;
  UniqueFd listing(::openat(folder, ".", FolderFlags));
  if (!listing) return;
  const std::unique_ptr<DIR, CloseFolderStream> dir(::fdopendir(listing.get()));
  if (!dir) return;
  (void)listing.release();  // the stream closes it now
  constexpr time_t quietSeconds = 2;
  const time_t now = ::time(nullptr);
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name == mine || !IsTemporaryName(name)) continue;
    const UniqueFd file(
        ::openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid() || now - st.st_ctime < quietSeconds) {
      continue;
    }
    if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0) ::unlinkat(folder, entry->d_name, 0);
  }
}

// A run never replaces an input of its own: not through a linked output folder that leads into
// an input's folder, nor a case-insensitive spelling of its name. Another link to an input in
// another place is only an entry; replacing it leaves the input as it is.
void RefuseProtected(int folderFd, const std::filesystem::path& name,
                     std::span<const FileIdentity> protectedEntries,
                     const std::filesystem::path& target) {
  if (protectedEntries.empty()) return;
  struct stat folder {};
  if (::fstat(folderFd, &folder) != 0) Fail(target, "cannot open output folder", errno);
  struct stat entry {};
  const bool exists = ::fstatat(folderFd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0;
  for (const FileIdentity& id : protectedEntries) {
    if (!SameFolder(folder, id)) continue;
    const bool sameEntry =
        name == id.name ||
        (exists && static_cast<std::uint64_t>(entry.st_dev) == id.volume &&
         static_cast<std::uint64_t>(entry.st_ino) == id.file && entry.st_nlink == 1);
    if (sameEntry) throw FileError(target, "the output would replace an input file");
  }
}

}  // namespace posix

using namespace posix;

std::error_code MakeFoldersBelow(const std::filesystem::path& root,
                                 const std::filesystem::path& below) {
  // The output's own refusal names the NUL.
  if (HoldsNul(root) || HoldsNul(below)) return {};
  std::error_code ec;
  if (!root.empty() && !std::filesystem::is_directory(root, ec)) {
    std::filesystem::create_directories(root, ec);
    if (ec) return ec;
  }
  FolderProblem problem;
  const UniqueFd folder = OpenFolderBelow(root, below, true, problem);
  // Another user's link is refused, with its reason, when the output is opened.
  if (folder.get() >= 0 || problem.foreignLink) return {};
  return {problem.error, std::generic_category()};
}

bool IsForeignLink(const std::filesystem::path& folder) {
  // A trailing separator follows the link: the name itself is what was typed.
  std::filesystem::path name = folder;
  while (name.has_relative_path() && name.filename().empty()) name = name.parent_path();
  struct stat link {};
  if (!StatOf(name, link, false) || !S_ISLNK(link.st_mode)) return false;
  if (link.st_uid == ::geteuid() || link.st_uid == 0) return false;
  const std::filesystem::path holder = name.has_parent_path() ? name.parent_path() : ".";
  struct stat holding {};
  if (::stat(holder.c_str(), &holding) != 0) return true;
  const bool othersWrite = (holding.st_mode & (S_IWGRP | S_IWOTH)) != 0 ||
                           (holding.st_uid != ::geteuid() && holding.st_uid != 0);
  return othersWrite;
}

std::filesystem::path HoldingFolder(const std::filesystem::path& path) {
  return path.parent_path();
}

std::filesystem::path CurrentFolder() {
  std::string buffer(PATH_MAX, '\0');
  // Deeper folders than PATH_MAX exist; the call says so instead of cutting the path.
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return {};
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(std::char_traits<char>::length(buffer.c_str()));
  return buffer;
}

std::optional<FolderProbe> ProbeFolders(const std::filesystem::path& made,
                                        const std::filesystem::path& other) {
  if (HoldsNul(made) || HoldsNul(other)) return std::nullopt;
  const UniqueFd folder(::open(made.empty() ? "." : made.c_str(), FolderFlags));
  if (folder.get() < 0) return std::nullopt;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Lower case only, so that its capitals are another name wherever case counts.
    const std::string name = ".norvale-probe-" + RandomSuffix() + ".tmp";
    RegisterPending(folder.get(), name);
    const UniqueFd file(::openat(folder.get(), name.c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (file.get() < 0) {
      const int error = errno;
      ClearPending();
      if (error == EEXIST) continue;
      return std::nullopt;
    }
    std::string capitals = name;
    for (char& c : capitals) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct stat st {};
    FolderProbe probe;
    probe.sameFolder =
        ::fstatat(AT_FDCWD,
                  (other.empty() ? "." / std::filesystem::path(name) : other / name).c_str(), &st,
                  AT_SYMLINK_NOFOLLOW) == 0;
    probe.foldsCase = ::fstatat(folder.get(), capitals.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    ::unlinkat(folder.get(), name.c_str(), 0);
    ClearPending();
    return probe;
  }
  return std::nullopt;
}

std::error_code FlushFileSystems(const std::vector<std::filesystem::path>& folders) {
  std::vector<dev_t> flushed;
  std::error_code first;
  for (const std::filesystem::path& folder : folders) {
    if (HoldsNul(folder)) continue;
    const UniqueFd fd(::open(folder.empty() ? "." : folder.c_str(), FolderFlags));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) continue;
    if (std::find(flushed.begin(), flushed.end(), st.st_dev) != flushed.end()) continue;
    flushed.push_back(st.st_dev);
    // Outputs are named with linkat, which ext4's flush on rename does not cover.
    if (::syncfs(fd.get()) != 0 && !first) first = {errno, std::generic_category()};
  }
  return first;
}

void ForeseeOutput(const std::filesystem::path& target, const OutputSettings& settings) {
  RefuseNul(target);
  const std::filesystem::path name = target.filename();
  if (name.empty() || name == "." || name == "..") {
    throw FileError(target, "cannot create output file: not a file name");
  }
  UniqueFd folder;
  if (const auto below = FolderBelow(target, settings.folderRoot)) {
    FolderProblem problem;
    folder = OpenFolderBelow(settings.folderRoot, *below, false, problem);
    if (problem.foreignLink) RefuseForeignLink(target, problem.last);
  } else {
    const std::filesystem::path parent = target.parent_path();
    struct stat st {};
    // A missing folder is the folder forecast's to tell.
    if (::stat(parent.empty() ? "." : parent.c_str(), &st) != 0) return;
    folder = OpenFolder(parent, target);
  }
  if (folder.get() < 0) return;
  RefuseProtected(folder.get(), name, settings.protectedEntries, target);
  struct stat old {};
  if (::fstatat(folder.get(), name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (S_ISDIR(old.st_mode)) Fail(target, "cannot replace output file", EISDIR);
  // In a sticky folder only the owner of an entry, or of the folder, may replace it.
  struct stat here {};
  const uid_t user = ::geteuid();
  if (::fstat(folder.get(), &here) == 0 && (here.st_mode & S_ISVTX) != 0 && user != 0 &&
      old.st_uid != user && here.st_uid != user) {
    Fail(target, "cannot replace output file", EPERM);
  }
}

std::error_code WriteAccessProblem(const std::filesystem::path& folder) {
  if (HoldsNul(folder)) return {};
  // The effective ids are the ones that create the file.
  if (::faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) {
    return {};
  }
  return {errno, std::generic_category()};
}

}  // namespace norvale
