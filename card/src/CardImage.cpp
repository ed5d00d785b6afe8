// The card image opened read-only, and the device it lies on told apart from the output's.

#include "card/CardImage.h"

#include "ciff/CiffFile.h"

#ifdef _WIN32
#include <vector>

#include "io/Device.h"
#include "io/Utf8Path.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>
#endif

namespace norvale::card {

namespace fs = std::filesystem;

#ifndef _WIN32

namespace {

// A card image file or a block device, opened read-only.
class ImageSource final : public ciff::ByteSource {
 public:
  explicit ImageSource(const fs::path& path) {
    // O_CLOEXEC keeps the card's descriptor from being inherited by a program this process starts.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error(std::string("cannot open: ") + std::strerror(errno));
    struct stat st {};
    // The destructor does not run for an object whose constructor throws, so the descriptor has to
    // be closed by hand here.
    if (::fstat(fd_, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISBLK(st.st_mode))) {
      ::close(fd_);
      throw std::runtime_error("not a card image file or block device");
    }
    // fstat gives no usable st_size for a block device, so its length is the offset of its end.
    // Moving the file position does no harm, as read() uses pread with its own offsets.
    const off_t end = S_ISBLK(st.st_mode) ? ::lseek(fd_, 0, SEEK_END) : st.st_size;
    size_ = end > 0 ? static_cast<std::uint64_t>(end) : 0;
  }
  ~ImageSource() override { ::close(fd_); }
  // A copy would close the same descriptor a second time.
  ImageSource(const ImageSource&) = delete;
  ImageSource& operator=(const ImageSource&) = delete;

  std::uint64_t size() const override { return size_; }
  // The bytes land in buffer_, which the next read resizes and overwrites, so take what is needed
  // from the view before reading again.
  ByteView read(std::uint64_t offset, std::size_t length) override {
    buffer_.resize(length);
    std::size_t done = 0;
    while (done < length) {
      // pread may return fewer bytes than asked: if 1024 bytes at offset 512 bring 600, the next
      // turn asks for 424 at 1112.
      const ssize_t got = ::pread(fd_, buffer_.data() + done, length - done,
                                  static_cast<off_t>(offset + done));
      if (got < 0 && errno == EINTR) continue;
      // Zero means the end was reached, so a range running past it raises instead of coming back
      // short.
      if (got <= 0) throw std::runtime_error("cannot read the card image at byte " +
                                             std::to_string(offset + done));
      done += static_cast<std::size_t>(got);
    }
    return ByteView(buffer_.data(), buffer_.size());
  }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::vector<std::uint8_t> buffer_;
};

// The block device's /sys entry, whose parent is the whole disk when it is a partition.
std::optional<fs::path> SysBlockPath(dev_t device) {
  std::error_code ec;
  // For example, 8:1 may resolve to a path ending in sda/sda1, whose parent is the entry of disk
  // 8:0.
  const fs::path link = "/sys/dev/block/" + std::to_string(major(device)) + ":" +
                        std::to_string(minor(device));
  auto real = fs::canonical(link, ec);
  if (ec) return std::nullopt;
  return real;
}

}  // namespace

std::unique_ptr<ciff::ByteSource> OpenCardImage(const fs::path& path) {
  return std::make_unique<ImageSource>(path);
}

bool OnCardDevice(const fs::path& image, const fs::path& folder) {
  struct stat imageStat {};
  if (::stat(image.c_str(), &imageStat) != 0 || !S_ISBLK(imageStat.st_mode)) return false;
  // Made absolute so that a relative folder has parents to climb through until one exists; the
  // root, its own parent, ends the climb.
  fs::path probe = fs::absolute(folder);
  struct stat folderStat {};
  while (::stat(probe.c_str(), &folderStat) != 0) {
    if (!probe.has_parent_path() || probe.parent_path() == probe) return false;
    probe = probe.parent_path();
  }
  // st_dev is the device a folder is stored on, st_rdev the device a node stands for.
  if (folderStat.st_dev == imageStat.st_rdev) return true;
  const auto disk = SysBlockPath(imageStat.st_rdev);
  const auto part = SysBlockPath(folderStat.st_dev);
  // Two partitions of one disk share a parent but pass neither test.
  return disk && part && (part->parent_path() == *disk || disk->parent_path() == *part);
}

#else

namespace {

// A card reader's volume or disk, read directly.
class DeviceSource final : public ciff::ByteSource {
 public:
  explicit DeviceSource(const WindowsDevice& device) : device_(device) {}
  std::uint64_t size() const override { return device_.size(); }
  ByteView read(std::uint64_t offset, std::size_t length) override {
    // The buffer's size is what tells readAt how much to read.
    buffer_.resize(length);
    device_.readAt(offset, buffer_);
    return ByteView(buffer_.data(), buffer_.size());
  }

 private:
  DeviceFile device_;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace

std::unique_ptr<ciff::ByteSource> OpenCardImage(const fs::path& path) {
  if (const auto device = WindowsDeviceOf(Utf8FromPath(path)))
    return std::make_unique<DeviceSource>(*device);
  return std::make_unique<ciff::FileSource>(path);
}

bool OnCardDevice(const fs::path& image, const fs::path& folder) {
  const auto device = WindowsDeviceOf(Utf8FromPath(image));
  // A path that names no device ends the test before the folder is looked at.
  return device && FolderOnDevice(*device, folder);
}

#endif

}  // namespace norvale::card
