/*
 * Runs the tree reader, the facts reader and the tail search over a file on disk through one
 * FileSource. InspectFile checks the whole file, searches for the end of its tail, checks again as
 * if cut there, and looks for an earlier end only if that second check is sound. CheckFile does a
 * single check, and the other functions fetch a picture or word a result. Nothing here writes to
 * the file.
 */
#include "ciff/CiffFile.h"

#include <algorithm>

namespace norvale::ciff {

// The view points into the one shared buffer, so the next read overwrites or frees what it shows.
// Callers copy out what they need first.
ByteView FileSource::read(std::uint64_t offset, std::size_t length) {
  buffer_.resize(length);
  file_.readAt(offset, {buffer_.data(), length});
  return ByteView(buffer_.data(), length);
}

FileCheck CheckFile(const std::filesystem::path& path, std::optional<std::uint64_t> end) {
  FileSource source(path);
  FileCheck check;
  check.size = source.size();
  // A cut past the end of the file counts as the file's size, while `size` keeps the full length.
  check.end = std::min(end.value_or(check.size), check.size);
  check.tree = ReadTree(source, check.end);
  check.facts = ReadFacts(source, check.tree);
  return check;
}

std::optional<std::uint64_t> EarlierSoundEnd(ByteSource& source, std::uint64_t end) {
  end = std::min(end, source.size());
  if (end == 0) return std::nullopt;
  const ByteOrder order = ByteOrderOf(source.read(0, 1).byteAt(0));
  if (order == ByteOrder::None) return std::nullopt;
  constexpr std::size_t Chunk = 256 * 1024;
  const auto fetch = [&](std::uint64_t begin, std::uint64_t stop) {
    return source.read(begin, static_cast<std::size_t>(stop - begin));
  };
  // Each search starts one byte below the last rejected candidate, so the loop always moves down:
  // if 900 passes the tail test but its tree is not sound, the next search starts at 899.
  for (std::uint64_t below = end - 1;;) {
    const auto candidate = FindTailEnd(below, order, TailSearchFloor, Chunk, fetch);
    if (!candidate) return std::nullopt;
    if (ReadTree(source, *candidate).sound()) return candidate;
    below = *candidate - 1;
  }
}

std::optional<std::uint64_t> EarlierSoundEnd(const std::filesystem::path& path, std::uint64_t end) {
  FileSource source(path);
  return EarlierSoundEnd(source, end);
}

std::string TwoEndsText(std::optional<std::uint64_t> earlierEnd) {
  if (!earlierEnd) return {};
  return "; a second end at byte " + std::to_string(*earlierEnd) +
         " also checks out: the start may be a newer shot written over this one";
}

Inspection InspectFile(const std::filesystem::path& path) {
  Inspection inspection;
  FileSource source(path);
  FileCheck& before = inspection.before;
  before.size = before.end = source.size();
  before.tree = ReadTree(source);
  before.facts = ReadFacts(source, before.tree);

  // The same search as the cut: from the first byte's order, within the load limit, in chunks.
  if (source.size() == 0) return inspection;
  // Taken from the first byte, not from before.tree.order, which ReadTree leaves unassigned when
  // the first two bytes do not match.
  const ByteOrder order = ByteOrderOf(source.read(0, 1).byteAt(0));
  if (order == ByteOrder::None) return inspection;
  constexpr std::size_t Chunk = 256 * 1024;
  inspection.end = FindTailEnd(std::min(source.size(), LoadLimit), order, TailSearchFloor, Chunk,
                               [&](std::uint64_t begin, std::uint64_t end) {
                                 return source.read(begin, static_cast<std::size_t>(end - begin));
                               });
  if (!inspection.end) return inspection;

  FileCheck after;
  after.size = source.size();
  after.end = *inspection.end;
  after.tree = ReadTree(source, after.end);
  after.facts = ReadFacts(source, after.tree);
  if (after.tree.sound()) inspection.earlierEnd = EarlierSoundEnd(source, after.end);
  inspection.after = std::move(after);
  return inspection;
}

std::vector<std::uint8_t> ReadPicture(const std::filesystem::path& path, const Facts& facts) {
  // The choice is made once: a preview over the limit gives an empty result, not the thumbnail.
  const auto& jpeg = facts.preview ? facts.preview : facts.thumbnail;
  // A preview is a few hundred kilobytes; a larger claim is not read into memory.
  constexpr std::uint64_t MaxPicture = 64ull << 20;
  if (!jpeg || jpeg->length > MaxPicture) return {};
  FileSource source(path);
  // Compared by subtraction so that offset plus length cannot wrap; the first test keeps the
  // difference from going below zero. In a file of 1000 bytes, offset 900 with length 200 fails,
  // as 200 exceeds 100.
  if (jpeg->offset > source.size() || jpeg->length > source.size() - jpeg->offset) return {};
  const ByteView bytes = source.read(jpeg->offset, static_cast<std::size_t>(jpeg->length));
  // Copied, because the view's buffer goes away with `source`.
  return {bytes.data(), bytes.data() + bytes.size()};
}

// Parts the file does not name are left out, so a full line reads "sound; Acme 10; 2000-02-29
// 00:00:00".
std::string Describe(const FileCheck& check) {
  std::string line = check.tree.sound() ? "sound" : check.tree.problem;
  if (const std::string camera = CameraName(check.facts); !camera.empty()) line += "; " + camera;
  if (check.facts.timestamp) line += "; " + FormatTimestamp(*check.facts.timestamp);
  return line;
}

}  // namespace norvale::ciff
