// Windows side of the file layer, with the same interface as the POSIX one. Paths are wide;
// offsets are 64-bit everywhere (off_t is 32 bits on MinGW, also in the 64-bit build).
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

std::string Utf8FromWide(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                       nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size,
                      nullptr, nullptr);
  return text;
}

// The system's own words for an error code, in UTF-8, without the closing full stop and newline.
std::string SystemMessage(DWORD error) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text(buffer != nullptr ? buffer : L"", length);
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' ||
                           text.back() == L'.')) {
    text.pop_back();
  }
  if (text.empty()) return "system error " + std::to_string(error);
  return Utf8FromWide(text);
}

[[noreturn]] void Fail(const std::filesystem::path& file, const std::string& what, DWORD error) {
  throw FileError(file, what + ": " + SystemMessage(error),
                  {static_cast<int>(error), std::system_category()});
}

std::wstring RandomSuffix() {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  static constexpr wchar_t digits[] = L"0123456789abcdef";
  std::wstring suffix(12, L'0');
  for (wchar_t& c : suffix) c = digits[generator() % 16];
  return suffix;
}

bool IdentityOf(HANDLE handle, Identity& identity) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle, &info)) return false;
  identity = {info.dwVolumeSerialNumber,
              (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
              info.nNumberOfLinks, info.dwFileAttributes};
  return true;
}

// Opens a file or folder only to ask about it; `follow` false stops at a junction or link itself.
UniqueHandle OpenForQuery(const std::filesystem::path& path, bool follow) {
  if (HoldsNul(path)) return {};
  return UniqueHandle(CreateFileW(
      Win32Path(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT),
      nullptr));
}

// The full path a handle reaches, links and junctions resolved.
std::filesystem::path FinalPath(HANDLE handle) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length =
        GetFinalPathNameByHandleW(handle, path.data(), static_cast<DWORD>(path.size()), 0);
    if (length == 0) return {};
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(length + 1);
  }
}

// Names in a folder match whatever their case, as the file system sees them.
bool SameName(const std::filesystem::path& a, const std::filesystem::path& b) {
  return CompareStringOrdinal(a.c_str(), -1, b.c_str(), -1, TRUE) == CSTR_EQUAL;
}

namespace {

// Marks or unmarks a file that is open through `handle` for deletion when its last handle closes.
bool SetDeleteOnClose(HANDLE handle, bool remove) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = remove ? TRUE : FALSE;
  return SetFileInformationByHandle(handle, FileDispositionInfo, &disposition,
                                    sizeof disposition) != 0;
}

// Renames the open file over `target` in one step, through the handle, so no other file that may
// have taken the temporary name can be moved instead.
bool RenameOver(HANDLE handle, const std::wstring& target) {
  const std::size_t nameBytes = target.size() * sizeof(wchar_t);
  std::vector<std::uint8_t> buffer(sizeof(FILE_RENAME_INFO) + nameBytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
  info->ReplaceIfExists = TRUE;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(info->FileName, target.data(), nameBytes);
  return SetFileInformationByHandle(handle, FileRenameInfo, info,
                                    static_cast<DWORD>(buffer.size())) != 0;
}

}  // namespace
}  // namespace win32

bool detail::HandleTraits::Close(void* handle) noexcept {
  return CloseHandle(handle) != 0;
}

using namespace win32;

// The temporary is pending deletion until commit, so however the process ends the system removes
// it; nothing is left to do here.
void RemovePendingTemporary() noexcept {}

namespace {
std::optional<WrittenFile> WrittenFileOf(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info{};
  FILE_BASIC_INFO basic{};
  if (!GetFileInformationByHandle(handle, &info) ||
      !GetFileInformationByHandleEx(handle, FileBasicInfo, &basic, sizeof basic)) {
    return std::nullopt;
  }
  return WrittenFile{info.dwVolumeSerialNumber,
                     (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow,
                     basic.ChangeTime.QuadPart};
}
}  // namespace

std::optional<WrittenFile> WrittenFileAt(const std::filesystem::path& path) {
  const UniqueHandle handle = OpenForQuery(path, false);
  if (!handle) return std::nullopt;
  return WrittenFileOf(handle.get());
}

bool IsRegularInput(const std::filesystem::path& path) {
  if (HoldsNul(path)) return false;
  const DWORD attributes = GetFileAttributesW(Win32Path(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
         (attributes & FILE_ATTRIBUTE_DEVICE) == 0;
}

namespace {

// What the file that `path` leads to (links followed) tells about itself; false when there is none
// or it cannot be looked at.
bool InformationAt(const std::filesystem::path& path, BY_HANDLE_FILE_INFORMATION& info,
                   DWORD& type) {
  const UniqueHandle handle = OpenForQuery(path, true);
  if (!handle) return false;
  const bool known = GetFileInformationByHandle(handle.get(), &info) != 0;
  type = GetFileType(handle.get());
  return known;
}

}  // namespace

PathKind KindOfPath(const std::filesystem::path& path) {
  BY_HANDLE_FILE_INFORMATION info{};
  DWORD type = FILE_TYPE_UNKNOWN;
  if (!InformationAt(path, info, type)) return PathKind::Missing;
  return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Folder
                                                                 : PathKind::Other;
}

std::optional<std::uint64_t> RegularFileSize(const std::filesystem::path& path) {
  BY_HANDLE_FILE_INFORMATION info{};
  DWORD type = FILE_TYPE_UNKNOWN;
  if (!InformationAt(path, info, type) || type != FILE_TYPE_DISK ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::nullopt;
  }
  return (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

std::optional<FileIdentity> IdentifyFile(const std::filesystem::path& path) {
  Identity mine;
  std::filesystem::path real;
  {
    const UniqueHandle file = OpenForQuery(path, true);
    if (!file || !IdentityOf(file.get(), mine)) return std::nullopt;
    // The entry that holds the file is where the links lead.
    real = FinalPath(file.get());
  }
  if (real.empty()) return std::nullopt;
  const UniqueHandle folder = OpenForQuery(real.parent_path(), true);
  Identity holder;
  if (!folder || !IdentityOf(folder.get(), holder)) return std::nullopt;
  return FileIdentity{holder.volume, holder.file, real.filename(), mine.volume, mine.file};
}

InputFile::InputFile(const std::filesystem::path& path) : path_(path) {
  RefuseNul(path);
  // Others may read the input meanwhile, but not change, rename or delete it. Backup semantics
  // let a folder open too, so it is refused below with the same words as a device.
  handle_.reset(CreateFileW(Win32Path(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_SEQUENTIAL_SCAN,
                            nullptr));
  if (!handle_) Fail(path, "cannot open for reading", GetLastError());
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(handle_.get()) != FILE_TYPE_DISK ||
      !GetFileInformationByHandle(handle_.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    throw FileError(path, "not a regular file");
  }
  size_ = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
}

InputFile::~InputFile() = default;

void InputFile::readAt(std::uint64_t offset, std::span<std::uint8_t> out) const {
  std::size_t done = 0;
  while (done < out.size()) {
    const std::uint64_t at = offset + done;
    OVERLAPPED position{};
    position.Offset = static_cast<DWORD>(at & 0xFFFFFFFFu);
    position.OffsetHigh = static_cast<DWORD>(at >> 32);
    const auto want = static_cast<DWORD>(std::min<std::size_t>(out.size() - done, 1u << 30));
    DWORD got = 0;
    if (!ReadFile(handle_.get(), out.data() + done, want, &got, &position)) {
      const DWORD error = GetLastError();
      if (error != ERROR_HANDLE_EOF) Fail(path_, "read failed", error);
      got = 0;
    }
    if (got == 0)
      throw FileError(path_, "unexpected end of file; was it changed while being read?");
    done += got;
  }
}

bool InputFile::isSameFileAs(const std::filesystem::path& other) const {
  // No access rights asked: attributes can be read even from a file that is open without sharing.
  const UniqueHandle theirs = OpenForQuery(other, true);
  if (!theirs) return false;
  Identity mine, them;
  return IdentityOf(handle_.get(), mine) && IdentityOf(theirs.get(), them) && mine == them;
}

std::uint32_t InputFile::permissions() const {
  // Windows files carry an access list inherited from their folder, not permission bits; only
  // the read-only attribute travels, as a missing write bit.
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(handle_.get(), &info)) {
    Fail(path_, "cannot read file attributes", GetLastError());
  }
  return (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
}

// Windows has no unnamed files; the named temporary is pending deletion until commit instead, so
// however the program ends the system removes it. Permission bits have no meaning here: the new
// file takes its folder's inherited access list, as every new Windows file does.
AtomicOutputFile::AtomicOutputFile(const std::filesystem::path& target,
                                   const OutputSettings& settings)
    : target_(target), name_(target.filename()), protected_(settings.protectedEntries) {
  RefuseNul(target);
  if (name_.empty() || name_ == "." || name_ == "..") {
    throw FileError(target, "cannot create output file: not a file name");
  }
  if (const auto below = FolderBelow(target, settings.folderRoot)) {
    CheckFoldersBelow(settings.folderRoot, *below, target);
  }
  folder_ = OpenFolder(target.parent_path(), target);
  refuseProtectedTarget();
  // A name in the target's own folder, so the final rename stays on one volume.
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_ = L".norvale-" + RandomSuffix() + L".tmp";
    // No sharing: nobody else can open the file while it is being written. DELETE access lets
    // the handle itself rename or remove it.
    handle_.reset(CreateFileW(Win32Path(temporaryPath()).c_str(), GENERIC_WRITE | DELETE, 0,
                              nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (handle_) {
      SetDeleteOnClose(handle_.get(), true);
      return;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) {
      Fail(target, "cannot create output file", error);
    }
  }
  throw FileError(target, "cannot create output file: no free temporary name");
}

AtomicOutputFile::~AtomicOutputFile() {
  if (!committed_) discard();
}

std::filesystem::path AtomicOutputFile::temporaryPath() const {
  if (temp_.empty()) return {};
  return target_.parent_path() / temp_;
}

// A run never replaces an input of its own: not through a linked output folder that leads into
// an input's folder, nor another spelling of its name (names match whatever their case). Another
// link to an input in another place is only an entry; replacing it leaves the input as it is.
void AtomicOutputFile::refuseProtectedTarget() const {
  if (protected_.empty()) return;
  Identity folder;
  if (!IdentityOf(folder_.get(), folder)) {
    Fail(target_, "cannot open output folder", GetLastError());
  }
  Identity entry;
  const bool exists = [&] {
    const UniqueHandle existing = OpenForQuery(target_, false);
    return existing && IdentityOf(existing.get(), entry);
  }();
  for (const FileIdentity& id : protected_) {
    if (folder.volume != id.folderVolume || folder.file != id.folder) continue;
    const bool sameEntry = SameName(name_, id.name) || (exists && entry.volume == id.volume &&
                                                        entry.file == id.file && entry.links == 1);
    if (sameEntry) throw FileError(target_, "the output would replace an input file");
  }
}

void AtomicOutputFile::discard() noexcept {
  if (handle_) {
    // Deleting through the handle removes this very file, whatever now bears its name.
    const bool marked = SetDeleteOnClose(handle_.get(), true);
    handle_.reset();
    if (marked) return;
  }
  if (!temp_.empty()) DeleteFileW(Win32Path(temporaryPath()).c_str());
}

void AtomicOutputFile::write(ByteView bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const auto want = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD written = 0;
    if (!WriteFile(handle_.get(), bytes.data() + done, want, &written, nullptr)) {
      Fail(target_, "write failed", GetLastError());
    }
    if (written == 0) Fail(target_, "write failed", ERROR_WRITE_FAULT);
    done += written;
  }
}

std::uint64_t AtomicOutputFile::copyFrom(const InputFile& input, std::uint64_t length) {
  // Windows has no kernel copy between open handles; WritePrefix moves 1 MiB blocks instead.
  (void)input;
  (void)length;
  return 0;
}

void AtomicOutputFile::keepTimesOf(const InputFile& input) {
  FILETIME accessed{}, written{};
  if (!GetFileTime(reinterpret_cast<HANDLE>(input.nativeHandle()), nullptr, &accessed, &written)) {
    Fail(target_, "cannot read file times", GetLastError());
  }
  if (!SetFileTime(handle_.get(), nullptr, &accessed, &written)) {
    Fail(target_, "cannot set file times", GetLastError());
  }
}

void AtomicOutputFile::commit() {
  const HANDLE handle = handle_.get();
  try {
    refuseProtectedTarget();
  } catch (...) {
    discard();
    throw;
  }
  // On the disk before the name says it is done: users format the card after the run.
  if (!FlushFileBuffers(handle)) {
    const DWORD error = GetLastError();
    discard();
    Fail(target_, "write failed", error);
  }
  if (!SetDeleteOnClose(handle, false)) {
    const DWORD error = GetLastError();
    discard();
    Fail(target_, "write failed", error);
  }
  // The rename takes a full path; a "\\?\" path is one already and must not be made over.
  std::wstring to = Win32Path(target_);
  const bool full = to.starts_with(L"\\\\") ||
                    (to.size() > 2 && to[1] == L':' && (to[2] == L'\\' || to[2] == L'/'));
  if (!full) to = Win32Path(std::filesystem::absolute(target_));
  if (!RenameOver(handle, to)) {
    const DWORD error = GetLastError();
    discard();
    Fail(target_, "cannot replace output file", error);
  }
  committed_ = true;
  written_ = WrittenFileOf(handle);
  if (!handle_.close()) Fail(target_, "write failed", GetLastError());
}

}  // namespace norvale
