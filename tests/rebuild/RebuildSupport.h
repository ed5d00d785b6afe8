#pragma once

// Shared by the rebuild's suites: the two shots of one camera, cut where a test says.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "CiffBuilder.h"
#include "TempDir.h"
#include "ciff/Ciff.h"

namespace norvale::test {

using Bytes = std::vector<std::uint8_t>;

inline const std::filesystem::path Samples = NORVALE_SAMPLES_DIR;

// A record of the root directory: where its bytes lie in the file.
struct RootRecord {
  std::uint64_t start = 0;
  std::uint64_t length = 0;
  Bytes bytes(const Bytes& file) const {
    return Bytes(file.begin() + static_cast<std::ptrdiff_t>(start),
                 file.begin() + static_cast<std::ptrdiff_t>(start + length));
  }
};

inline ciff::Tree TreeOf(const Bytes& file) {
  ciff::MemorySource source(ByteView(file.data(), file.size()));
  return ciff::ReadTree(source);
}

inline std::optional<RootRecord> FindRoot(const ciff::Tree& tree, std::uint16_t id) {
  for (const ciff::Entry& e : tree.entries)
    if (e.depth == 0 && e.id() == id) return RootRecord{e.dataStart, e.dataLength};
  return std::nullopt;
}

inline ciff::Facts FactsOf(const Bytes& file) {
  ciff::MemorySource source(ByteView(file.data(), file.size()));
  return ciff::ReadFacts(source, ciff::ReadTree(source));
}

// Where a cut falls, named by the record it hits.
enum class CutIn { RawData, RawEnd, Preview, Thumbnail, Properties, RootDirectory };

inline const char* Name(CutIn where) {
  switch (where) {
    case CutIn::RawData:
      return "RawData";
    case CutIn::RawEnd:
      return "RawEnd";
    case CutIn::Preview:
      return "Preview";
    case CutIn::Thumbnail:
      return "Thumbnail";
    case CutIn::Properties:
      return "Properties";
    case CutIn::RootDirectory:
      break;
  }
  return "RootDirectory";
}

// A length at which `file` is cut: in the middle of the record named, or (RawEnd) right after the
// raw data, before any byte of the preview.
inline std::uint64_t CutPoint(const Bytes& file, CutIn where) {
  const ciff::Tree tree = TreeOf(file);
  const auto middle = [&](std::uint16_t id) {
    const auto r = FindRoot(tree, id);
    return r->start + r->length / 2;
  };
  switch (where) {
    case CutIn::RawData:
      return middle(0x2005);
    case CutIn::RawEnd:
      return FindRoot(tree, 0x2007)->start;
    case CutIn::Preview:
      return middle(0x2007);
    case CutIn::Thumbnail:
      return middle(0x2008);
    case CutIn::Properties:
      return middle(0x300A);
    case CutIn::RootDirectory:
      break;
  }
  return file.size() - 20;
}

}  // namespace norvale::test
