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

std::string Describe(const FileCheck& check) {
  std::string line = check.tree.sound() ? "sound" : check.tree.problem;
  if (const std::string camera = CameraName(check.facts); !camera.empty()) line += "; " + camera;
  if (check.facts.timestamp) line += "; " + FormatTimestamp(*check.facts.timestamp);
  return line;
}

}  // namespace norvale::ciff
