/*
 * Examines a CIFF file twice, as it stands and as it would be if cut at the end the tail search
 * finds, without writing anything. InspectFile reads the tree and facts for both states, and looks
 * for a second, earlier end only if the cut state is sound. TwoEndsText turns that second end into
 * a warning that is appended to another message.
 */
#include "trim/Inspect.h"

#include <algorithm>
#include <utility>

#include "trim/PostProcess.h"

namespace norvale {

std::optional<std::uint64_t> EarlierSoundEnd(ciff::ByteSource& source, std::uint64_t end) {
  end = std::min(end, source.size());
  if (end == 0) return std::nullopt;
  const ByteOrder order = ByteOrderOf(source.read(0, 1).byteAt(0));
  if (order == ByteOrder::None) return std::nullopt;
  const auto fetch = [&](std::uint64_t begin, std::uint64_t stop) {
    return source.read(begin, static_cast<std::size_t>(stop - begin));
  };
  // The tail test looks only at the last four bytes of a candidate, so each hit must also give a
  // sound tree before it counts.
  for (std::uint64_t below = end - 1;;) {
    const auto candidate = FindTailEnd(below, order, TailSearchFloor, SearchChunk, fetch);
    if (!candidate) return std::nullopt;
    if (ciff::ReadTree(source, *candidate).sound()) return candidate;
    // The search includes its starting end, so without this step it would find the same one again.
    // A candidate is at least 52, so this can't wrap.
    below = *candidate - 1;
  }
}

std::optional<std::uint64_t> EarlierSoundEnd(const std::filesystem::path& path, std::uint64_t end) {
  ciff::FileSource source(path);
  return EarlierSoundEnd(source, end);
}

std::string TwoEndsText(std::optional<std::uint64_t> earlierEnd) {
  if (!earlierEnd) return {};
  return "; a second end at byte " + std::to_string(*earlierEnd) +
         " also checks out: the start may be a newer shot written over this one";
}

Inspection InspectFile(const std::filesystem::path& path) {
  Inspection inspection;
  ciff::FileSource source(path);
  ciff::FileCheck& before = inspection.before;
  before.size = before.end = source.size();
  before.tree = ciff::ReadTree(source);
  before.facts = ciff::ReadFacts(source, before.tree);

  if (source.size() == 0) return inspection;
  const ByteOrder order = ByteOrderOf(source.read(0, 1).byteAt(0));
  if (order == ByteOrder::None) return inspection;
  inspection.end = FindFileEnd(source.size(), order, [&](std::uint64_t begin, std::uint64_t end) {
    return source.read(begin, static_cast<std::size_t>(end - begin));
  });
  if (!inspection.end) return inspection;

  ciff::FileCheck after;
  after.size = source.size();
  after.end = *inspection.end;
  after.tree = ciff::ReadTree(source, after.end);
  after.facts = ciff::ReadFacts(source, after.tree);
  if (after.tree.sound()) inspection.earlierEnd = EarlierSoundEnd(source, after.end);
  inspection.after = std::move(after);
  return inspection;
}

}  // namespace norvale
