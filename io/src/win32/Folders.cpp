// Windows folders: made and opened with their owners checked, probed; the same interface as the
// POSIX ones.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h, which they build on.
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "Win32Files.h"
#include "io/FileError.h"
#include "io/FileIO.h"
#include "io/Utf8Path.h"
#include "io/Win32Path.h"
namespace norvale {
namespace win32 {
namespace {

// True when the object behind `handle` belongs to the user running the program (or to the
// Administrators, who own what an elevated user of the machine creates).
bool OwnedByCurrentUser(HANDLE handle) {
  PSID owner = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetSecurityInfo(handle, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                      nullptr, &descriptor) != ERROR_SUCCESS) {
    return false;
  }
  bool owned = false;
  if (HANDLE token = nullptr; OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
    const UniqueHandle held(token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<std::uint8_t> buffer(size);
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
      owned = EqualSid(owner, reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid) != 0;
    }
  }
  if (!owned) owned = IsWellKnownSid(owner, WinBuiltinAdministratorsSid) != 0;
  LocalFree(descriptor);
  return owned;
}

}  // namespace

// Opens the output folder and holds it, so that it cannot be renamed or replaced while the output
// is written. A junction or symbolic link there is followed only when the user running the
// program owns it: one that someone else planted in a shared folder must not send the outputs
// elsewhere.
UniqueHandle OpenFolder(const std::filesystem::path& folder, const std::filesystem::path& target,
                        bool last) {
  const std::filesystem::path path = folder.empty() ? std::filesystem::path(L".") : folder;
  constexpr DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  const auto open = [&](DWORD flags) {
    return UniqueHandle(CreateFileW(
        Win32Path(path).c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | READ_CONTROL, share,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr));
  };
  UniqueHandle handle = open(FILE_FLAG_OPEN_REPARSE_POINT);
  if (!handle) Fail(target, "cannot open output folder", GetLastError());
  Identity entry;
  if (!IdentityOf(handle.get(), entry)) Fail(target, "cannot open output folder", GetLastError());
  if ((entry.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    const bool owned = OwnedByCurrentUser(handle.get());
    handle.reset();
    if (!owned) {
      throw FileError(target,
                      std::string(last ? "the output folder" : "a folder of the output path") +
                          " is a symbolic link that belongs to another user; it is not "
                          "followed");
    }
    handle = open(0);
    if (!handle) Fail(target, "cannot open output folder", GetLastError());
  }
  return handle;
}

// The components of `below`, without empty and "." ones.
std::vector<std::filesystem::path> PartsOf(const std::filesystem::path& below) {
  std::vector<std::filesystem::path> parts;
  for (const std::filesystem::path& part : below) {
    if (!part.empty() && part != L".") parts.push_back(part);
  }
  return parts;
}

// The target's folder below `root`, when the target lies below it.
std::optional<std::filesystem::path> FolderBelow(const std::filesystem::path& target,
                                                 const std::filesystem::path& root) {
  if (root.empty()) return std::nullopt;
  const std::filesystem::path below = target.parent_path().lexically_relative(root);
  if (below.empty() || *below.begin() == L"..") return std::nullopt;
  return below;
}

// Holds every folder between `root` and the target's folder to OpenFolder's rule, each opened
// while the one before it is held, so none of them can be swapped half-way.
void CheckFoldersBelow(const std::filesystem::path& root, const std::filesystem::path& below,
                       const std::filesystem::path& target) {
  const std::vector<std::filesystem::path> parts = PartsOf(below);
  std::filesystem::path at = root;
  std::vector<UniqueHandle> held;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    at /= parts[i];
    held.push_back(OpenFolder(at, target, false));
  }
}

namespace {

// Makes `folder` and its missing parents, as mkdir -p does, each through the "\\?\" form where it
// needs one: the C runtime's path rules stop at MAX_PATH and drop a dot or a space that ends a
// name.
std::error_code MakeFolderTree(const std::filesystem::path& folder) {
  // A separator at the end costs one more look at the same folder.
  std::filesystem::path at = folder;
  std::vector<std::filesystem::path> missing;
  for (;;) {
    const DWORD attributes = GetFileAttributesW(Win32Path(at).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
      // A file where the folder goes is in the way, as mkdir tells.
      if (missing.empty() && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
        return {ERROR_ALREADY_EXISTS, std::system_category()};
      break;
    }
    missing.push_back(at);
    // Any other failure (access denied, say) is left for the making to report.
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) break;
    std::filesystem::path parent = HoldingFolder(at);
    if (parent.empty() || parent == at) break;
    at = std::move(parent);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (!CreateDirectoryW(Win32Path(*it).c_str(), nullptr)) {
      // Another run may make the same folder meanwhile.
      const DWORD error = GetLastError();
      if (error != ERROR_ALREADY_EXISTS) return {static_cast<int>(error), std::system_category()};
    }
  }
  return {};
}

}  // namespace
}  // namespace win32

using namespace win32;

bool IsForeignLink(const std::filesystem::path&) {
  return false;
}

std::filesystem::path HoldingFolder(const std::filesystem::path& path) {
  std::filesystem::path parent = path.parent_path();
  const std::wstring& text = parent.native();
  if (text.size() == 6 && text.starts_with(LR"(\\?\)") && text[5] == L':') parent += L"\\";
  return parent;
}

std::filesystem::path CurrentFolder() {
  std::wstring folder(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
    if (length == 0) return {};
    if (length < folder.size()) {
      folder.resize(length);
      return folder;
    }
    // Too small: the length is the size it needs, its NUL included.
    folder.resize(length);
  }
}

std::error_code MakeFoldersBelow(const std::filesystem::path& root,
                                 const std::filesystem::path& below) {
  // The output's own refusal names the NUL.
  if (HoldsNul(root) || HoldsNul(below)) return {};
  if (!root.empty()) {
    if (const std::error_code ec = MakeFolderTree(root)) return ec;
  }
  std::filesystem::path at = root.empty() ? std::filesystem::path(L".") : root;
  for (const std::filesystem::path& part : PartsOf(below)) {
    at /= part;
    if (!CreateDirectoryW(Win32Path(at).c_str(), nullptr)) {
      const DWORD error = GetLastError();
      if (error != ERROR_ALREADY_EXISTS) return {static_cast<int>(error), std::system_category()};
      // A file where the folder goes is in the way, as mkdir tells.
      const DWORD attributes = GetFileAttributesW(Win32Path(at).c_str());
      if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return {static_cast<int>(error), std::system_category()};
      }
    }
    try {
      // Opened only to be held to its rule, and closed again at once.
      OpenFolder(at, at, false);
    } catch (const FileError&) {
      // Another user's link is refused, with its reason, when the output is opened.
      return {};
    }
  }
  return {};
}

std::optional<FolderProbe> ProbeFolders(const std::filesystem::path& made,
                                        const std::filesystem::path& other) {
  if (HoldsNul(made) || HoldsNul(other)) return std::nullopt;
  const std::filesystem::path here = made.empty() ? std::filesystem::path(L".") : made;
  const std::filesystem::path there = other.empty() ? std::filesystem::path(L".") : other;
  for (int attempt = 0; attempt < 100; ++attempt) {
    // Lower case only, so that its capitals are another name wherever case counts.
    const std::wstring name = L".norvale-probe-" + RandomSuffix() + L".tmp";
    // Gone with its handle, however the program ends.
    const UniqueHandle file(
        CreateFileW(Win32Path(here / name).c_str(), GENERIC_WRITE,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
    if (!file) {
      const DWORD error = GetLastError();
      if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS) continue;
      return std::nullopt;
    }
    std::wstring capitals = name;
    for (wchar_t& c : capitals) {
      if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    FolderProbe probe;
    probe.sameFolder =
        GetFileAttributesW(Win32Path(there / name).c_str()) != INVALID_FILE_ATTRIBUTES;
    probe.foldsCase =
        GetFileAttributesW(Win32Path(here / capitals).c_str()) != INVALID_FILE_ATTRIBUTES;
    return probe;
  }
  return std::nullopt;
}

void ForeseeOutput(const std::filesystem::path& target, const OutputSettings& settings) {
  RefuseNul(target);
  const std::filesystem::path name = target.filename();
  if (name.empty() || name == L"." || name == L"..") {
    throw FileError(target, "cannot create output file: not a file name");
  }
  const std::filesystem::path parent =
      target.parent_path().empty() ? std::filesystem::path(L".") : target.parent_path();
  // A missing folder is the folder forecast's to tell.
  if (GetFileAttributesW(Win32Path(parent).c_str()) == INVALID_FILE_ATTRIBUTES) return;
  if (const auto below = FolderBelow(target, settings.folderRoot)) {
    CheckFoldersBelow(settings.folderRoot, *below, target);
  }
  OpenFolder(parent, target);
  const DWORD attributes = GetFileAttributesW(Win32Path(target).c_str());
  // A rename never replaces a folder.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    Fail(target, "cannot replace output file", ERROR_ACCESS_DENIED);
  }
}

std::error_code FlushFileSystems(const std::vector<std::filesystem::path>&) {
  return {};
}

std::error_code WriteAccessProblem(const std::filesystem::path& folder) {
  // A card with its lock switch set mounts read-only; what the folder's ACL allows only an
  // attempt tells, and a dry run makes none.
  std::wstring volume(MAX_PATH + 1, L'\0');
  const std::filesystem::path where = folder.empty() ? std::filesystem::path(L".") : folder;
  DWORD flags = 0;
  if (GetVolumePathNameW(Win32Path(where).c_str(), volume.data(),
                         static_cast<DWORD>(volume.size())) &&
      GetVolumeInformationW(volume.c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) &&
      (flags & FILE_READ_ONLY_VOLUME) != 0) {
    return {ERROR_WRITE_PROTECT, std::system_category()};
  }
  return {};
}

}  // namespace norvale
