#pragma once

// Windows tests that build trees only the "\\?\" form reaches (past MAX_PATH, names ending in a
// dot or a space) remove them with it too: the C runtime's own walk, which std::filesystem's
// remove_all takes, stops at MAX_PATH and drops the dot or space at the end of a name.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>
#include <string>
#include <utility>

namespace norvale::test {

// Removes the folder `root`, given in the "\\?\" form, and everything below it; links and
// junctions are removed, not followed.
inline void RemovePrefixedTree(const std::wstring& root) {
  WIN32_FIND_DATAW data{};
  const HANDLE find = FindFirstFileW((root + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = data.cFileName, path = root + L"\\" + name;
      if (name == L"." || name == L"..") continue;
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(path.c_str());
      } else if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        RemoveDirectoryW(path.c_str());
      } else {
        RemovePrefixedTree(path);
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  RemoveDirectoryW(root.c_str());
}

// Removes `folder`, a full path without the prefix, and everything below it.
inline void RemoveTree(const std::filesystem::path& folder) {
  RemovePrefixedTree(LR"(\\?\)" + std::filesystem::path(folder).make_preferred().wstring());
}

// Removes a folder with RemoveTree at the end of the scope, however the test ends: left to
// std::filesystem::remove_all, a name ending in a dot can keep it going round for ever.
class RemovedAtExit {
 public:
  explicit RemovedAtExit(std::filesystem::path folder) : folder_(std::move(folder)) {}
  ~RemovedAtExit() { RemoveTree(folder_); }
  RemovedAtExit(const RemovedAtExit&) = delete;
  RemovedAtExit& operator=(const RemovedAtExit&) = delete;

 private:
  std::filesystem::path folder_;
};

}  // namespace norvale::test
