// The device names and block-aligned reads that reading a card reader needs; pure text and
// arithmetic, the same on every system.

#include "io/Device.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace norvale {

namespace {

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

char Capital(char c) {
  return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsDrive(std::string_view text) {
  return text.size() == 2 && IsLetter(text[0]) && text[1] == ':';
}

WindowsDevice Volume(char letter) {
  return {
      .path = std::string("\\\\.\\") + Capital(letter) + ":", .drive = Capital(letter), .disk = 0};
}

// N of "PhysicalDriveN", any case; none when anything else follows or N is out of range.
std::optional<std::uint32_t> DiskNumber(std::string_view name) {
  constexpr std::string_view prefix = "physicaldrive";
  // One to nine digits may follow the prefix, so the largest number is 999999999, which fits 32
  // bits without an overflow test below.
  if (name.size() <= prefix.size() || name.size() > prefix.size() + 9) return std::nullopt;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = name[i];
    if ((c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c) != prefix[i])
      return std::nullopt;
  }
  std::uint32_t number = 0;
  for (const char c : name.substr(prefix.size())) {
    if (c < '0' || c > '9') return std::nullopt;
    number = number * 10 + static_cast<std::uint32_t>(c - '0');
  }
  return number;
}

}  // namespace

std::optional<WindowsDevice> WindowsDeviceOf(std::string_view path) {
  std::string text(path);
  // Both slashes count alike from here on, so "//./e:" is matched as "\\.\e:" and names volume E.
  std::replace(text.begin(), text.end(), '/', '\\');
  const std::string_view view = text;
  // The length test keeps longer paths out: "E:DCIM" or "E:\DCIM" fails here and, lacking the
  // device prefix, ends as a file.
  if (IsDrive(view) || (view.size() == 3 && IsDrive(view.substr(0, 2)) && view[2] == '\\'))
    return Volume(view[0]);
  constexpr std::string_view devices = "\\\\.\\";
  if (view.substr(0, devices.size()) != devices) return std::nullopt;
  const std::string_view name = view.substr(devices.size());
  if (IsDrive(name)) return Volume(name[0]);
  // The path is spelled anew from the number, so "physicaldrive01" and "PhysicalDrive1" compare
  // equal.
  if (const auto disk = DiskNumber(name))
    return WindowsDevice{
        .path = "\\\\.\\PhysicalDrive" + std::to_string(*disk), .drive = 0, .disk = *disk};
  return std::nullopt;
}

// Memory from the aligned operator new must go back with the same alignment; the default deleter
// would not pass it.
void BlockReader::AlignedDelete::operator()(std::uint8_t* bytes) const {
  ::operator delete[](bytes, std::align_val_t{alignment});
}

BlockReader::BlockReader(std::size_t block, ReadBlocks readBlocks)
    : block_(block),
      readBlocks_(std::move(readBlocks)),
      // A page at least: what unbuffered reads ask of memory is never more.
      buffer_(nullptr, AlignedDelete{std::max<std::size_t>(block, 4096)}) {
  // Clearing the lowest set bit leaves zero only for a power of two or zero itself, hence the
  // separate zero test. The masks in read() depend on this.
  if (block == 0 || (block & (block - 1)) != 0 || block > MaxRead)
    throw std::invalid_argument("the block size is not a power of two up to 1 MiB");
}

void BlockReader::read(std::uint64_t offset, std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const std::uint64_t at = offset + done;
    const std::uint64_t start = at & ~std::uint64_t{block_ - 1};
    const auto skip = static_cast<std::size_t>(at - start);
    // The skipped bytes count towards the limit. As skip is below the block size, itself at most
    // MaxRead, want is at least 1 and the loop advances.
    const std::size_t want = std::min(out.size() - done, MaxRead - skip);
    // With 512-byte blocks, 100 bytes from offset 1000 give start 512, skip 488 and 1024 bytes to
    // read.
    const std::size_t blocks = (skip + want + block_ - 1) & ~(block_ - 1);
    if (blocks > capacity_) {
      // The old contents are not carried over, since each round reads afresh.
      buffer_.reset(static_cast<std::uint8_t*>(
          ::operator new[](blocks, std::align_val_t{buffer_.get_deleter().alignment})));
      capacity_ = blocks;
    }
    const std::size_t got = readBlocks_(start, {buffer_.get(), blocks});
    // A short read is fine while it covers the asked bytes; only the padding after them may be
    // missing.
    if (got < skip + want)
      throw std::runtime_error("cannot read the card image at byte " + std::to_string(start + got));
    std::memcpy(out.data() + done, buffer_.get() + skip, want);
    done += want;
  }
}

}  // namespace norvale
