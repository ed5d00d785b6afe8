#pragma once

// The block devices a folder lies on, for tests that give a real device as a card: the partition's
// node, then its disk's. Linux only.

#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace norvale::test {

// The device nodes of `folder`'s file system under /dev that exist: its partition and, when that is
// a partition, its disk. Empty where the folder lies on no block device (tmpfs, overlay).
inline std::vector<std::filesystem::path> BlockDevicesOf(const std::filesystem::path& folder) {
  namespace fs = std::filesystem;
  std::vector<fs::path> devices;
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0) return devices;
  const fs::path sys = "/sys/dev/block/" + std::to_string(major(st.st_dev)) + ":" +
                       std::to_string(minor(st.st_dev));
  std::error_code ec;
  const fs::path real = fs::canonical(sys, ec);
  if (ec) return devices;
  for (const fs::path& entry : {real, real.parent_path()}) {
    const fs::path node = "/dev" / entry.filename();
    struct stat ds {};
    if (::stat(node.c_str(), &ds) == 0 && S_ISBLK(ds.st_mode)) devices.push_back(node);
    // A partition's parent is its disk; a whole disk's parent is no device.
    if (!fs::exists(entry / "partition")) break;
  }
  return devices;
}

}  // namespace norvale::test
