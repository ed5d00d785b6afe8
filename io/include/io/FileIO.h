#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <system_error>
#include <vector>

#include "io/ByteView.h"
#include "io/FileError.h"
#include "io/detail/Owned.h"

// The platform layer under the cut, the CIFF reader and the run. Every failure raises FileError.
namespace norvale {

// Which directory entry a file was found by, and which file it names: folder and file each as
// volume and number there (device and inode; on Windows volume serial and file index).
struct FileIdentity {
  std::uint64_t folderVolume = 0;
  std::uint64_t folder = 0;
  std::filesystem::path name;  // the entry's name in that folder
  std::uint64_t volume = 0;
  std::uint64_t file = 0;

  friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// A file that a run wrote, told apart from any later file that gets its number: file numbers are
// reused once a file is gone (another run may replace an output), its change time is not.
struct WrittenFile {
  std::uint64_t volume = 0;
  std::uint64_t file = 0;
  std::int64_t changed = 0;  // status change time, in the system's finest unit

  friend auto operator<=>(const WrittenFile&, const WrittenFile&) = default;
};

// The written-file identity of the entry `path` (its last link not followed); nullopt when none.
std::optional<WrittenFile> WrittenFileAt(const std::filesystem::path& path);

// The identity of the file that `path` reaches, links resolved; nullopt when there is none.
std::optional<FileIdentity> IdentifyFile(const std::filesystem::path& path);

// Makes `root` with its missing parents (links followed: the user named it), then each missing
// folder of `below` inside it, one component at a time relative to the one before, following no
// symbolic link that belongs to another user. A failure is returned, not raised: it surfaces when
// the output cannot be created.
std::error_code MakeFoldersBelow(const std::filesystem::path& root,
                                 const std::filesystem::path& below);

// What a file made for a moment in the folder `made` tells about it: whether `other` is the same
// folder (the file shows up there too), and whether the file system there folds case (the file
// shows up under its name in capitals). These hold where inode numbers do not (FUSE file systems
// may number one file differently under two spellings); nullopt when no file can be made there.
struct FolderProbe {
  bool sameFolder = false;
  bool foldsCase = false;
};
std::optional<FolderProbe> ProbeFolders(const std::filesystem::path& made,
                                        const std::filesystem::path& other);

// Writes everything cached for the file systems that hold `folders` to their disks, each file
// system once, and waits for it: what was reported written is then on the card even if it is
// pulled out or the power goes. The first failure is returned. (Windows flushes each output as it
// is committed, so there is nothing left to do there.)
std::error_code FlushFileSystems(const std::vector<std::filesystem::path>& folders);

// True when `folder`, as named, is a symbolic link that another user planted where others may
// write: owned by neither the user running the program nor the system's administrator, in a folder
// that someone else may write to. Such a link is not followed to an output folder. Always false on
// Windows, whose links only administrators make by default.
bool IsForeignLink(const std::filesystem::path& folder);

// Why the user running the program could not create files in the existing folder `folder`, as its
// permissions and a read-only mount tell before anything is tried; empty when nothing is in the
// way.
std::error_code WriteAccessProblem(const std::filesystem::path& folder);

// True when `path` names a regular file that lives in a folder: not a folder, device or FIFO, and
// not a stream reached through a descriptor link (/dev/stdin, /dev/fd/N, /proc/PID/fd/N), which
// has no folder beside it to write into even when a regular file stands behind it.
bool IsRegularInput(const std::filesystem::path& path);

// What `path` leads to, links followed. Missing stands as well for a path that cannot be looked
// at (a folder on the way that may not be read, a NUL in it).
enum class PathKind { Missing, Folder, Other };
PathKind KindOfPath(const std::filesystem::path& path);

// The size of the regular file that `path` leads to; nullopt for anything else, or when it cannot
// be looked at.
std::optional<std::uint64_t> RegularFileSize(const std::filesystem::path& path);

// The folder relative paths start from; empty when the system cannot tell it (it was removed).
std::filesystem::path CurrentFolder();

// The folder that holds `path`, by its spelling alone: its parent path, except that on Windows
// "\\?\C:\x" is held by "\\?\C:\", where the parent path gives "\\?\C:", the volume's device.
std::filesystem::path HoldingFolder(const std::filesystem::path& path);

class InputFile {
 public:
  // Opens a regular file for reading; directories, FIFOs and devices are refused at once.
  explicit InputFile(const std::filesystem::path& path);
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  std::uint64_t size() const { return size_; }
  const std::filesystem::path& path() const { return path_; }
  // Fills `out` from `offset`; a short read (the file shrank) is an error.
  void readAt(std::uint64_t offset, std::span<std::uint8_t> out) const;
  // True when `other` names this very file, through links included.
  bool isSameFileAs(const std::filesystem::path& other) const;
  std::intptr_t nativeHandle() const { return detail::NativeNumber(handle_.get()); }
  // The file's permission bits (rwx for owner, group and others).
  std::uint32_t permissions() const;
  std::optional<FileIdentity> identity() const { return IdentifyFile(path_); }

 private:
  std::filesystem::path path_;
  detail::NativeFile handle_;
  std::uint64_t size_ = 0;
};

// Where the trimmed bytes go.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual void write(ByteView bytes) = 0;
  // Copies input bytes [0, length) without passing them through user space, if the platform can;
  // returns how many bytes it copied (0 when the fast path does not apply).
  virtual std::uint64_t copyFrom(const InputFile& input, std::uint64_t length) {
    (void)input;
    (void)length;
    return 0;
  }
  // `length` zero bytes; a write must follow them. Sinks that can leave a hole skip them instead.
  virtual void skip(std::uint64_t length);
};

struct OutputSettings {
  // Permission bits of the new file, before the umask takes its share.
  std::uint32_t permissions = 0666;
  // Entries the output must never replace: those of the inputs of the run. An entry is protected
  // in its folder under its name, and under any name there while it is the file's only link.
  // Must outlive the output file.
  std::span<const FileIdentity> protectedEntries;
  // The part of the target's folder that the user named (an output folder given, or the input's
  // own folder): links there are followed. Each folder below it is opened relative to the one
  // before, and a symbolic link among them only when the user running the program owns it. Empty:
  // only the folder's last component is held to that rule.
  std::filesystem::path folderRoot;
  // False forces a named temporary file, as on file systems that have no unnamed ones.
  bool unnamedTemporary = true;
};

// The settings of an output made from `input`: its permission bits, the folder root, and the
// run's protected entries with the input's own added (unless the list names it already, or the
// file changed since); `storage` holds that longer list for as long as the settings are used.
OutputSettings OutputSettingsFor(const InputFile& input,
                                 std::span<const FileIdentity> protectedInputs,
                                 const std::filesystem::path& folderRoot,
                                 std::vector<FileIdentity>& storage);

// A new file in `target`'s folder that replaces `target` only on commit(); destroyed uncommitted,
// it leaves nothing behind and `target` stays as it was. The folder is opened once and everything
// happens relative to it; a symbolic link as its last component is followed only when the user
// running the program owns the link.
class AtomicOutputFile final : public ByteSink {
 public:
  explicit AtomicOutputFile(const std::filesystem::path& target,
                            const OutputSettings& settings = {});
  ~AtomicOutputFile() override;
  AtomicOutputFile(const AtomicOutputFile&) = delete;
  AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;

  void write(ByteView bytes) override;
  std::uint64_t copyFrom(const InputFile& input, std::uint64_t length) override;
#ifndef _WIN32
  // A hole, which reads as zeros. (Windows leaves the bytes a write skips undefined.)
  void skip(std::uint64_t length) override;
#endif
  // Gives the file the input's access and modification times, before it takes the target's name.
  void keepTimesOf(const InputFile& input);
  void commit();
  // The committed file, taken from the handle that wrote it; nullopt before commit.
  const std::optional<WrittenFile>& written() const {
    return written_;
  }

  // The named temporary file; empty while the file has no name yet.
  std::filesystem::path temporaryPath() const;

 private:
  void discard() noexcept;
  void refuseProtectedTarget() const;

  std::filesystem::path target_;
  std::filesystem::path name_;  // the target's name in its folder
  std::filesystem::path temp_;  // the temporary's name in the folder, empty while unnamed
  std::span<const FileIdentity> protected_;
  detail::NativeFile folder_;
  detail::NativeFile handle_;
  bool committed_ = false;
  std::optional<WrittenFile> written_;
};

// Raises what AtomicOutputFile(target, settings) and its commit would raise for the place it
// writes to (another user's link on the way, an input in the way, a folder or a file it may not
// replace where the output goes), creating nothing; a missing folder raises nothing.
void ForeseeOutput(const std::filesystem::path& target, const OutputSettings& settings = {});

// Removes the named temporary file of the output in progress, if there is one. Async-signal-safe,
// for a handler of a signal that ends the program.
void RemovePendingTemporary() noexcept;

// Sends input bytes [0, length) to the sink: the platform's copy first, plain reads for the rest.
// With `onProgress`, plain reads only, and the callback after each piece read and each written.
void WritePrefix(const InputFile& input, std::uint64_t length, ByteSink& sink,
                 const std::function<void()>& onProgress = {});

}  // namespace norvale
