/*
 * Gives tests a scratch folder, a scoped change of working directory, and helpers that move whole
 * files to and from byte vectors. Both classes act in their constructors and undo it in their
 * destructors, so cleanup also happens when a test returns early. A CurrentDirectory inside a
 * TempDir must be declared after it, so that the old directory is back before the folder is
 * removed.
 */
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace norvale::test {

// A fresh folder under the system's temporary directory, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    const auto base = std::filesystem::temp_directory_path();
    for (;;) {
      // create_directory returns false when a folder already has the name, so a clash only draws
      // another one; other errors throw.
      path_ = base / ("norvale-test-" + std::to_string(rd()) + std::to_string(rd()));
      if (std::filesystem::create_directory(path_)) break;
    }
  }
  ~TempDir() {
    std::error_code ec;
    // Removing entries needs write permission on the folder, which a test may have taken away. The
    // error code keeps a filesystem error from being thrown out of the destructor, which would end
    // the program.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::filesystem::path& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Makes `path` the current directory until the end of the scope, whatever happens in between.
class CurrentDirectory {
 public:
  explicit CurrentDirectory(const std::filesystem::path& path)
      : saved_(std::filesystem::current_path()) {
    std::filesystem::current_path(path);
  }
  ~CurrentDirectory() { std::filesystem::current_path(saved_); }
  CurrentDirectory(const CurrentDirectory&) = delete;
  CurrentDirectory& operator=(const CurrentDirectory&) = delete;

 private:
  std::filesystem::path saved_;
};

inline void WriteFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write test file " + path.string());
}

// Deterministic filler bytes.
inline std::vector<std::uint8_t> RandomBytes(std::size_t count, std::uint32_t seed = 1) {
  std::mt19937 gen(seed);
  std::vector<std::uint8_t> bytes(count);
  // Keeps the low 8 bits of each draw; std::mt19937 is fully specified, so a seed gives the same
  // bytes on every platform.
  for (auto& b : bytes) b = static_cast<std::uint8_t>(gen());
  return bytes;
}

inline std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read test file " + path.string());
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

}  // namespace norvale::test
