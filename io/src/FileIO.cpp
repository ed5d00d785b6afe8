/*
 * Holds the steps of the file layer that need no system call of their own. They reach files
 * through InputFile and ByteSink alone, so settings, zero filling and copying behave alike on each
 * platform.
 */
#include "io/FileIO.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace norvale {

void ByteSink::skip(std::uint64_t length) {
  constexpr std::size_t Block = 64 * 1024;
  static constexpr std::uint8_t zeros[Block] = {};
  while (length > 0) {
    // A length of 150000 goes out as 65536, 65536 and 18928 bytes.
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(length, Block));
    write(ByteView(zeros, n));
    length -= n;
  }
}

OutputSettings OutputSettingsFor(const InputFile& input,
                                 std::span<const FileIdentity> protectedInputs,
                                 const std::filesystem::path& folderRoot,
                                 std::vector<FileIdentity>& storage) {
  OutputSettings settings;
  settings.permissions = input.permissions();
  settings.protectedEntries = protectedInputs;
  settings.folderRoot = folderRoot;
  if (auto self = input.identity();
      self &&
      std::find(protectedInputs.begin(), protectedInputs.end(), *self) == protectedInputs.end()) {
    storage.assign(protectedInputs.begin(), protectedInputs.end());
    storage.push_back(std::move(*self));
    // Taken after the push_back, which may move the elements; changing storage later would leave
    // this span dangling.
    settings.protectedEntries = storage;
  }
  return settings;
}

void WritePrefix(const InputFile& input, std::uint64_t length, ByteSink& sink,
                 const std::function<void()>& onProgress) {
  // copyFrom reports no progress, so a callback rules it out. It may also stop part-way, and the
  // loop then resumes at the count it returned.
  std::uint64_t done = onProgress ? 0 : sink.copyFrom(input, length);
  if (done >= length) return;
  std::vector<std::uint8_t> buffer(
      static_cast<std::size_t>(std::min<std::uint64_t>(length - done, 1 << 20)));
  while (done < length) {
    const auto count =
        static_cast<std::size_t>(std::min<std::uint64_t>(length - done, buffer.size()));
    input.readAt(done, {buffer.data(), count});
    // Reading and writing a piece on slow media each take as long as a window may stay deaf.
    if (onProgress) onProgress();
    sink.write(ByteView(buffer.data(), count));
    done += count;
    if (onProgress) onProgress();
  }
}

}  // namespace norvale
