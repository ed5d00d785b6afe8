/*
 * Opens a folder, remembers which one it is, lists its entries and reads the first bytes of its
 * files. Both open and child end in adopt, which takes over the raw handle, insists on a folder
 * and records its identity beside the path. The state is set only on success, so list and
 * readStart, which dereference it, need a folder that tests true. Failures to open or list come
 * back through ec, which success leaves untouched.
 */
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <utility>

#include "io/OpenFolder.h"
#include "io/Utf8Path.h"
#include "io/Win32Path.h"
#include "io/detail/Owned.h"

namespace norvale::walk {
namespace {

using ScopedHandle = detail::UniqueHandle;

// Search handles must be closed with FindClose, not CloseHandle, so they get a deleter of their
// own.
struct FindCloser {
  void operator()(HANDLE find) const { FindClose(find); }
};

std::error_code LastError() {
  return {static_cast<int>(GetLastError()), std::system_category()};
}

std::wstring WidePath(const std::string& path) {
  return Win32Path(PathFromUtf8(path));
}

constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Junctions and symbolic links name another path; other reparse points (cloud placeholders,
// deduplicated files) are the file or folder itself and are walked as such.
bool NamesAnotherPath(DWORD attributes, DWORD tag) {
  return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag);
}

}  // namespace

bool ReadFileStart(const std::string& path, std::span<std::uint8_t> bytes) {
  const ScopedHandle file(CreateFileW(WidePath(path).c_str(), GENERIC_READ, ShareAll, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  // A name can also open a pipe or a device, where a read could block, so only disk files go on.
  if (!file || GetFileType(file.get()) != FILE_TYPE_DISK) return false;
  std::size_t got = 0;
  DWORD read = 0;
  // ReadFile may return less than asked, so the loop asks for the rest; success with zero bytes is
  // the end of the file.
  while (got < bytes.size() &&
         ReadFile(file.get(), bytes.data() + got, static_cast<DWORD>(bytes.size() - got), &read,
                  nullptr) &&
         read > 0) {
    got += read;
  }
  return got == bytes.size();
}

// Windows offers no open relative to a folder handle in its documented API, so folders are opened
// by their full path ("\\?\" once long); the handle gives the identity and tells a junction apart.
struct OpenFolder::State {
  ScopedHandle handle;
  std::string path;
  FolderId id;
};

OpenFolder::OpenFolder() = default;
OpenFolder::~OpenFolder() = default;
OpenFolder::OpenFolder(OpenFolder&&) noexcept = default;
OpenFolder& OpenFolder::operator=(OpenFolder&&) noexcept = default;

// Takes ownership at once, so the early returns drop the state and the handle with it.
OpenFolder OpenFolder::adopt(std::intptr_t handle, std::string path, std::error_code& ec) {
  OpenFolder folder;
  auto state = std::make_unique<State>();
  state->handle = ScopedHandle(reinterpret_cast<HANDLE>(handle));
  state->path = std::move(path);
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(state->handle.get(), &info)) {
    ec = LastError();
    return folder;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    ec = std::make_error_code(std::errc::not_a_directory);
    return folder;
  }
  // The high half is widened before the shift, which would be undefined on 32 bits: high 1 and low
  // 2 give 0x100000002.
  state->id = {info.dwVolumeSerialNumber,
               (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
  folder.state_ = std::move(state);
  return folder;
}

OpenFolder OpenFolder::open(const std::string& path, std::error_code& ec) {
  // CreateFileW opens folders only with FILE_FLAG_BACKUP_SEMANTICS. Without
  // FILE_FLAG_OPEN_REPARSE_POINT a link is followed here, unlike in child.
  const HANDLE handle = CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    ec = LastError();
    return {};
  }
  return adopt(reinterpret_cast<std::intptr_t>(handle), path, ec);
}

OpenFolder OpenFolder::child(const std::string&, const std::string& path,
                             std::error_code& ec) const {
  // The reparse point itself, not what it leads to: a junction swapped in since the listing is
  // seen as one.
  ScopedHandle handle(
      CreateFileW(WidePath(path).c_str(), FILE_READ_ATTRIBUTES, ShareAll, nullptr, OPEN_EXISTING,
                  FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!handle) {
    ec = LastError();
    return {};
  }
  FILE_ATTRIBUTE_TAG_INFO tag{};
  if (!GetFileInformationByHandleEx(handle.get(), FileAttributeTagInfo, &tag, sizeof tag)) {
    ec = LastError();
    return {};
  }
  // An empty folder with ec untouched tells the caller that the entry is now a link or no folder,
  // as opposed to a failure.
  if (NamesAnotherPath(tag.FileAttributes, tag.ReparseTag) ||
      (tag.FileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    return {};
  }
  return adopt(reinterpret_cast<std::intptr_t>(handle.release()), path, ec);
}

OpenFolder OpenFolder::parent(std::error_code&) const {
  return {};
}

OpenFolder::operator bool() const {
  return state_ != nullptr;
}

FolderId OpenFolder::id() const {
  return state_ ? state_->id : FolderId{};
}

std::vector<Listed> OpenFolder::list(std::error_code& ec) const {
  std::vector<Listed> entries;
  std::wstring pattern = WidePath(state_->path);
  // "C:" gets no backslash, since "C:*" lists the drive's current folder and "C:\*" its root.
  if (!pattern.empty() && pattern.back() != L'\\' && pattern.back() != L'/' &&
      pattern.back() != L':') {
    pattern += L'\\';
  }
  pattern += L'*';
  WIN32_FIND_DATAW data{};
  const HANDLE first = FindFirstFileExW(pattern.c_str(), FindExInfoBasic, &data,
                                        FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
  if (first == INVALID_HANDLE_VALUE) {
    // An empty drive root has no "." entry to match, so nothing found means an empty list, not an
    // error.
    if (GetLastError() != ERROR_FILE_NOT_FOUND) ec = LastError();
    return entries;
  }
  // Wrapped only after the check above: INVALID_HANDLE_VALUE is not null, so the deleter would run
  // on it.
  const std::unique_ptr<void, FindCloser> find(first);
  do {
    const std::wstring name = data.cFileName;
    if (name == L"." || name == L"..") continue;
    // For a reparse point the listing carries its tag in dwReserved0.
    const Kind kind = NamesAnotherPath(data.dwFileAttributes, data.dwReserved0) ? Kind::Other
                      : (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::Folder
                                                                                : Kind::File;
    // A junction also carries the directory attribute, so the link test has to come before the
    // folder test, or the junction would be listed as a folder.
    entries.push_back({Utf8FromPath(std::filesystem::path(name)), kind});
  } while (FindNextFileW(find.get(), &data));
  // Entries gathered before a failure are still returned, with ec set.
  if (GetLastError() != ERROR_NO_MORE_FILES) ec = LastError();
  return entries;
}

bool OpenFolder::readStart(const std::string& name, std::span<std::uint8_t> out) const {
  const std::string& folder = state_->path;
  // The backslash stands in for an empty folder, so the name is then used alone; "C:\a" and "b"
  // give "C:\a\b".
  const char last = folder.empty() ? '\\' : folder.back();
  const bool joined = last == '\\' || last == '/' || last == ':';
  return ReadFileStart(joined ? folder + name : folder + '\\' + name, out);
}

}  // namespace norvale::walk
