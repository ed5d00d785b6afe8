// POSIX files: inputs, atomic outputs, identities; a Windows version sits beside it with the same
// interface.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <system_error>
#include <utility>

#include "PosixFiles.h"
#include "io/FileError.h"
#include "io/FileIO.h"
#include "io/Utf8Path.h"

namespace norvale {
namespace posix {
namespace {
// The named temporary of the output in progress, where a signal handler can find it: the name is
// written first and published by the folder descriptor, which a handler takes and clears in one
// step. Temporary names are short, so they always fit.
std::atomic<int> pendingFolder{-1};
char pendingName[64];
static_assert(std::atomic<int>::is_always_lock_free, "the handler must read it without a lock");

}  // namespace

[[noreturn]] void Fail(const std::filesystem::path& file, const std::string& what, int error) {
  throw FileError(file, what + ": " + std::strerror(error), {error, std::generic_category()});
}

std::string RandomSuffix() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr char digits[] = "0123456789abcdef";
  std::string suffix(12, '0');
  for (char& c : suffix) c = digits[generator() % 16];
  return suffix;
}

void RegisterPending(int folder, const std::string& name) {
  std::memcpy(pendingName, name.c_str(), std::min(name.size() + 1, sizeof pendingName));
  pendingName[sizeof pendingName - 1] = '\0';
  pendingFolder.store(folder);
}

void ClearPending() {
  pendingFolder.store(-1);
}

bool StatOf(const std::filesystem::path& path, struct stat& st, bool follow) {
  if (HoldsNul(path)) return false;
  return (follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) == 0;
}

std::string HiddenName() {
  return ".norvale-" + RandomSuffix() + ".tmp";
}

}  // namespace posix

bool detail::FdTraits::Close(int fd) noexcept {
  return ::close(fd) == 0;
}

using namespace posix;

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
  struct stat st {};
  if (!StatOf(path, st, false)) return std::nullopt;
  return WrittenFileOf(st);
}

std::optional<FileIdentity> IdentifyFile(const std::filesystem::path& path) {
  struct stat file {};
  if (!StatOf(path, file, false)) return std::nullopt;
  std::filesystem::path name = path.filename();
  std::filesystem::path folderPath = path.parent_path();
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
  struct stat st {};
  if (!StatOf(path, st, false)) return false;
  if (S_ISREG(st.st_mode)) return true;
  if (!S_ISLNK(st.st_mode) || !StatOf(path, st, true) || !S_ISREG(st.st_mode)) return false;
  return !ThroughDescriptorLink(path);
}

PathKind KindOfPath(const std::filesystem::path& path) {
  struct stat st {};
  if (!StatOf(path, st, true)) return PathKind::Missing;
  return S_ISDIR(st.st_mode) ? PathKind::Folder : PathKind::Other;
}

std::optional<std::uint64_t> RegularFileSize(const std::filesystem::path& path) {
  struct stat st {};
  if (!StatOf(path, st, true) || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<std::uint64_t>(st.st_size);
}

InputFile::InputFile(const std::filesystem::path& path) : path_(path) {
  RefuseNul(path);
  // O_NONBLOCK keeps a FIFO from blocking the open until a writer turns up.
  handle_.reset(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!handle_) Fail(path, "cannot open for reading", errno);
  struct stat st {};
  if (::fstat(handle_.get(), &st) != 0) Fail(path, "cannot read file attributes", errno);
  if (!S_ISREG(st.st_mode)) throw FileError(path, "not a regular file");
  size_ = static_cast<std::uint64_t>(st.st_size);
}

InputFile::~InputFile() = default;

void InputFile::readAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::pread(handle_.get(), out.data() + done, out.size() - done,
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
  if (::fstat(handle_.get(), &mine) != 0 || !StatOf(other, theirs, true)) return false;
  return mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

std::uint32_t InputFile::permissions() const {
  struct stat st {};
  if (::fstat(handle_.get(), &st) != 0) Fail(path_, "cannot read file attributes", errno);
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
    folder_ = OpenFolderBelow(settings.folderRoot, *below, false, problem);
    if (problem.foreignLink) RefuseForeignLink(target, problem.last);
    if (!folder_) Fail(target, "cannot open output folder", problem.error);
  } else {
    folder_ = OpenFolder(target.parent_path(), target);
  }
  refuseProtectedTarget();
  const auto mode = static_cast<mode_t>(settings.permissions & 0777);
  // Unnamed until commit, so nothing is left behind however the program ends; naming it needs
  // /proc to reach the descriptor.
  static const bool procReachable = ::access("/proc/self/fd", X_OK) == 0;
  if (settings.unnamedTemporary && procReachable) {
    handle_.reset(::openat(folder_.get(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, mode));
    if (handle_) {
      // A run killed between naming its file and the rename left the name behind.
      RemoveStaleTemporaries(folder_.get(), {});
      return;
    }
    // Only a file system without unnamed files falls back to a named one.
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
      Fail(target, "cannot create output file", errno);
    }
  }
  // A hidden name in the target's own folder, so the final rename never crosses file systems.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Not derived from the target's name, which may already be as long as a name can be.
    const std::string name = HiddenName();
    // Registered first: a signal right after the creation must find the name.
    RegisterPending(folder_.get(), name);
    handle_.reset(::openat(folder_.get(), name.c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW, mode));
    if (handle_) {
      // Held while this run lives, so that another run tells it from one left by a killed run.
      ::flock(handle_.get(), LOCK_EX | LOCK_NB);
      temp_ = name;
      RemoveStaleTemporaries(folder_.get(), name);
      return;
    }
    const int error = errno;
    ClearPending();
    if (error != EEXIST) Fail(target, "cannot create output file", error);
  }
  throw FileError(target, "cannot create output file: no free temporary name");
}

AtomicOutputFile::~AtomicOutputFile() {
  if (!committed_) discard();
}

std::filesystem::path AtomicOutputFile::temporaryPath() const {
  if (temp_.empty()) return {};
  return target_.parent_path() / temp_;
}

void AtomicOutputFile::discard() noexcept {
  handle_.reset();
  if (!temp_.empty()) {
    ::unlinkat(folder_.get(), temp_.c_str(), 0);
    ClearPending();
    temp_.clear();
  }
}

void AtomicOutputFile::refuseProtectedTarget() const {
  RefuseProtected(folder_.get(), name_, protected_, target_);
}

void AtomicOutputFile::write(ByteView bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(handle_.get(), bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      Fail(target_, "write failed", errno);
    }
    done += static_cast<std::size_t>(n);
  }
}

void AtomicOutputFile::skip(std::uint64_t length) {
  if (length > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max()))
    Fail(target_, "write failed", EFBIG);
  if (::lseek(handle_.get(), static_cast<off_t>(length), SEEK_CUR) < 0)
    Fail(target_, "write failed", errno);
}

std::uint64_t AtomicOutputFile::copyFrom(const InputFile& input, std::uint64_t length) {
#if defined(__linux__)
  loff_t in = 0;
  std::uint64_t done = 0;
  while (done < length) {
    const ssize_t n = ::copy_file_range(static_cast<int>(input.nativeHandle()), &in, handle_.get(),
                                        nullptr, static_cast<std::size_t>(length - done), 0);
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
  if (::fstat(static_cast<int>(input.nativeHandle()), &st) != 0)
    Fail(target_, "cannot read file times", errno);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (::futimens(handle_.get(), times) != 0) Fail(target_, "cannot set file times", errno);
}

void AtomicOutputFile::commit() {
  const int folder = folder_.get();
  try {
    refuseProtectedTarget();
  } catch (...) {
    discard();
    throw;
  }
  if (temp_.empty()) {
    // Gives the unnamed file its name: straight away where there is no file of that name yet,
    // else under a hidden name first, then by a rename over the old output.
    const std::string self = "/proc/self/fd/" + std::to_string(handle_.get());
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
      if (struct stat st{}; ::fstat(handle_.get(), &st) == 0) written_ = WrittenFileOf(st);
      handle_.reset();
      committed_ = true;
      return;
    }
  }
  // close() can be the first to report a failed write (NFS, quota), so its result counts.
  if (!handle_.close()) {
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
