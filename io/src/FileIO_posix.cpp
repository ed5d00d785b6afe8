// POSIX side of the file layer; a Windows version sits beside it with the same interface.
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "io/FileError.h"
#include "io/FileIO.h"

namespace norvale {
namespace {

[[noreturn]] void Fail(const std::filesystem::path& file, const std::string& what, int error) {
  throw FileError(file, what + ": " + std::strerror(error), {error, std::generic_category()});
}

int Fd(std::intptr_t handle) {
  return static_cast<int>(handle);
}

std::string RandomSuffix() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr char digits[] = "0123456789abcdef";
  std::string suffix(12, '0');
  for (char& c : suffix) c = digits[generator() % 16];
  return suffix;
}

// The named temporary of the output in progress, where a signal handler can find it: the name is
// written first and published by the folder descriptor, which a handler takes and clears in one
// step. Temporary names are short, so they always fit.
std::atomic<int> pendingFolder{-1};
char pendingName[64];
static_assert(std::atomic<int>::is_always_lock_free, "the handler must read it without a lock");

void RegisterPending(int folder, const std::string& name) {
  std::memcpy(pendingName, name.c_str(), std::min(name.size() + 1, sizeof pendingName));
  pendingName[sizeof pendingName - 1] = '\0';
  pendingFolder.store(folder);
}

void ClearPending() {
  pendingFolder.store(-1);
}

void RefuseNul(const std::filesystem::path& path) {
  // The system calls would take the part before the NUL as the whole path.
  if (path.native().find('\0') != std::string::npos) {
    throw FileError(path, "the path contains a NUL character");
  }
}

std::string HiddenName() {
  return ".norvale-" + RandomSuffix() + ".tmp";
}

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

constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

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
  const ScopedFd link(::openat(parent, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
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
ScopedFd OpenFolder(const std::filesystem::path& folder, const std::filesystem::path& target) {
  const std::filesystem::path last = folder.filename();
  if (last.empty() || last == "." || last == "..") {
    ScopedFd fd(::open(folder.empty() ? "." : folder.c_str(), FolderFlags));
    if (fd.get() < 0) Fail(target, "cannot open output folder", errno);
    return fd;
  }
  if (ScopedFd fd(::open(folder.c_str(), FolderFlags | O_NOFOLLOW)); fd.get() >= 0) return fd;
  if (errno != ELOOP && errno != ENOTDIR) Fail(target, "cannot open output folder", errno);
  const std::filesystem::path parentPath = folder.parent_path();
  const ScopedFd parent(
      ::open(parentPath.empty() ? "." : parentPath.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (parent.get() < 0) Fail(target, "cannot open output folder", errno);
  bool foreignLink = false;
  ScopedFd fd(OpenChildFolder(parent.get(), last, foreignLink));
  if (foreignLink) RefuseForeignLink(target, true);
  if (fd.get() < 0) Fail(target, "cannot open output folder", errno);
  return fd;
}

// Why a folder below a root could not be opened.
struct FolderProblem {
  int error = 0;             // errno of the failed call
  bool foreignLink = false;  // a component is a link that another user owns
  bool making = false;       // the failed call was the one that makes a missing folder
  bool last = false;         // the failing component is the folder itself
};

// Opens `root` (links followed: the user named it), then each component of `below` relative to
// the folder opened before it, by the rule of OpenChildFolder; with `create`, a missing component
// is made first. Nothing below `root` can be swapped for a link to elsewhere half-way.
ScopedFd OpenFolderBelow(const std::filesystem::path& root, const std::filesystem::path& below,
                         bool create, FolderProblem& problem) {
  ScopedFd folder(::open(root.empty() ? "." : root.c_str(), FolderFlags));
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
      return ScopedFd();
    }
    const int child = OpenChildFolder(folder.get(), parts[i], problem.foreignLink);
    if (child < 0) {
      // What is in the way of a folder to be made is a file, as mkdir tells.
      problem.error = create && errno == ENOTDIR ? EEXIST : errno;
      return ScopedFd();
    }
    folder = ScopedFd(child);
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

// A temporary file that outlived its run (killed where the system keeps no unnamed files, as on
// FUSE exFAT): removed when it is the user's own, no live run holds its lock, and its status has
// not changed for a moment (a run takes its lock just after creating the file, and the lock goes
// just before the rename). Once per folder a process, when it first writes a named temporary
// there.
void RemoveStaleTemporaries(int folder, const std::string& mine) {
  static std::vector<std::pair<dev_t, ino_t>> swept;
  struct stat self {};
  if (::fstat(folder, &self) != 0) return;
  const std::pair key{self.st_dev, self.st_ino};
  if (std::find(swept.begin(), swept.end(), key) != swept.end()) return;
  swept.push_back(key);
  const int listing = ::openat(folder, ".", FolderFlags);
  if (listing < 0) return;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return;
  }
  constexpr time_t quietSeconds = 2;
  const time_t now = ::time(nullptr);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name == mine || !IsTemporaryName(name)) continue;
    const ScopedFd file(
        ::openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (file.get() < 0 || ::fstat(file.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_uid != ::geteuid() || now - st.st_ctime < quietSeconds) {
      continue;
    }
    if (::flock(file.get(), LOCK_EX | LOCK_NB) == 0) ::unlinkat(folder, entry->d_name, 0);
  }
  ::closedir(dir);
}

bool SameFolder(const struct stat& folder, const FileIdentity& id) {
  return static_cast<std::uint64_t>(folder.st_dev) == id.folderVolume &&
         static_cast<std::uint64_t>(folder.st_ino) == id.folder;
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

}  // namespace

void RemovePendingTemporary() noexcept {
  const int folder = pendingFolder.exchange(-1);
  if (folder >= 0) ::unlinkat(folder, pendingName, 0);
}

namespace {
WrittenFile WrittenFileOf(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
          static_cast<std::int64_t>(st.st_ctim.tv_sec) * 1'000'000'000 + st.st_ctim.tv_nsec};
}
}  // namespace

std::optional<WrittenFile> WrittenFileAt(const std::filesystem::path& path) {
  if (path.native().find('\0') != std::string::npos) return std::nullopt;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return WrittenFileOf(st);
}

std::optional<FileIdentity> IdentifyFile(const std::filesystem::path& path) {
  if (path.native().find('\0') != std::string::npos) return std::nullopt;
  std::filesystem::path name = path.filename();
  std::filesystem::path folderPath = path.parent_path();
  struct stat file {};
  if (::lstat(path.c_str(), &file) != 0) return std::nullopt;
  // A plain last component is the entry itself, in whatever folder the kernel resolves its parent
  // to; only a link (or a name like "..") needs the whole path resolved to find the entry.
  if (S_ISLNK(file.st_mode) || name.empty() || name == "." || name == "..") {
    std::error_code ec;
    const std::filesystem::path real = std::filesystem::canonical(path, ec);
    if (ec || ::stat(real.c_str(), &file) != 0) return std::nullopt;
    name = real.filename();
    folderPath = real.parent_path();
  }
  struct stat folder {};
  if (::stat(folderPath.empty() ? "." : folderPath.c_str(), &folder) != 0) return std::nullopt;
  return FileIdentity{static_cast<std::uint64_t>(folder.st_dev),
                      static_cast<std::uint64_t>(folder.st_ino), std::move(name),
                      static_cast<std::uint64_t>(file.st_dev),
                      static_cast<std::uint64_t>(file.st_ino)};
}

std::error_code MakeFoldersBelow(const std::filesystem::path& root,
                                 const std::filesystem::path& below) {
  // The system calls would take a path with a NUL as the shorter path before it.
  if (root.native().find('\0') != std::string::npos ||
      below.native().find('\0') != std::string::npos) {
    return {};
  }
  std::error_code ec;
  if (!root.empty() && !std::filesystem::is_directory(root, ec)) {
    std::filesystem::create_directories(root, ec);
    if (ec) return ec;
  }
  FolderProblem problem;
  const ScopedFd folder = OpenFolderBelow(root, below, true, problem);
  // Another user's link is refused, with its reason, when the output is opened.
  if (folder.get() >= 0 || problem.foreignLink) return {};
  return {problem.error, std::generic_category()};
}

std::optional<FolderProbe> ProbeFolders(const std::filesystem::path& made,
                                        const std::filesystem::path& other) {
  if (made.native().find('\0') != std::string::npos ||
      other.native().find('\0') != std::string::npos) {
    return std::nullopt;
  }
  const ScopedFd folder(::open(made.empty() ? "." : made.c_str(), FolderFlags));
  if (folder.get() < 0) return std::nullopt;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Lower case only, so that its capitals are another name wherever case counts.
    const std::string name = ".norvale-probe-" + RandomSuffix() + ".tmp";
    RegisterPending(folder.get(), name);
    const ScopedFd file(::openat(folder.get(), name.c_str(),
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
    if (folder.native().find('\0') != std::string::npos) continue;
    const ScopedFd fd(::open(folder.empty() ? "." : folder.c_str(), FolderFlags));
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
  ScopedFd folder;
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
  if (folder.native().find('\0') != std::string::npos) return {};
  // The effective ids are the ones that create the file.
  if (::faccessat(AT_FDCWD, folder.empty() ? "." : folder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) {
    return {};
  }
  return {errno, std::generic_category()};
}

namespace {

// Whether following the links of `path`'s last component leads through /proc/.../fd/, where the
// kernel hands out the file behind a descriptor (what /dev/stdin and /dev/fd/N lead to).
bool ThroughDescriptorLink(const std::filesystem::path& path) {
  std::filesystem::path at = path;
  // As many hops as the kernel follows before it gives up (ELOOP).
  for (int hop = 0; hop < 40; ++hop) {
    std::error_code ec;
    const std::filesystem::path next = std::filesystem::read_symlink(at, ec);
    if (ec) return false;
    at = next.is_absolute() ? next : at.parent_path() / next;
    const std::string text = at.lexically_normal().string();
    if (text.starts_with("/proc/") && text.find("/fd/") != std::string::npos) return true;
  }
  return false;
}

}  // namespace

bool IsRegularInput(const std::filesystem::path& path) {
  if (path.native().find('\0') != std::string::npos) return false;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (S_ISREG(st.st_mode)) return true;
  if (!S_ISLNK(st.st_mode) || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return !ThroughDescriptorLink(path);
}

InputFile::InputFile(const std::filesystem::path& path) : path_(path) {
  RefuseNul(path);
  // O_NONBLOCK keeps a FIFO from blocking the open until a writer turns up.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) Fail(path, "cannot open for reading", errno);
  handle_ = fd;
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    const int error = errno;
    ::close(fd);
    Fail(path, "cannot read file attributes", error);
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    throw FileError(path, "not a regular file");
  }
  size_ = static_cast<std::uint64_t>(st.st_size);
}

InputFile::~InputFile() {
  ::close(Fd(handle_));
}

void InputFile::readAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(Fd(handle_), out.data() + done, out.size() - done,
                              static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(path_, "read failed", errno);
    }
    if (n == 0) throw FileError(path_, "unexpected end of file; was it changed while being read?");
    done += static_cast<std::size_t>(n);
  }
}

bool InputFile::isSameFileAs(const std::filesystem::path& other) const {
  struct stat mine {};
  struct stat theirs {};
  if (::fstat(Fd(handle_), &mine) != 0 || ::stat(other.c_str(), &theirs) != 0) return false;
  return mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

std::uint32_t InputFile::permissions() const {
  struct stat st {};
  if (::fstat(Fd(handle_), &st) != 0) Fail(path_, "cannot read file attributes", errno);
  return static_cast<std::uint32_t>(st.st_mode & 0777);
}

AtomicOutputFile::AtomicOutputFile(const std::filesystem::path& target,
                                   const OutputSettings& settings)
    : target_(target), name_(target.filename()), protected_(settings.protectedEntries) {
  RefuseNul(target);
  if (name_.empty() || name_ == "." || name_ == "..") {
    throw FileError(target, "cannot create output file: not a file name");
  }
  if (const auto below = FolderBelow(target, settings.folderRoot)) {
    FolderProblem problem;
    ScopedFd folder = OpenFolderBelow(settings.folderRoot, *below, false, problem);
    if (problem.foreignLink) RefuseForeignLink(target, problem.last);
    if (folder.get() < 0) Fail(target, "cannot open output folder", problem.error);
    folder_ = folder.release();
  } else {
    folder_ = OpenFolder(target.parent_path(), target).release();
  }
  try {
    refuseProtectedTarget();
  } catch (...) {
    ::close(Fd(folder_));
    throw;
  }
  const auto mode = static_cast<mode_t>(settings.permissions & 0777);
  // Unnamed until commit, so nothing is left behind however the program ends; naming it needs
  // /proc to reach the descriptor.
  static const bool procReachable = ::access("/proc/self/fd", X_OK) == 0;
  if (settings.unnamedTemporary && procReachable) {
    const int fd = ::openat(Fd(folder_), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
    if (fd >= 0) {
      handle_ = fd;
      return;
    }
    // Only a file system without unnamed files falls back to a named one.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      const int error = errno;
      ::close(Fd(folder_));
      Fail(target, "cannot create output file", error);
    }
  }
  // A hidden name in the target's own folder, so the final rename never crosses file systems.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Not derived from the target's name, which may already be as long as a name can be.
    const std::string name = HiddenName();
    // Registered first: a signal right after the creation must find the name.
    RegisterPending(Fd(folder_), name);
    const int fd = ::openat(Fd(folder_), name.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, mode);
    if (fd >= 0) {
      // Held while this run lives, so that another run tells it from one left by a killed run.
      ::flock(fd, LOCK_EX | LOCK_NB);
      handle_ = fd;
      temp_ = name;
      RemoveStaleTemporaries(Fd(folder_), name);
      return;
    }
    const int error = errno;
    ClearPending();
    if (error != EEXIST) {
      ::close(Fd(folder_));
      Fail(target, "cannot create output file", error);
    }
  }
  ::close(Fd(folder_));
  throw FileError(target, "cannot create output file: no free temporary name");
}

AtomicOutputFile::~AtomicOutputFile() {
  if (!committed_) discard();
  if (folder_ >= 0) ::close(Fd(folder_));
}

std::filesystem::path AtomicOutputFile::temporaryPath() const {
  if (temp_.empty()) return {};
  return target_.parent_path() / temp_;
}

void AtomicOutputFile::discard() noexcept {
  if (handle_ >= 0) ::close(Fd(handle_));
  handle_ = -1;
  if (!temp_.empty()) {
    ::unlinkat(Fd(folder_), temp_.c_str(), 0);
    ClearPending();
    temp_.clear();
  }
}

void AtomicOutputFile::refuseProtectedTarget() const {
  RefuseProtected(Fd(folder_), name_, protected_, target_);
}

void AtomicOutputFile::write(ByteView bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(Fd(handle_), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(target_, "write failed", errno);
    }
    done += static_cast<std::size_t>(n);
  }
}

std::uint64_t AtomicOutputFile::copyFrom(const InputFile& input, std::uint64_t length) {
#if defined(__linux__)
  loff_t in = 0;
  std::uint64_t done = 0;
  while (done < length) {
    const ssize_t n = ::copy_file_range(Fd(input.nativeHandle()), &in, Fd(handle_), nullptr,
                                        static_cast<std::size_t>(length - done), 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Not offered between these files: plain reads and writes take over from here.
      if (errno == ENOSYS || errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP ||
          errno == EBADF) {
        return done;
      }
      Fail(target_, "write failed", errno);
    }
    if (n == 0) return done;  // the input ended early; the plain path reports it
    done += static_cast<std::uint64_t>(n);
  }
  return done;
#else
  (void)input;
  (void)length;
  return 0;
#endif
}

void AtomicOutputFile::keepTimesOf(const InputFile& input) {
  struct stat st {};
  if (::fstat(Fd(input.nativeHandle()), &st) != 0) Fail(target_, "cannot read file times", errno);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(Fd(handle_), times) != 0) Fail(target_, "cannot set file times", errno);
}

void AtomicOutputFile::commit() {
  const int folder = Fd(folder_);
  try {
    refuseProtectedTarget();
  } catch (...) {
    discard();
    throw;
  }
  if (temp_.empty()) {
    // Gives the unnamed file its name: straight away where there is no file of that name yet,
    // else under a hidden name first, then by a rename over the old output.
    const std::string self = "/proc/self/fd/" + std::to_string(Fd(handle_));
    if (::linkat(AT_FDCWD, self.c_str(), folder, name_.c_str(), AT_SYMLINK_FOLLOW) != 0) {
      int error = errno;
      for (int attempt = 0; error == EEXIST && attempt < 100; ++attempt) {
        const std::string name = HiddenName();
        // Registered first: a signal right after the link must find the name.
        RegisterPending(folder, name);
        if (::linkat(AT_FDCWD, self.c_str(), folder, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
          temp_ = name;
          break;
        }
        error = errno;
        ClearPending();
      }
      if (temp_.empty()) {
        discard();
        Fail(target_, "cannot replace output file", error);
      }
    }
    if (temp_.empty()) {
      // The link changed its status time: taken now, from the very file written.
      if (struct stat st{}; ::fstat(Fd(handle_), &st) == 0) written_ = WrittenFileOf(st);
      ::close(Fd(handle_));
      handle_ = -1;
      committed_ = true;
      return;
    }
  }
  const int fd = Fd(handle_);
  handle_ = -1;
  // close() can be the first to report a failed write (NFS, quota), so its result counts.
  if (::close(fd) != 0) {
    const int error = errno;
    discard();
    Fail(target_, "write failed", error);
  }
  if (::renameat(folder, temp_.c_str(), folder, name_.c_str()) != 0) {
    const int error = errno;
    discard();
    Fail(target_, "cannot replace output file", error);
  }
  ClearPending();
  temp_.clear();
  committed_ = true;
  if (struct stat st{}; ::fstatat(folder, name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
    written_ = WrittenFileOf(st);
  }
}

}  // namespace norvale
