#include "trim/Inspect.h"

#include <utility>

#include "trim/PostProcess.h"

namespace norvale {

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
  inspection.after = std::move(after);
  return inspection;
}

}  // namespace norvale
