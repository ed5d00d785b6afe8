// Windows disks and volumes read directly: a volume or disk handle reads only whole sectors, at
// sector offsets, into sector-aligned memory.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which it builds on.
#include <winioctl.h>

#include <cwctype>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "Win32Files.h"
#include "io/Device.h"
#include "io/Win32Path.h"

namespace norvale {

namespace {

std::wstring Wide(const std::string& ascii) {
  return {ascii.begin(), ascii.end()};
}

std::runtime_error Failed(const std::string& what, DWORD error) {
  return std::runtime_error(what + ": " + win32::SystemMessage(error));
}

template <class Out>
bool Ask(HANDLE handle, DWORD code, Out& out) {
  DWORD returned = 0;
  return DeviceIoControl(handle, code, nullptr, 0, &out, sizeof out, &returned, nullptr) != FALSE &&
         returned >= sizeof out;
}

std::uint64_t DeviceSize(HANDLE handle) {
  GET_LENGTH_INFORMATION length{};
  if (Ask(handle, IOCTL_DISK_GET_LENGTH_INFO, length))
    return static_cast<std::uint64_t>(length.Length.QuadPart);
  // What stands in for the drive may be a file (wine maps a drive's device to one): its size.
  LARGE_INTEGER size{};
  if (GetFileSizeEx(handle, &size) && size.QuadPart >= 0)
    return static_cast<std::uint64_t>(size.QuadPart);
  throw Failed("cannot tell the size", GetLastError());
}

std::size_t SectorSize(HANDLE handle) {
  DISK_GEOMETRY geometry{};
  std::size_t sector = 512;
  if (Ask(handle, IOCTL_DISK_GET_DRIVE_GEOMETRY, geometry) && geometry.BytesPerSector > sector &&
      (geometry.BytesPerSector & (geometry.BytesPerSector - 1)) == 0)
    sector = geometry.BytesPerSector;
  return sector;
}

// The volume's name ("\\?\Volume{...}\"), else the mount point itself.
std::wstring VolumeName(const std::wstring& mountPoint) {
  std::vector<wchar_t> name(MAX_PATH + 1, L'\0');
  return GetVolumeNameForVolumeMountPointW(mountPoint.c_str(), name.data(),
                                           static_cast<DWORD>(name.size()))
             ? std::wstring(name.data())
             : mountPoint;
}

// The volume's name in capitals, to compare: mount points differ in case only.
std::wstring VolumeKey(const std::wstring& mountPoint) {
  std::wstring key = VolumeName(mountPoint);
  for (wchar_t& c : key) c = static_cast<wchar_t>(std::towupper(c));
  return key;
}

// The mount point of the volume that holds `folder` or its nearest existing parent, "E:\" for a
// drive root; empty when the system cannot tell.
std::wstring MountPointOf(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::path probe = std::filesystem::absolute(folder, ec);
  if (ec) return {};
  while (!std::filesystem::exists(probe, ec)) {
    if (!probe.has_parent_path() || probe.parent_path() == probe) break;
    probe = probe.parent_path();
  }
  std::vector<wchar_t> mount(32768, L'\0');
  if (!GetVolumePathNameW(Win32Path(probe).c_str(), mount.data(), static_cast<DWORD>(mount.size())))
    return {};
  return mount.data();
}

// The number of the disk that holds the volume at `mountPoint`, as PhysicalDriveN counts.
std::optional<DWORD> DiskOf(const std::wstring& mountPoint) {
  std::wstring volume = VolumeName(mountPoint);
  if (volume.size() == 3 && volume[1] == L':') volume = L"\\\\.\\" + volume.substr(0, 2);
  // The volume's device is its name without the closing backslash.
  if (!volume.empty() && volume.back() == L'\\') volume.pop_back();
  const win32::UniqueHandle handle(CreateFileW(
      volume.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
  STORAGE_DEVICE_NUMBER number{};
  if (!handle || !Ask(handle.get(), IOCTL_STORAGE_GET_DEVICE_NUMBER, number)) return std::nullopt;
  return number.DeviceNumber;
}

}  // namespace

DeviceFile::DeviceFile(const WindowsDevice& device) {
  // Never for writing: others (the system, the reader's own software) may keep the card open.
  handle_.reset(CreateFileW(Wide(device.path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                            nullptr));
  if (!handle_) {
    const DWORD error = GetLastError();
    // Windows opens a disk or volume itself only to administrators.
    if (error == ERROR_ACCESS_DENIED)
      throw std::runtime_error(Failed("cannot open", error).what() +
                               std::string(" (only an administrator may read a drive directly: "
                                           "run Norvale as administrator, or give an image of "
                                           "the card)"));
    throw Failed("cannot open", error);
  }
  // The sectors of a mounted volume past its file system's end read too; a disk ignores this.
  DWORD returned = 0;
  DeviceIoControl(handle_.get(), FSCTL_ALLOW_EXTENDED_DASD_IO, nullptr, 0, nullptr, 0, &returned,
                  nullptr);
  size_ = DeviceSize(handle_.get());
  reader_.emplace(
      SectorSize(handle_.get()), [this](std::uint64_t offset, std::span<std::uint8_t> out) {
        OVERLAPPED position{};
        position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
        position.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        if (!ReadFile(handle_.get(), out.data(), static_cast<DWORD>(out.size()), &got, &position)) {
          const DWORD error = GetLastError();
          // The end of the device reads as nothing more.
          if (error == ERROR_HANDLE_EOF) return std::size_t{0};
          throw Failed("cannot read the card image at byte " + std::to_string(offset), error);
        }
        return static_cast<std::size_t>(got);
      });
}

bool FolderOnDevice(const WindowsDevice& device, const std::filesystem::path& folder) {
  const std::wstring mount = MountPointOf(folder);
  if (mount.empty()) return false;
  if (device.drive != 0)
    return VolumeKey(mount) == VolumeKey(std::wstring(1, device.drive) + L":\\");
  const auto disk = DiskOf(mount);
  return disk && *disk == device.disk;
}

}  // namespace norvale
