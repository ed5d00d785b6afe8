#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "io/OpenFolder.h"
#include "io/detail/Owned.h"

namespace norvale::walk {
namespace {

using ScopedFd = detail::UniqueFd;

struct DirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

std::error_code LastError() {
  return {errno, std::generic_category()};
}

// A file listed as regular may since have become a FIFO, whose open would wait for a writer for
// good: it is opened without blocking, and its type checked on what was opened.
bool ReadStart(int folder, const char* name, int flags, std::span<std::uint8_t> bytes) {
  const ScopedFd file(::openat(folder, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | flags));
  struct stat info {};
  if (!file || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  std::size_t got = 0;
  while (got < bytes.size()) {
    const ssize_t n = ::read(file.get(), bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got == bytes.size();
}

// Only the folder being walked is held open: the walk steps down relative to the parent and back
// up through "..", so neither the descriptors held nor the cost of a step grow with the depth.
// O_DIRECTORY refuses anything else (a FIFO swapped in included) before it is opened.
constexpr int FolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

}  // namespace

bool ReadFileStart(const std::string& path, std::span<std::uint8_t> out) {
  return ReadStart(AT_FDCWD, path.c_str(), 0, out);
}

struct OpenFolder::State {
  ScopedFd fd;
  FolderId id;
};

OpenFolder::OpenFolder() = default;
OpenFolder::~OpenFolder() = default;
OpenFolder::OpenFolder(OpenFolder&&) noexcept = default;
OpenFolder& OpenFolder::operator=(OpenFolder&&) noexcept = default;

OpenFolder OpenFolder::adopt(std::intptr_t handle, std::string, std::error_code& ec) {
  OpenFolder folder;
  auto state = std::make_unique<State>();
  state->fd = ScopedFd(static_cast<int>(handle));
  struct stat info {};
  if (::fstat(state->fd.get(), &info) != 0) {
    ec = LastError();
    return folder;
  }
  state->id = {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
  folder.state_ = std::move(state);
  return folder;
}

OpenFolder OpenFolder::open(const std::string& path, std::error_code& ec) {
  const int fd = ::open(path.c_str(), FolderFlags);
  if (fd < 0) {
    ec = LastError();
    return {};
  }
  return adopt(fd, path, ec);
}

OpenFolder OpenFolder::child(const std::string& name, const std::string& path,
                             std::error_code& ec) const {
  const int fd = ::openat(state_->fd.get(), name.c_str(), FolderFlags | O_NOFOLLOW);
  // A link (ELOOP) or something else (ENOTDIR) now stands where the folder was listed.
  if (fd < 0) {
    if (errno != ELOOP && errno != ENOTDIR) ec = LastError();
    return {};
  }
  return adopt(fd, path, ec);
}

OpenFolder OpenFolder::parent(std::error_code& ec) const {
  const int fd = ::openat(state_->fd.get(), "..", FolderFlags);
  if (fd < 0) {
    ec = LastError();
    return {};
  }
  return adopt(fd, {}, ec);
}

OpenFolder::operator bool() const {
  return state_ != nullptr;
}

FolderId OpenFolder::id() const {
  return state_ ? state_->id : FolderId{};
}

std::vector<Listed> OpenFolder::list(std::error_code& ec) const {
  std::vector<Listed> entries;
  // A descriptor of its own, as closedir closes the one it reads.
  ScopedFd own(::fcntl(state_->fd.get(), F_DUPFD_CLOEXEC, 0));
  if (!own) {
    ec = LastError();
    return entries;
  }
  const std::unique_ptr<DIR, DirCloser> dir(::fdopendir(own.get()));
  if (!dir) {
    ec = LastError();
    return entries;
  }
  (void)own.release();  // the listing closes it now
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) {
      if (errno != 0) ec = LastError();
      break;
    }
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    unsigned char type = entry->d_type;
    if (type == DT_UNKNOWN) {
      // Some file systems leave the type to a stat of its own; a link is taken as a link.
      struct stat info {};
      if (::fstatat(state_->fd.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
        type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISREG(info.st_mode) ? DT_REG : DT_LNK;
      }
    }
    const Kind kind = type == DT_DIR ? Kind::Folder : type == DT_REG ? Kind::File : Kind::Other;
    entries.push_back({name, kind});
  }
  return entries;
}

bool OpenFolder::readStart(const std::string& name, std::span<std::uint8_t> out) const {
  // A link that replaced the listed file is not followed either.
  return ReadStart(state_->fd.get(), name.c_str(), O_NOFOLLOW, out);
}

}  // namespace norvale::walk
