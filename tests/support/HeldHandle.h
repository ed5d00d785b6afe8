#pragma once

// Windows only: another program's open handle, with the access and sharing it asked for.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <filesystem>

#include "io/Win32Path.h"

namespace norvale::test {

// A handle the test holds for the length of a scope.
class Held {
 public:
  Held(const std::filesystem::path& path, DWORD access, DWORD share)
      : handle_(CreateFileW(Win32Path(path).c_str(), access, share, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)) {}
  ~Held() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
  }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }

 private:
  HANDLE handle_;
};

}  // namespace norvale::test
