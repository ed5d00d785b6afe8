#include <memory>
#include <new>
#include <utility>

#include "RebuildParts.h"
#include "ciff/CiffFile.h"
#include "io/Utf8Path.h"

namespace norvale::rebuild {
namespace {

constexpr std::uint16_t TagSensorInfo = 0x1031;

const ciff::Entry* RootEntry(const ciff::Tree& tree, std::uint16_t id) {
  for (const ciff::Entry& e : tree.entries)
    if (e.depth == 0 && e.id() == id) return &e;
  return nullptr;
}

// SensorInfo holds 16-bit values: [1] the width and [2] the height of the whole sensor.
std::optional<SensorSize> SensorOf(ciff::ByteSource& source, const ciff::Tree& tree) {
  const ciff::Entry* e = tree.find(TagSensorInfo);
  if (e == nullptr || e->dataLength < 6) return std::nullopt;
  const ByteView bytes = source.read(e->dataStart, 6);
  return SensorSize{Load16(bytes, 2, tree.order), Load16(bytes, 4, tree.order)};
}

RebuildError RefuseReference(const std::filesystem::path& path, const std::string& why) {
  return RebuildError(path, RebuildFailure::ReferenceUnsound, "not a sound CRW to rebuild from: " + why);
}

// The reference's tree, sound as it is or once its surplus is cut off; `cutAt` tells where.
ciff::Tree SoundTree(ciff::ByteSource& source, const std::filesystem::path& path,
                     std::optional<std::uint64_t>& cutAt) {
  ciff::Tree tree = ciff::ReadTree(source);
  if (tree.sound()) return tree;
  if (tree.order == ByteOrder::None || tree.headerLength == 0) {
    throw RebuildError(path, RebuildFailure::ReferenceUnsound,
                       "not a CRW raw file: choose a shot (.CRW) from the same camera");
  }
  // A good shot from a recovered card carries surplus like the rest: it is used as its cut
  // would be, and nothing is written.
  const auto end = FindFileEnd(source.size(), tree.order,
                               [&](std::uint64_t begin, std::uint64_t finish) {
                                 return source.read(begin, static_cast<std::size_t>(finish - begin));
                               });
  if (!end) throw RefuseReference(path, tree.problem);
  ciff::Tree cut = ciff::ReadTree(source, *end);
  if (!cut.sound()) throw RefuseReference(path, tree.problem);
  cutAt = end;
  return cut;
}

}  // namespace

Reference LoadReference(ciff::ByteSource& source, const std::string& name,
                        const std::filesystem::path& path) {
  Reference reference;
  reference.path = path;
  reference.name = name;
  const ciff::Tree tree = SoundTree(source, path, reference.cutAt);
  reference.order = tree.order;
  const ciff::Entry* properties = RootEntry(tree, TagProperties);
  if (properties == nullptr || !properties->isHeap()) {
    throw RebuildError(path, RebuildFailure::ReferenceIncomplete,
                       "the reference holds no properties heap (0x300a) to rebuild from");
  }
  auto copied = CopyWithoutShot(source, properties->dataStart, properties->dataLength, tree.order,
                                MaxCopiedProperties);
  if (!copied) {
    throw RebuildError(path, RebuildFailure::ReferenceTooLarge,
                       "not a reference to rebuild from: its camera properties would take more "
                       "than 4 MiB, where cameras write a few kilobytes");
  }
  reference.properties = std::move(*copied);
  reference.sensor = SensorOf(source, tree);
  if (const ciff::Entry* raw = RootEntry(tree, TagRawData)) reference.rawLength = raw->dataLength;
  reference.facts = ciff::ReadFacts(source, tree);
  return reference;
}

Reference LoadReference(const std::filesystem::path& path) {
  try {
    ciff::FileSource source(path);
    Reference reference = LoadReference(source, Utf8FromPath(path.filename()), path);
    reference.identity = IdentifyFile(path);
    return reference;
  } catch (const std::bad_alloc&) {
    throw TrimError(path, "out of memory", std::make_error_code(std::errc::not_enough_memory));
  }
}

}  // namespace norvale::rebuild
