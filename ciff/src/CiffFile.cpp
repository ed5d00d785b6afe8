#include "ciff/CiffFile.h"

#include <algorithm>

namespace norvale::ciff {

ByteView FileSource::read(std::uint64_t offset, std::size_t length) {
  buffer_.resize(length);
  file_.readAt(offset, {buffer_.data(), length});
  return ByteView(buffer_.data(), length);
}

FileCheck CheckFile(const std::filesystem::path& path, std::optional<std::uint64_t> end) {
  FileSource source(path);
  FileCheck check;
  check.size = source.size();
  check.end = std::min(end.value_or(check.size), check.size);
  check.tree = ReadTree(source, check.end);
  check.facts = ReadFacts(source, check.tree);
  return check;
}

std::vector<std::uint8_t> ReadPicture(const std::filesystem::path& path, const Facts& facts) {
  const auto& jpeg = facts.preview ? facts.preview : facts.thumbnail;
  // A preview is a few hundred kilobytes; a larger claim is not read into memory.
  constexpr std::uint64_t MaxPicture = 64ull << 20;
  if (!jpeg || jpeg->length > MaxPicture) return {};
  FileSource source(path);
  if (jpeg->offset > source.size() || jpeg->length > source.size() - jpeg->offset) return {};
  const ByteView bytes = source.read(jpeg->offset, static_cast<std::size_t>(jpeg->length));
  return {bytes.data(), bytes.data() + bytes.size()};
}

std::string Describe(const FileCheck& check) {
  std::string line = check.tree.sound() ? "sound" : check.tree.problem;
  if (const std::string camera = CameraName(check.facts); !camera.empty()) line += "; " + camera;
  if (check.facts.timestamp) line += "; " + FormatTimestamp(*check.facts.timestamp);
  return line;
}

}  // namespace norvale::ciff
