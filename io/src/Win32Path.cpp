#include "io/Win32Path.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace norvale {

std::wstring Win32Path(const std::filesystem::path& path) {
  const std::wstring& native = path.native();
  if (native.empty() || native.starts_with(LR"(\\?\)")) return native;
  const DWORD need = GetFullPathNameW(native.c_str(), 0, nullptr, nullptr);
  if (need == 0) return native;
  std::wstring full(need, L'\0');
  const DWORD length = GetFullPathNameW(native.c_str(), need, full.data(), nullptr);
  if (length == 0 || length >= need) return native;
  full.resize(length);
  // Folders are limited to MAX_PATH - 12 characters, files to MAX_PATH - 1, unless prefixed.
  if (full.size() < MAX_PATH - 12 || full.starts_with(LR"(\\.\)")) return native;
  if (full.starts_with(LR"(\\)")) return LR"(\\?\UNC\)" + full.substr(2);
  return LR"(\\?\)" + full;
}

}  // namespace norvale
