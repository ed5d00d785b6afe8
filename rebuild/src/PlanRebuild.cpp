#include <algorithm>
#include <utility>

#include "RebuildParts.h"
#include "ciff/CiffWriter.h"
#include "raw/Raw.h"

namespace norvale::rebuild {
namespace {

constexpr std::uint16_t TagDecoderTable = 0x1835;
// The image description heap and its description string, which exiftool shows as the Canon file
// description.
constexpr std::uint16_t TagDescriptionHeap = 0x2804;
constexpr std::uint16_t TagDescription = 0x0805;
constexpr std::uint64_t FixedHeader = 14;
constexpr std::uint64_t StreamOffset = 514;

// The most a decoder reads of the raw data: the bytes before the stream and ten bits a pixel,
// which the compression never exceeds, nor do the low-bit block and eight compressed bits.
std::uint64_t RawBound(const SensorSize& sensor) {
  return StreamOffset + sensor.width * sensor.height * 10 / 8;
}

struct Header {
  ByteOrder order = ByteOrder::None;
  std::uint64_t length = 0;
};

Header ReadHeader(ciff::ByteSource& source, const std::filesystem::path& path) {
  const auto refuse = [&] {
    return RebuildError(path, RebuildFailure::DamagedNotCrw,
                        "not a CRW file to rebuild: it has no CIFF header");
  };
  if (source.size() < FixedHeader) throw refuse();
  const ByteView bytes = source.read(0, FixedHeader);
  if (!ciff::StartsWithCiffHeader(bytes)) throw refuse();
  const ByteOrder order = ByteOrderOf(bytes.byteAt(0));
  const Header header{order, Load32(bytes, 2, order)};
  if (header.length < FixedHeader) throw refuse();
  if (header.length > source.size()) throw refuse();
  return header;
}

const char* OrderName(ByteOrder order) {
  return order == ByteOrder::Big ? "big-endian (MM)" : "little-endian (II)";
}

// The damaged file's header, in the reference's byte order and within the first `limit` bytes.
Header CheckedHeader(ciff::ByteSource& damaged, const Reference& reference,
                     const std::filesystem::path& damagedPath, std::uint64_t limit) {
  const Header header = ReadHeader(damaged, damagedPath);
  if (header.order != reference.order) {
    throw RebuildError(reference.path, RebuildFailure::ByteOrderMismatch,
                       std::string("the reference is ") + OrderName(reference.order) +
                           ", the damaged file " + OrderName(header.order));
  }
  if (header.length > limit) {
    throw RebuildError(damagedPath, RebuildFailure::DamagedNotCrw,
                       "not a CRW file to rebuild: its header runs past the bytes looked at");
  }
  return header;
}

// The decoder table that the damaged file's own properties heap names; -1 when it names none.
// A heap that names another camera than the reference's refuses the pair.
int OwnTable(ciff::ByteSource& damaged, const Span& properties, ByteOrder order,
             const Reference& reference) {
  const ciff::Facts own = ReadHeapFacts(damaged, properties.offset, properties.length, order);
  const ciff::Facts& theirs = reference.facts;
  if (!own.model.empty() && !theirs.model.empty() && own.model != theirs.model) {
    throw RebuildError(reference.path, RebuildFailure::CameraMismatch,
                       "the reference is from a " + ciff::CameraName(theirs) +
                           ", the damaged file from a " + ciff::CameraName(own));
  }
  const auto at =
      ValueOffset(damaged, properties.offset, properties.length, order, TagDecoderTable, 4);
  if (!at) return -1;
  const std::uint32_t number = Load32(damaged.read(properties.offset + *at, 4), 0, order);
  return number < static_cast<std::uint32_t>(raw::TableCount) ? static_cast<int>(number) : -1;
}

// The kept raw data decoded at the reference's sensor size: the table it was coded with (its own,
// or the one under which it decodes furthest), the rows intact, and the lost rows coded at one
// flat value when the record is incomplete. Fills those parts of `details`.
std::optional<raw::FlatRows> DecodeKeptRaw(ciff::ByteSource& damaged, std::uint64_t rawStart,
                                           bool rawWhole, const std::optional<SensorSize>& sensor,
                                           int ownTable, const std::filesystem::path& damagedPath,
                                           RebuildDetails& details) {
  std::optional<raw::RawLayout> layout;
  if (sensor && sensor->width <= raw::MaxSide && sensor->height <= raw::MaxSide) {
    layout = raw::RawLayoutAt(damaged, rawStart, details.rawKept,
                              static_cast<std::uint32_t>(sensor->width),
                              static_cast<std::uint32_t>(sensor->height), -1);
  }
  raw::RowsResult rows;
  if (ownTable >= 0) {
    details.decoderTable = ownTable;
    if (layout) {
      layout->table = ownTable;
      rows = raw::CountIntactRows(damaged, *layout);
    }
  } else {
    // The file's own table is lost with its properties: the table is the one under which the kept
    // data decodes furthest, by raw::TableMargin (16) rows over the runner-up (half the rows on
    // pictures under 32). Data that no table decodes is no shot to rebuild, whatever its length.
    const raw::TableChoice choice =
        layout ? raw::ChooseTable(damaged, *layout) : raw::TableChoice{};
    if (!choice.table) {
      throw RebuildError(damagedPath, RebuildFailure::NoTableFits,
                         "the raw data that survived does not decode under any of the camera's "
                         "three decoder tables: nothing to rebuild from");
    }
    layout->table = *choice.table;
    rows = choice.rows[*choice.table];
    details.decoderTable = *choice.table;
    details.tableFromData = true;
  }
  std::optional<raw::FlatRows> flat;
  if (layout && !rawWhole) flat = raw::EncodeFlatRows(damaged, *layout, rows.rowsIntact);
  if (layout && (rawWhole || flat)) {
    details.rowsIntact = rows.rowsIntact;
    details.rowsTotal = layout->height;
  }
  if (flat) {
    details.rawKept = flat->keep;
    details.rawLength = flat->keep + flat->bytes.size();
    details.flatValue = flat->value;
  }
  return flat;
}

Piece DamagedPiece(std::uint64_t offset, std::uint64_t length) {
  return {.kind = Piece::Kind::Damaged, .offset = offset, .length = length, .bytes = {}};
}

Piece BytesPiece(std::vector<std::uint8_t> bytes) {
  const std::uint64_t length = bytes.size();
  return {.kind = Piece::Kind::Bytes, .offset = 0, .length = length, .bytes = std::move(bytes)};
}

// The reference's properties, naming the table the copy's raw data was coded with, not its own.
std::vector<std::uint8_t> PropertiesFor(const Reference& reference, ByteOrder order, int table) {
  std::vector<std::uint8_t> properties = reference.properties;
  ciff::MemorySource heap(ByteView(properties.data(), properties.size()));
  const auto at = ValueOffset(heap, 0, properties.size(), order, TagDecoderTable, 4);
  if (at && table >= 0) {
    std::vector<std::uint8_t> value;
    Append32(value, static_cast<std::uint32_t>(table), order);
    std::copy(value.begin(), value.end(), properties.begin() + static_cast<std::ptrdiff_t>(*at));
  }
  return properties;
}

// An image description heap that holds the note, NUL-ended and padded to an even length.
std::vector<std::uint8_t> NoteHeap(const std::string& note, ByteOrder order) {
  std::vector<std::uint8_t> heap(note.begin(), note.end());
  heap.push_back(0);
  if (heap.size() % 2 == 1) heap.push_back(0);
  ciff::DirectoryWriter directory(order);
  directory.addRecord(TagDescription, static_cast<std::uint32_t>(heap.size()));
  directory.appendTo(heap);
  return heap;
}

// The copy in file order: the header and the kept raw data, the lost rows, the records that
// survived (the camera's order) or the reference's properties, the note, and the root directory.
std::vector<Piece> LayOutCopy(std::uint64_t headerLength, ByteOrder order, const Survivors& found,
                              std::optional<raw::FlatRows> flat, const Reference& reference,
                              const RebuildDetails& details) {
  std::vector<Piece> pieces;
  ciff::DirectoryWriter root(order);
  pieces.push_back(DamagedPiece(0, headerLength + details.rawKept));
  if (flat) {
    pieces.push_back(BytesPiece(std::move(flat->bytes)));
  } else if (details.rawLength > details.rawKept) {
    pieces.push_back({.kind = Piece::Kind::Zeros,
                      .offset = 0,
                      .length = details.rawLength - details.rawKept,
                      .bytes = {}});
  }
  root.addRecord(TagRawData, static_cast<std::uint32_t>(details.rawLength));
  const auto keep = [&](std::uint16_t tag, const Span& span) {
    pieces.push_back(DamagedPiece(span.offset, span.length));
    root.addRecord(tag, static_cast<std::uint32_t>(span.length));
  };
  if (found.preview) keep(ciff::TagJpgFromRaw, *found.preview);
  if (found.thumbnail) keep(ciff::TagThumbnail, *found.thumbnail);
  if (found.properties) {
    keep(TagProperties, *found.properties);
  } else {
    std::vector<std::uint8_t> properties = PropertiesFor(reference, order, details.decoderTable);
    root.addRecord(TagProperties, static_cast<std::uint32_t>(properties.size()));
    pieces.push_back(BytesPiece(std::move(properties)));
  }
  // Last, so that readers that keep the last of two descriptions show this one.
  std::vector<std::uint8_t> tail = NoteHeap(NoteText(reference.name, details), order);
  root.addRecord(TagDescriptionHeap, static_cast<std::uint32_t>(tail.size()));
  root.appendTo(tail);
  pieces.push_back(BytesPiece(std::move(tail)));
  return pieces;
}

}  // namespace

std::string RebuildDetails::fromReference() const {
  if (!propertiesKept) return "properties";
  return rawLength > rawKept ? "sensor size" : "";
}

std::string NoteText(const std::string& referenceName, const RebuildDetails& details) {
  std::string text = "Rebuilt by Norvale from reference " + referenceName +
                     "; raw data bytes kept: " + std::to_string(details.rawKept);
  if (details.flatValue) {
    text += "; raw rows kept: " + std::to_string(details.rowsIntact) + " of " +
            std::to_string(details.rowsTotal) + ", the rest at the black level " +
            std::to_string(*details.flatValue);
  } else if (details.rawLength > details.rawKept) {
    text += ", zero bytes after them: " + std::to_string(details.rawLength - details.rawKept);
  }
  if (details.decoderTable >= 0) {
    text += "; decoder table " + std::to_string(details.decoderTable) +
            (details.tableFromData ? " (from the raw data)" : "");
  }
  if (const std::string taken = details.fromReference(); !taken.empty())
    text += "; from the reference: " + taken;
  return text;
}

RebuildPlan PlanRebuild(ciff::ByteSource& damaged, const Reference& reference,
                        const std::filesystem::path& damagedPath) {
  // As in the cut, only this much of an input is looked at; it keeps every size within 32 bits.
  const std::uint64_t limit = std::min(damaged.size(), LoadLimit);
  const Header header = CheckedHeader(damaged, reference, damagedPath, limit);
  const std::optional<SensorSize>& sensor = reference.sensor;
  const Survivors found = FindSurvivors(damaged, limit, header.length, header.order, sensor);

  RebuildPlan plan;
  RebuildDetails& details = plan.details;
  details.inputSize = damaged.size();
  details.rawKept = found.rawEnd - header.length;
  details.rawLength = details.rawKept;
  if (!found.rawWhole) {
    const std::uint64_t bound = sensor ? RawBound(*sensor) : reference.rawLength;
    details.rawLength = std::max(details.rawKept, std::min(bound, LoadLimit));
  }
  details.previewKept = found.preview.has_value();
  details.thumbnailKept = found.thumbnail.has_value();
  details.propertiesKept = found.properties.has_value();
  const int ownTable =
      found.properties ? OwnTable(damaged, *found.properties, header.order, reference) : -1;
  std::optional<raw::FlatRows> flat =
      DecodeKeptRaw(damaged, header.length, found.rawWhole, sensor, ownTable, damagedPath, details);
  plan.pieces =
      LayOutCopy(header.length, header.order, found, std::move(flat), reference, details);
  for (const Piece& piece : plan.pieces) details.outputSize += piece.length;
  return plan;
}

}  // namespace norvale::rebuild
