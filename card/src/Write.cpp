// A found file read through its pieces, and written out whole or not at all.

#include <algorithm>

#include "card/Card.h"
#include "io/Utf8Path.h"

namespace norvale::card {

PiecedSource::PiecedSource(ciff::ByteSource& image, std::vector<Extent> pieces)
    : image_(image), pieces_(std::move(pieces)) {
  for (const Extent& e : pieces_) size_ += e.length;
}

ByteView PiecedSource::read(std::uint64_t offset, std::size_t length) {
  // Within one piece the image's own view serves; across a join the bytes are gathered.
  std::uint64_t start = 0;
  std::size_t i = 0;
  while (i < pieces_.size() && offset - start >= pieces_[i].length) {
    start += pieces_[i].length;
    ++i;
  }
  if (i == pieces_.size()) {
    if (length == 0) return ByteView();
    throw std::out_of_range("read past the end of a pieced file");
  }
  const std::uint64_t in = offset - start;
  if (length <= pieces_[i].length - in) return image_.read(pieces_[i].offset + in, length);
  buffer_.resize(length);
  std::size_t done = 0;
  for (std::uint64_t at = in; done < length; ++i, at = 0) {
    if (i == pieces_.size()) throw std::out_of_range("read past the end of a pieced file");
    const std::uint64_t take = std::min<std::uint64_t>(length - done, pieces_[i].length - at);
    const ByteView part = image_.read(pieces_[i].offset + at, static_cast<std::size_t>(take));
    std::copy(part.data(), part.data() + part.size(), buffer_.begin() + static_cast<std::ptrdiff_t>(done));
    done += static_cast<std::size_t>(take);
  }
  return ByteView(buffer_.data(), buffer_.size());
}

void WriteFound(ciff::ByteSource& image, const FoundFile& file,
                const std::filesystem::path& output, const OutputSettings& settings) {
  constexpr std::uint64_t Chunk = 1 << 20;
  AtomicOutputFile out(output, settings);
  for (const Extent& e : file.pieces) {
    for (std::uint64_t at = 0; at < e.length; at += Chunk) {
      const std::uint64_t take = std::min(Chunk, e.length - at);
      out.write(image.read(e.offset + at, static_cast<std::size_t>(take)));
    }
  }
  out.commit();
}

void WriteShot(ciff::ByteSource& image, const FoundShot& shot, const std::filesystem::path& folder,
               const OutputSettings& settings) {
  WriteFound(image, shot.crw, folder / PathFromUtf8(shot.crw.name), settings);
  if (shot.thm) WriteFound(image, *shot.thm, folder / PathFromUtf8(shot.thm->name), settings);
}

}  // namespace norvale::card
