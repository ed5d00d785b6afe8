#include "io/Win32Path.h"

#include "io/Utf8Path.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <string_view>

namespace norvale {

namespace {

// The system's path rules drop a dot or a space at the end of a name, and so reach another file
// (or none); only the "\\?\" form takes such a name as it is.
bool HasNameEndingInDotOrSpace(const std::wstring& path) {
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find_first_of(L"\\/", start), path.size());
    const std::wstring_view name(path.data() + start, end - start);
    if (!name.empty() && name != L"." && name != L".." &&
        (name.back() == L'.' || name.back() == L' ')) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

std::wstring FullPathName(const std::wstring& path) {
  const DWORD need = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (need == 0) return {};
  std::wstring full(need, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), need, full.data(), nullptr);
  if (length == 0 || length >= need) return {};
  full.resize(length);
  return full;
}

std::wstring Prefixed(const std::wstring& full) {
  if (full.starts_with(LR"(\\)")) return LR"(\\?\UNC\)" + full.substr(2);
  return LR"(\\?\)" + full;
}

}  // namespace

std::wstring Win32Path(const std::filesystem::path& path) {
  const std::wstring& native = path.native();
  if (native.empty() || native.starts_with(LR"(\\?\)")) return native;
  if (HasNameEndingInDotOrSpace(native) && !native.starts_with(LR"(\\.\)")) {
    // The folder it is relative to comes from the system; the names are kept as given.
    const std::wstring root = path.root_name().native() + path.root_directory().native();
    const std::wstring base = path.is_absolute() ? root : FullPathName(root.empty() ? L"." : root);
    if (base.empty()) return native;
    std::filesystem::path full =
        (std::filesystem::path(base) / path.relative_path()).lexically_normal();
    return Prefixed(full.make_preferred().native());
  }
  const std::wstring full = FullPathName(native);
  // Folders are limited to MAX_PATH - 12 characters, files to MAX_PATH - 1, unless prefixed.
  if (full.empty() || full.size() < MAX_PATH - 12 || full.starts_with(LR"(\\.\)")) return native;
  return Prefixed(full);
}

std::string WithDriveFolder(std::string_view utf8) {
  const std::filesystem::path path = PathFromUtf8(utf8);
  const std::wstring& native = path.native();
  const bool driveRelative =
      native.size() >= 2 && native[1] == L':' &&
      ((native[0] >= L'A' && native[0] <= L'Z') || (native[0] >= L'a' && native[0] <= L'z')) &&
      !path.has_root_directory();
  if (!driveRelative) return std::string(utf8);
  // "E:" alone is that drive's current folder.
  const std::wstring folder = FullPathName(native.substr(0, 2));
  if (folder.empty()) return std::string(utf8);
  if (path.relative_path().empty()) return Utf8FromPath(folder);
  return Utf8FromPath((std::filesystem::path(folder) / path.relative_path()).make_preferred());
}

std::string AsSystemTakesIt(std::string_view utf8) {
  const std::wstring native = PathFromUtf8(utf8).native();
  if (native.starts_with(LR"(\\?\)") || native.starts_with(LR"(\\.\)") ||
      !HasNameEndingInDotOrSpace(native))
    return WithDriveFolder(utf8);
  const std::wstring full = FullPathName(native);
  return full.empty() ? std::string(utf8) : Utf8FromPath(full);
}

}  // namespace norvale
