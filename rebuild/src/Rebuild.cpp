#include "rebuild/Rebuild.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "RebuildParts.h"
#include "ciff/CiffFile.h"
#include "io/Utf8Path.h"
#include "raw/Raw.h"

namespace norvale::rebuild {
namespace {

constexpr std::uint16_t TagRawData = 0x2005;
constexpr std::uint16_t TagProperties = 0x300A;
constexpr std::uint16_t TagSensorInfo = 0x1031;
constexpr std::uint16_t TagDecoderTable = 0x1835;
// The image description heap and its description string, which exiftool shows as the Canon file
// description.
constexpr std::uint16_t TagDescriptionHeap = 0x2804;
constexpr std::uint16_t TagDescription = 0x0805;
constexpr std::uint64_t FixedHeader = 14;
constexpr std::uint64_t StreamOffset = 514;
constexpr std::size_t CopyChunk = 1 << 20;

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
  Header header;
  if (bytes.byteAt(0) == 'I' && bytes.byteAt(1) == 'I') header.order = ByteOrder::Little;
  if (bytes.byteAt(0) == 'M' && bytes.byteAt(1) == 'M') header.order = ByteOrder::Big;
  if (header.order == ByteOrder::None || std::memcmp(bytes.data() + 6, "HEAPCCDR", 8) != 0)
    throw refuse();
  header.length = Load32(bytes, 2, header.order);
  if (header.length < FixedHeader) throw refuse();
  if (header.length > source.size()) throw refuse();
  return header;
}

const char* OrderName(ByteOrder order) {
  return order == ByteOrder::Big ? "big-endian (MM)" : "little-endian (II)";
}

// Reads an open input file on demand.
class InputSource final : public ciff::ByteSource {
 public:
  explicit InputSource(const InputFile& file) : file_(file) {}
  std::uint64_t size() const override { return file_.size(); }
  ByteView read(std::uint64_t offset, std::size_t length) override {
    buffer_.resize(length);
    file_.readAt(offset, {buffer_.data(), length});
    return ByteView(buffer_.data(), length);
  }

 private:
  const InputFile& file_;
  std::vector<std::uint8_t> buffer_;
};

// The copy as its pieces will lay it out, for the structure check before anything is written.
class PiecesSource final : public ciff::ByteSource {
 public:
  PiecesSource(const InputFile& input, const std::vector<Piece>& pieces)
      : input_(input), pieces_(pieces) {
    for (const Piece& piece : pieces) size_ += piece.length;
  }
  std::uint64_t size() const override { return size_; }
  ByteView read(std::uint64_t offset, std::size_t length) override {
    buffer_.assign(length, 0);
    std::uint64_t start = 0;
    for (const Piece& piece : pieces_) {
      const std::uint64_t end = start + piece.length;
      const std::uint64_t from = std::max(start, offset), to = std::min(end, offset + length);
      if (from < to) {
        const auto n = static_cast<std::size_t>(to - from);
        std::uint8_t* into = buffer_.data() + (from - offset);
        if (piece.kind == Piece::Kind::Damaged)
          input_.readAt(piece.offset + (from - start), {into, n});
        else if (piece.kind == Piece::Kind::Bytes)
          std::copy_n(piece.bytes.begin() + static_cast<std::ptrdiff_t>(from - start), n, into);
      }
      start = end;
    }
    return ByteView(buffer_.data(), length);
  }

 private:
  const InputFile& input_;
  const std::vector<Piece>& pieces_;
  std::uint64_t size_ = 0;
  std::vector<std::uint8_t> buffer_;
};

void WritePieces(const InputFile& input, const std::vector<Piece>& pieces, ByteSink& sink) {
  std::vector<std::uint8_t> buffer;
  for (const Piece& piece : pieces) {
    switch (piece.kind) {
      case Piece::Kind::Damaged:
        if (piece.offset == 0) {
          // The header and the raw data: most of the file, copied by the system where it can.
          WritePrefix(input, piece.length, sink);
          break;
        }
        buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(piece.length, CopyChunk)));
        for (std::uint64_t done = 0; done < piece.length;) {
          const auto n =
              static_cast<std::size_t>(std::min<std::uint64_t>(piece.length - done, CopyChunk));
          input.readAt(piece.offset + done, {buffer.data(), n});
          sink.write(ByteView(buffer.data(), n));
          done += n;
        }
        break;
      case Piece::Kind::Zeros:
        // Always followed by the records after the raw data, so a hole is enough.
        sink.skip(piece.length);
        break;
      case Piece::Kind::Bytes:
        sink.write(ByteView(piece.bytes.data(), piece.bytes.size()));
        break;
    }
  }
}

RebuildDetails Rebuild(const std::filesystem::path& damagedPath, const Reference& reference,
                       const std::filesystem::path& outputPath, const RebuildOptions& options) {
  for (const std::filesystem::path* path : {&damagedPath, &outputPath}) {
    if (path->native().find('\0') != std::filesystem::path::string_type::npos)
      throw TrimError(*path, "the path contains a NUL character");
  }
  const InputFile input(damagedPath);
  InputSource damaged(input);
  RebuildPlan plan = PlanRebuild(damaged, reference, damagedPath);
  // A copy that the structure check would turn down is no rebuilt file (a reference's properties
  // may hold more entries than a file may).
  PiecesSource copy(input, plan.pieces);
  if (const ciff::Tree tree = ciff::ReadTree(copy); !tree.sound()) {
    throw RebuildError(reference.path, RebuildFailure::CopyUnsound,
                       "the copy rebuilt from this reference would not be sound: " + tree.problem);
  }
  // The reference is an input of the run as much as the damaged file is.
  std::vector<FileIdentity> inputs(options.protectedInputs.begin(), options.protectedInputs.end());
  if (reference.identity) inputs.push_back(*reference.identity);
  std::vector<FileIdentity> withSelf;
  const OutputSettings settings = OutputSettingsFor(input, inputs, options.outputRoot, withSelf);
  if (options.dryRun) {
    ForeseeOutput(outputPath, settings);
    return plan.details;
  }
  AtomicOutputFile output(outputPath, settings);
  WritePieces(input, plan.pieces, output);
  output.keepTimesOf(input);
  output.commit();
  plan.details.written = true;
  plan.details.outputFile = output.written();
  return plan.details;
}

RebuildError RefuseReference(const std::filesystem::path& path, const std::string& why) {
  return RebuildError(path, RebuildFailure::ReferenceUnsound, "not a sound CRW to rebuild from: " + why);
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

Reference LoadReference(ciff::ByteSource& source, const std::string& name,
                        const std::filesystem::path& path) {
  Reference reference;
  reference.path = path;
  reference.name = name;
  ciff::Tree tree = ciff::ReadTree(source);
  if (!tree.sound()) {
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
    tree = std::move(cut);
    reference.cutAt = end;
  }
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
  if (path.native().find('\0') != std::filesystem::path::string_type::npos)
    throw TrimError(path, "the path contains a NUL character");
  try {
    ciff::FileSource source(path);
    Reference reference = LoadReference(source, Utf8FromPath(path.filename()), path);
    reference.identity = IdentifyFile(path);
    return reference;
  } catch (const std::bad_alloc&) {
    throw TrimError(path, "out of memory", std::make_error_code(std::errc::not_enough_memory));
  }
}

RebuildPlan PlanRebuild(ciff::ByteSource& damaged, const Reference& reference,
                        const std::filesystem::path& damagedPath) {
  const std::filesystem::path& referencePath = reference.path;
  const Header header = ReadHeader(damaged, damagedPath);
  if (header.order != reference.order) {
    throw RebuildError(referencePath, RebuildFailure::ByteOrderMismatch,
                       std::string("the reference is ") + OrderName(reference.order) +
                           ", the damaged file " + OrderName(header.order));
  }
  const std::optional<SensorSize>& sensor = reference.sensor;
  // As in the cut, only this much of an input is looked at; it keeps every size within 32 bits.
  const std::uint64_t limit = std::min(damaged.size(), LoadLimit);
  if (header.length > limit) {
    throw RebuildError(damagedPath, RebuildFailure::DamagedNotCrw,
                       "not a CRW file to rebuild: its header runs past the bytes looked at");
  }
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
  int ownTable = -1;
  if (found.properties) {
    const ciff::Facts own =
        ReadHeapFacts(damaged, found.properties->offset, found.properties->length, header.order);
    const ciff::Facts& theirs = reference.facts;
    if (!own.model.empty() && !theirs.model.empty() && own.model != theirs.model) {
      throw RebuildError(referencePath, RebuildFailure::CameraMismatch,
                         "the reference is from a " + ciff::CameraName(theirs) +
                             ", the damaged file from a " + ciff::CameraName(own));
    }
    const auto at = ValueOffset(damaged, found.properties->offset, found.properties->length,
                                header.order, TagDecoderTable, 4);
    if (at) {
      const std::uint32_t number =
          Load32(damaged.read(found.properties->offset + *at, 4), 0, header.order);
      if (number < static_cast<std::uint32_t>(raw::TableCount)) ownTable = static_cast<int>(number);
    }
  }

  // The kept raw data, decoded at the reference's sensor size.
  std::optional<raw::RawLayout> layout;
  if (sensor && sensor->width <= raw::MaxSide && sensor->height <= raw::MaxSide) {
    layout = raw::RawLayoutAt(damaged, header.length, details.rawKept,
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
  if (layout && !found.rawWhole) flat = raw::EncodeFlatRows(damaged, *layout, rows.rowsIntact);
  if (layout && (found.rawWhole || flat)) {
    details.rowsIntact = rows.rowsIntact;
    details.rowsTotal = layout->height;
  }
  if (flat) {
    details.rawKept = flat->keep;
    details.rawLength = flat->keep + flat->bytes.size();
    details.flatValue = flat->value;
  }

  // The heap: records in the camera's order, then the note, then the root directory.
  struct Record {
    std::uint16_t tag;
    std::uint64_t length;
  };
  std::vector<Record> records;
  auto& pieces = plan.pieces;
  pieces.push_back({.kind = Piece::Kind::Damaged,
                    .offset = 0,
                    .length = header.length + details.rawKept,
                    .bytes = {}});
  if (flat) {
    pieces.push_back({.kind = Piece::Kind::Bytes,
                      .offset = 0,
                      .length = flat->bytes.size(),
                      .bytes = std::move(flat->bytes)});
  } else if (details.rawLength > details.rawKept) {
    pieces.push_back({.kind = Piece::Kind::Zeros,
                      .offset = 0,
                      .length = details.rawLength - details.rawKept,
                      .bytes = {}});
  }
  records.push_back({TagRawData, details.rawLength});
  const auto keep = [&](std::uint16_t tag, const Span& span) {
    pieces.push_back(
        {.kind = Piece::Kind::Damaged, .offset = span.offset, .length = span.length, .bytes = {}});
    records.push_back({tag, span.length});
  };
  if (found.preview) keep(ciff::TagJpgFromRaw, *found.preview);
  if (found.thumbnail) keep(ciff::TagThumbnail, *found.thumbnail);
  if (found.properties) {
    keep(TagProperties, *found.properties);
  } else {
    std::vector<std::uint8_t> properties = reference.properties;
    // The copy names the table its raw data was coded with, not the reference's.
    ciff::MemorySource heap(ByteView(properties.data(), properties.size()));
    const auto at =
        ValueOffset(heap, 0, properties.size(), header.order, TagDecoderTable, 4);
    if (at && details.decoderTable >= 0) {
      std::vector<std::uint8_t> value;
      Put32(value, static_cast<std::uint32_t>(details.decoderTable), header.order);
      std::copy(value.begin(), value.end(), properties.begin() + static_cast<std::ptrdiff_t>(*at));
    }
    records.push_back({TagProperties, properties.size()});
    pieces.push_back({.kind = Piece::Kind::Bytes,
                      .offset = 0,
                      .length = properties.size(),
                      .bytes = std::move(properties)});
  }
  // Last, so that readers that keep the last of two descriptions show this one.
  const std::string note = NoteText(reference.name, details);
  std::vector<std::uint8_t> tail(note.begin(), note.end());
  tail.push_back(0);
  if (tail.size() % 2 == 1) tail.push_back(0);
  const auto noteLength = static_cast<std::uint32_t>(tail.size());
  Put16(tail, 1, header.order);
  Put16(tail, TagDescription, header.order);
  Put32(tail, noteLength, header.order);
  Put32(tail, 0, header.order);
  Put32(tail, noteLength, header.order);
  records.push_back({TagDescriptionHeap, tail.size()});

  std::uint64_t offset = 0;
  for (const Record& r : records) offset += r.length;
  const std::uint64_t directory = offset;
  Put16(tail, static_cast<std::uint16_t>(records.size()), header.order);
  offset = 0;
  for (const Record& r : records) {
    Put16(tail, r.tag, header.order);
    Put32(tail, static_cast<std::uint32_t>(r.length), header.order);
    Put32(tail, static_cast<std::uint32_t>(offset), header.order);
    offset += r.length;
  }
  Put32(tail, static_cast<std::uint32_t>(directory), header.order);
  pieces.push_back(
      {.kind = Piece::Kind::Bytes, .offset = 0, .length = tail.size(), .bytes = std::move(tail)});
  for (const Piece& piece : pieces) details.outputSize += piece.length;
  return plan;
}

RebuildDetails RebuildFile(const std::filesystem::path& damagedPath, const Reference& reference,
                           const std::filesystem::path& outputPath, const RebuildOptions& options) {
  try {
    return Rebuild(damagedPath, reference, outputPath, options);
  } catch (const std::bad_alloc&) {
    throw TrimError(damagedPath, "out of memory", std::make_error_code(std::errc::not_enough_memory));
  }
}

RebuildDetails RebuildFile(const std::filesystem::path& damagedPath,
                           const std::filesystem::path& referencePath,
                           const std::filesystem::path& outputPath, const RebuildOptions& options) {
  return RebuildFile(damagedPath, LoadReference(referencePath), outputPath, options);
}

}  // namespace norvale::rebuild
