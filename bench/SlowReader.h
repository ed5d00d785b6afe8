#pragma once

// A card reader of a set speed, for benchmarks that time runs on slow media. Every byte the program
// reads from or writes to a regular file crosses the reader's bus, whichever call moves it: pread,
// write, or the kernel's copy_file_range (which counts twice, as it reads and writes). Each call
// does its real work, then waits until its bytes would have crossed the bus; the display's socket,
// pipes and the terminal go at full speed. Reads and writes share the bus, as they do when the
// outputs go beside the inputs on the card.
//
// The calls are replaced by definitions of the program's own, which come before the C library's
// for every call the program and its static libraries make: no LD_PRELOAD, no root, no file system
// of its own. Include this header in one source file of a program, never in a library.
#include <dlfcn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

namespace norvale::bench::slow {

// The reader's speed; zero (the default) lets every call through at full speed.
inline double bytesPerSecond = 0;
// Bytes that crossed the reader: a build whose file layer bypasses these calls would measure
// nothing, so benchmarks check it.
inline std::uint64_t bytesThrough = 0;

// How much later than the bus allowed the calls came back, added up: the system's scheduling, not
// the reader. On a busy machine every call pays it, so a side that makes more calls pays more.
inline std::chrono::steady_clock::duration lateness{};

// When the reader's bus is next free.
inline std::chrono::steady_clock::time_point busFree{};

inline bool IsRegularFile(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// The bytes moved by a call that started at `start` take their time on the bus, after whatever
// was queued on it.
inline void Throttle(int fd, long long bytes, std::chrono::steady_clock::time_point start) {
  if (bytesPerSecond <= 0 || bytes <= 0 || !IsRegularFile(fd)) return;
  bytesThrough += static_cast<std::uint64_t>(bytes);
  const auto cost = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double>(static_cast<double>(bytes) / bytesPerSecond));
  busFree = std::max(busFree, start) + cost;
  std::this_thread::sleep_until(busFree);
  lateness += std::max(std::chrono::steady_clock::now() - busFree,
                       std::chrono::steady_clock::duration::zero());
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace norvale::bench::slow

// The names are given as symbols, since with 64-bit file offsets the headers turn "pread" into
// "pread64".
extern "C" {
ssize_t SlowPread(int fd, void* buffer, size_t count, std::int64_t offset) __asm__("pread");
ssize_t SlowPread64(int fd, void* buffer, size_t count, std::int64_t offset) __asm__("pread64");
ssize_t SlowWrite(int fd, const void* buffer, size_t count) __asm__("write");
ssize_t SlowCopyFileRange(int in, std::int64_t* inOffset, int out, std::int64_t* outOffset,
                          size_t count, unsigned flags) __asm__("copy_file_range");

ssize_t SlowPread(int fd, void* buffer, size_t count, std::int64_t offset) {
  using namespace norvale::bench::slow;
  static const auto real = Next<ssize_t (*)(int, void*, size_t, std::int64_t)>("pread");
  const auto start = std::chrono::steady_clock::now();
  const ssize_t n = real(fd, buffer, count, offset);
  Throttle(fd, n, start);
  return n;
}
ssize_t SlowPread64(int fd, void* buffer, size_t count, std::int64_t offset) {
  using namespace norvale::bench::slow;
  static const auto real = Next<ssize_t (*)(int, void*, size_t, std::int64_t)>("pread64");
  const auto start = std::chrono::steady_clock::now();
  const ssize_t n = real(fd, buffer, count, offset);
  Throttle(fd, n, start);
  return n;
}
ssize_t SlowWrite(int fd, const void* buffer, size_t count) {
  using namespace norvale::bench::slow;
  static const auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
  const auto start = std::chrono::steady_clock::now();
  const ssize_t n = real(fd, buffer, count);
  Throttle(fd, n, start);
  return n;
}
ssize_t SlowCopyFileRange(int in, std::int64_t* inOffset, int out, std::int64_t* outOffset,
                          size_t count, unsigned flags) {
  using namespace norvale::bench::slow;
  static const auto real =
      Next<ssize_t (*)(int, std::int64_t*, int, std::int64_t*, size_t, unsigned)>(
          "copy_file_range");
  const auto start = std::chrono::steady_clock::now();
  const ssize_t n = real(in, inOffset, out, outOffset, count, flags);
  // Read off the card and written back onto it.
  if (n > 0) Throttle(in, 2LL * n, start);
  return n;
}
}
