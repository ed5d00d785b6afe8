// The raw picture read through a shot's pieces: whether the rows go on across a join, and how many
// rows of a found shot decode. Each decode keeps a few rows, never the picture.

#include <algorithm>

#include "CardParts.h"
#include "raw/Raw.h"

namespace norvale::card {

namespace {

// Rows decoded when the record is cut `end` bytes into the file; nothing without a table.
raw::RowsResult RowsUpTo(ciff::ByteSource& file, raw::RawLayout layout, std::uint64_t end,
                         std::uint64_t* work) {
  layout.rawLength = std::min(layout.rawLength, end - std::min(end, layout.rawStart));
  if (work != nullptr) *work += layout.rawStart + layout.rawLength;
  return raw::CountIntactRows(file, layout);
}

}  // namespace

Plausible DecodeAcrossJoin(const Continuation& q) {
  const auto layout = raw::FindRawLayout(q.file, q.tree);
  if (!layout || layout->table < 0) return Plausible::Unknown;
  const std::uint64_t rawEnd = layout->rawStart + layout->rawLength;
  // A join in the low bits or the stream's header leaves no trace in the rows.
  if (q.fileOffset <= layout->streamStart() || q.fileOffset >= rawEnd) return Plausible::Unknown;
  const std::uint64_t averageRow = (rawEnd - layout->streamStart()) / layout->height + 1;
  const std::uint64_t past = std::min(rawEnd, q.fileOffset + (JoinRows + 2) * averageRow);
  const raw::RowsResult across = RowsUpTo(q.file, *layout, past, q.work);
  if (!across.firstBadRow) return Plausible::Yes;
  const raw::RowsResult before = RowsUpTo(q.file, *layout, q.fileOffset, q.work);
  if (before.reason != raw::RowFault::DataEnded || across.rowsIntact < before.rowsIntact)
    return Plausible::Unknown;  // the head breaks by itself
  const std::uint32_t beyond = across.rowsIntact - before.rowsIntact;
  if (beyond > JoinRows) return Plausible::Yes;
  // Cut past the join before JoinRows rows ended: the rows were too long to tell.
  if (across.reason == raw::RowFault::DataEnded && past < rawEnd) return Plausible::Unknown;
  return Plausible::No;
}

namespace detail {

std::optional<ShotRowCount> ShotRows(ciff::ByteSource& image, const std::vector<Extent>& pieces,
                                     const std::vector<Extent>& properties, bool decode) {
  if (pieces.empty()) return std::nullopt;
  PiecedSource shot(image, pieces);
  PiecedSource whole(image, properties.empty() ? pieces : properties);
  const ciff::Tree tree = ciff::ReadTree(whole);
  auto layout = raw::FindRawLayout(whole, tree);
  if (!layout || layout->table < 0 || shot.size() <= layout->rawStart) return std::nullopt;
  if (!decode) return ShotRowCount{0, layout->height, false};
  // A shot cut short decodes as far as its bytes go.
  layout->rawLength = std::min(layout->rawLength, shot.size() - layout->rawStart);
  const raw::RowsResult rows = raw::CountIntactRows(shot, *layout);
  return ShotRowCount{rows.rowsIntact, rows.rowsTotal, true};
}

}  // namespace detail

}  // namespace norvale::card
