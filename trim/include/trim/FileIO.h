#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>

#include "trim/ByteView.h"

// The small platform layer under PostProcessFile. Every failure raises TrimError.
namespace norvale {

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
  std::intptr_t nativeHandle() const { return handle_; }

 private:
  std::filesystem::path path_;
  std::intptr_t handle_ = -1;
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
};

// A new file beside `target` that replaces it only on commit(); destroyed uncommitted, it is
// removed and `target` stays as it was.
class AtomicOutputFile final : public ByteSink {
 public:
  explicit AtomicOutputFile(const std::filesystem::path& target);
  ~AtomicOutputFile() override;
  AtomicOutputFile(const AtomicOutputFile&) = delete;
  AtomicOutputFile& operator=(const AtomicOutputFile&) = delete;

  void write(ByteView bytes) override;
  std::uint64_t copyFrom(const InputFile& input, std::uint64_t length) override;
  // Gives the file the input's access and modification times, before it takes the target's name.
  void keepTimesOf(const InputFile& input);
  void commit();

  const std::filesystem::path& temporaryPath() const { return temp_; }

 private:
  void discard() noexcept;

  std::filesystem::path target_;
  std::filesystem::path temp_;
  std::intptr_t handle_ = -1;
  bool committed_ = false;
};

// Removes the named temporary file of the output in progress, if there is one. Async-signal-safe,
// for a handler of a signal that ends the program.
void RemovePendingTemporary() noexcept;

// Sends input bytes [0, length) to the sink: the platform's copy first, plain reads for the rest.
// With `onProgress`, plain reads only, and the callback after each piece.
void WritePrefix(const InputFile& input, std::uint64_t length, ByteSink& sink,
                 const std::function<void()>& onProgress = {});

}  // namespace norvale
