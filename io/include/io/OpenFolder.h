#pragma once

#include <compare>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <vector>

// The file-system side of a folder walk: a folder held open, its listing, the steps down into a
// child and back up, and the first bytes of a file, so that the walk itself (in batch/) stays the
// same on every system.
namespace norvale::walk {

// The folder itself, whatever path leads to it: the device or volume and the file's number there.
struct FolderId {
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  auto operator<=>(const FolderId&) const = default;
};

enum class Kind {
  Folder,
  File,   // a regular file
  Other,  // links, junctions, devices, FIFOs: never entered or read
};

struct Listed {
  std::string name;  // UTF-8
  Kind kind;
};

class OpenFolder {
 public:
  OpenFolder();
  ~OpenFolder();
  OpenFolder(OpenFolder&&) noexcept;
  OpenFolder& operator=(OpenFolder&&) noexcept;

  // The folder a user named; a link there is followed.
  static OpenFolder open(const std::string& path, std::error_code& ec);
  // The folder `name` in this one, `path` being its full path. Empty without an error when it is no
  // longer a folder or has become a link (it is then not followed).
  OpenFolder child(const std::string& name, const std::string& path, std::error_code& ec) const;
  // The folder this one lies in, reached without a path; empty where the system offers no such
  // step.
  OpenFolder parent(std::error_code& ec) const;

  explicit operator bool() const;
  FolderId id() const;
  // The entries but "." and "..", in the order the system gives them.
  std::vector<Listed> list(std::error_code& ec) const;
  // Fills `out` from the start of the regular file `name` in this folder, a link there not
  // followed; false when it is no longer a regular file or holds fewer bytes. Never waits.
  bool readStart(const std::string& name, std::span<std::uint8_t> out) const;

 private:
  struct State;
  // Takes a valid handle of the system's (a descriptor on POSIX) and reads the folder's identity.
  static OpenFolder adopt(std::intptr_t handle, std::string path, std::error_code& ec);
  std::unique_ptr<State> state_;
};

// Fills `out` from the start of the regular file at `path` (UTF-8); false when it is no regular
// file or holds fewer bytes. Never waits.
bool ReadFileStart(const std::string& path, std::span<std::uint8_t> out);

}  // namespace norvale::walk
