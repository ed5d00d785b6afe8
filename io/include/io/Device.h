#pragma once

// Disks and volumes read straight from the system's device, as a card reader gives them, never
// opened for writing.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "io/detail/Owned.h"

namespace norvale {

// A Windows disk or volume as a path names it.
struct WindowsDevice {
  std::string path;        // "\\.\E:" or "\\.\PhysicalDrive1"
  char drive = 0;          // the volume's letter, in capitals; 0 for a whole disk
  std::uint32_t disk = 0;  // N of "\\.\PhysicalDriveN"
  friend bool operator==(const WindowsDevice&, const WindowsDevice&) = default;
};

// The device `path` (UTF-8) names on Windows: a bare drive letter or a drive's root ("E:", "E:\",
// "E:/") names its volume "\\.\E:", as do "\\.\E:" and "//./E:"; "\\.\PhysicalDriveN" a whole
// disk. Nullopt for anything else, which is a file. The text alone decides, on every system.
std::optional<WindowsDevice> WindowsDeviceOf(std::string_view path);

// Any range of a device that only reads whole blocks at block-aligned offsets into block-aligned
// memory: the blocks around the range are read into a buffer of its own, a bounded piece at a
// time, and the asked bytes copied out.
class BlockReader {
 public:
  // Fills `out` from `offset`, both whole blocks and `out` aligned to a block; returns the bytes
  // read, fewer only at the device's end.
  using ReadBlocks = std::function<std::size_t(std::uint64_t offset, std::span<std::uint8_t> out)>;
  // `block` is a power of two.
  BlockReader(std::size_t block, ReadBlocks readBlocks);

  // Fills `out` from `offset`; raises std::runtime_error when the device ends first.
  void read(std::uint64_t offset, std::span<std::uint8_t> out);

  // The most one read of the device asks for.
  static constexpr std::size_t MaxRead = std::size_t{1} << 20;

 private:
  struct AlignedDelete {
    std::size_t alignment;
    void operator()(std::uint8_t* bytes) const;
  };

  std::size_t block_;
  ReadBlocks readBlocks_;
  std::unique_ptr<std::uint8_t[], AlignedDelete> buffer_;
  std::size_t capacity_ = 0;
};

#ifdef _WIN32
// A disk or volume opened for reading only, others free to read and write it meanwhile. Raises
// std::runtime_error when it cannot be opened or read.
class DeviceFile {
 public:
  explicit DeviceFile(const WindowsDevice& device);
  DeviceFile(const DeviceFile&) = delete;
  DeviceFile& operator=(const DeviceFile&) = delete;
  std::uint64_t size() const { return size_; }
  void readAt(std::uint64_t offset, std::span<std::uint8_t> out) { reader_->read(offset, out); }

 private:
  detail::UniqueHandle handle_;
  std::uint64_t size_ = 0;
  std::optional<BlockReader> reader_;
};

// Whether `folder` (or its nearest existing parent) lies on `device`: on that volume, or on a
// volume of that disk.
bool FolderOnDevice(const WindowsDevice& device, const std::filesystem::path& folder);
#endif

}  // namespace norvale
