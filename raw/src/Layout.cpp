#include <algorithm>

#include "raw/Raw.h"

namespace norvale::raw {

namespace {

// Stream bytes looked at to tell whether the low bits come first.
constexpr std::uint64_t ProbeLength = 16 * 1024;

// How often 0xFF is followed by anything but 0x00 in [start, end): never, in a stream.
std::uint32_t StuffingBreaks(ciff::ByteSource& source, std::uint64_t start, std::uint64_t end) {
  if (start >= end) return ~0u;
  const auto length = static_cast<std::size_t>(std::min(ProbeLength, end - start));
  const ByteView v = source.read(start, length);
  std::uint32_t breaks = 0;
  for (std::size_t i = 0; i + 1 < v.size(); ++i) {
    if (v.byteAt(i) == 0xFF) {
      if (v.byteAt(i + 1) != 0) ++breaks;
      ++i;
    }
  }
  return breaks;
}

}  // namespace

std::optional<RawLayout> RawLayoutAt(ciff::ByteSource& source, std::uint64_t rawStart,
                                     std::uint64_t rawLength, std::uint32_t width,
                                     std::uint32_t height, int table) {
  if (rawStart > source.size() || rawLength > source.size() - rawStart) return std::nullopt;
  RawLayout layout;
  layout.rawStart = rawStart;
  layout.rawLength = rawLength;
  layout.table = table >= 0 && table < TableCount ? table : -1;
  layout.width = width;
  layout.height = height;
  if (layout.width == 0 || layout.height == 0 || layout.width > MaxSide ||
      layout.height > MaxSide) {
    return std::nullopt;
  }
  const std::uint64_t end = layout.rawStart + layout.rawLength;
  if (layout.streamStart() >= end) return std::nullopt;
  // Low bits need a width of whole bytes and room before the stream.
  const std::uint64_t lowLength = std::uint64_t{layout.width} * layout.height / 4;
  if (layout.width % 4 == 0 && layout.streamStart() + lowLength < end) {
    const std::uint32_t without = StuffingBreaks(source, layout.streamStart(), end);
    const std::uint32_t with = StuffingBreaks(source, layout.streamStart() + lowLength, end);
    layout.lowBits = with < without;
  }
  return layout;
}

std::optional<RawLayout> FindRawLayout(ciff::ByteSource& source, const ciff::Tree& tree,
                                       int table) {
  const ciff::Entry* raw = tree.find(TagRawData);
  const ciff::Entry* sensor = tree.find(TagSensorInfo);
  if (raw == nullptr || sensor == nullptr || sensor->dataLength < 6) return std::nullopt;
  if (raw->dataStart > source.size() || raw->dataLength > source.size() - raw->dataStart) {
    return std::nullopt;
  }
  // Entries 1 and 2 of the sensor's 16-bit values are its width and height.
  const ByteView s = source.read(sensor->dataStart, 6);
  const std::uint16_t width = Load16(s, 2, tree.order);
  const std::uint16_t height = Load16(s, 4, tree.order);
  auto layout = RawLayoutAt(source, raw->dataStart, raw->dataLength, width, height, table);
  if (layout) layout->order = tree.order;
  return layout;
}

std::optional<RawLayout> FindRawLayout(ciff::ByteSource& source, const ciff::Tree& tree) {
  int table = -1;
  if (const ciff::Entry* e = tree.find(TagDecoderTable); e != nullptr && e->dataLength >= 4) {
    const std::uint32_t number = Load32(source.read(e->dataStart, 4), 0, tree.order);
    if (number < static_cast<std::uint32_t>(TableCount)) table = static_cast<int>(number);
  }
  return FindRawLayout(source, tree, table);
}

}  // namespace norvale::raw
