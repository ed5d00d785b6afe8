// POSIX side of the file layer; a Windows version sits beside it with the same interface.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include "trim/FileIO.h"
#include "trim/PostProcess.h"

namespace norvale {
namespace {

[[noreturn]] void Fail(const std::filesystem::path& file, const std::string& what, int error) {
  throw TrimError(file, what + ": " + std::strerror(error));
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

// The named temporary of the output in progress, where a signal handler can find it: the path is
// written first and published by the flag, which a handler reads and clears in one step.
std::atomic<bool> pendingSet{false};
char pendingPath[4096];
static_assert(std::atomic<bool>::is_always_lock_free, "the flag must be usable in a handler");

void RegisterPending(const std::filesystem::path& path) {
  const std::string& native = path.native();
  if (native.size() >= sizeof pendingPath) return;
  std::memcpy(pendingPath, native.c_str(), native.size() + 1);
  pendingSet.store(true);
}

}  // namespace

void RemovePendingTemporary() noexcept {
  if (pendingSet.exchange(false)) ::unlink(pendingPath);
}

InputFile::InputFile(const std::filesystem::path& path) : path_(path) {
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
    throw TrimError(path, "not a regular file");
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
    if (n == 0) throw TrimError(path_, "unexpected end of file; was it changed while being read?");
    done += static_cast<std::size_t>(n);
  }
}

bool InputFile::isSameFileAs(const std::filesystem::path& other) const {
  struct stat mine {};
  struct stat theirs {};
  if (::fstat(Fd(handle_), &mine) != 0 || ::stat(other.c_str(), &theirs) != 0) return false;
  return mine.st_dev == theirs.st_dev && mine.st_ino == theirs.st_ino;
}

AtomicOutputFile::AtomicOutputFile(const std::filesystem::path& target) : target_(target) {
  const std::filesystem::path folder =
      target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  // A hidden name in the target's own folder, so the final rename never crosses file systems.
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Not derived from the target's name, which may already be as long as a name can be.
    std::string name = RandomSuffix();
    name.insert(0, ".norvale-");
    name += ".tmp";
    temp_ = folder / name;
    const int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
    if (fd >= 0) {
      handle_ = fd;
      RegisterPending(temp_);
      return;
    }
    if (errno != EEXIST) Fail(target, "cannot create output file", errno);
  }
  throw TrimError(target, "cannot create output file: no free temporary name");
}

AtomicOutputFile::~AtomicOutputFile() {
  if (!committed_) discard();
}

void AtomicOutputFile::discard() noexcept {
  if (handle_ >= 0) ::close(Fd(handle_));
  handle_ = -1;
  ::unlink(temp_.c_str());
  pendingSet.store(false);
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
  const int fd = Fd(handle_);
  handle_ = -1;
  // close() can be the first to report a failed write (NFS, quota), so its result counts.
  if (::close(fd) != 0) {
    const int error = errno;
    discard();
    Fail(target_, "write failed", error);
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    const int error = errno;
    discard();
    Fail(target_, "cannot replace output file", error);
  }
  pendingSet.store(false);
  committed_ = true;
}

}  // namespace norvale
