#include "io/FileIO.h"

#include <algorithm>
#include <vector>

namespace norvale {

void ByteSink::skip(std::uint64_t length) {
  constexpr std::size_t Block = 64 * 1024;
  static constexpr std::uint8_t zeros[Block] = {};
  while (length > 0) {
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(length, Block));
    write(ByteView(zeros, n));
    length -= n;
  }
}

void WritePrefix(const InputFile& input, std::uint64_t length, ByteSink& sink,
                 const std::function<void()>& onProgress) {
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
