#pragma once

// Owned system file references: the members of InputFile and AtomicOutputFile, and what the file
// layer's sources hold while they work. Not part of the layer's interface.
#include <cstdint>
#include <utility>

namespace norvale::detail {

// Holds one descriptor or handle and closes it when it goes, whatever path leaves the scope.
template <class Traits>
class Owned {
 public:
  using Value = typename Traits::Value;

  Owned() noexcept = default;
  explicit Owned(Value value) noexcept : value_(value) {}
  ~Owned() { reset(); }
  Owned(const Owned&) = delete;
  Owned& operator=(const Owned&) = delete;
  Owned(Owned&& other) noexcept : value_(other.release()) {}
  Owned& operator=(Owned&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }

  Value get() const noexcept { return value_; }
  explicit operator bool() const noexcept { return Traits::Valid(value_); }
  [[nodiscard]] Value release() noexcept { return std::exchange(value_, Traits::Invalid()); }
  void reset(Value value = Traits::Invalid()) noexcept {
    const Value old = std::exchange(value_, value);
    if (Traits::Valid(old)) Traits::Close(old);
  }
  // Closes now, for a caller that must hear of a failed close (it can be the first to report a
  // failed write); the error stays in errno or GetLastError(). Nothing is held afterwards.
  [[nodiscard]] bool close() noexcept {
    const Value old = release();
    return !Traits::Valid(old) || Traits::Close(old);
  }

 private:
  Value value_ = Traits::Invalid();
};

struct FdTraits {
  using Value = int;
  static constexpr int Invalid() noexcept { return -1; }
  static constexpr bool Valid(int fd) noexcept { return fd >= 0; }
  static bool Close(int fd) noexcept;  // defined by the POSIX layer
};

struct HandleTraits {
  using Value = void*;  // a HANDLE, named without <windows.h>
  static Value Invalid() noexcept { return reinterpret_cast<void*>(std::intptr_t{-1}); }
  // Some calls give a null handle for none, CreateFileW gives INVALID_HANDLE_VALUE.
  static bool Valid(Value handle) noexcept { return handle != nullptr && handle != Invalid(); }
  static bool Close(Value handle) noexcept;  // defined by the Windows layer
};

using UniqueFd = Owned<FdTraits>;
using UniqueHandle = Owned<HandleTraits>;

#ifdef _WIN32
using NativeFile = UniqueHandle;
#else
using NativeFile = UniqueFd;
#endif

inline std::intptr_t NativeNumber(int fd) noexcept {
  return fd;
}
inline std::intptr_t NativeNumber(void* handle) noexcept {
  return reinterpret_cast<std::intptr_t>(handle);
}

}  // namespace norvale::detail
