#include <algorithm>
#include <cstdlib>
#include <optional>
#include <vector>

#include "raw/Raw.h"

namespace norvale::raw {

namespace {

// The picture rule (see the header): rows before this one only teach what the file's rows do.
constexpr std::uint32_t WarmUpRows = 8;
constexpr std::uint64_t StepFactor = 3;
constexpr std::uint64_t StepFloor = 24;

}  // namespace

RowsResult CountIntactRows(ciff::ByteSource& source, const RawLayout& layout) {
  return CountIntactRows(source, layout, RowSink());
}

RowsResult CountIntactRows(ciff::ByteSource& source, const RawLayout& layout,
                           const RowSink& onRow) {
  RowsResult result;
  result.rowsTotal = layout.height;
  RowDecoder decoder(source, layout);
  if (decoder.fault() != RowFault::None) {
    result.firstBadRow = 0;
    result.reason = decoder.fault();
    return result;
  }
  // Rows r, r-1 and r-2 in turn; a Bayer row has the colours of the row two above it.
  std::vector<std::uint16_t> rows(std::size_t{layout.width} * 3);
  const int shift = layout.lowBits ? 2 : 0;
  std::uint64_t largest = 0;  // the largest mean step of the rows so far, in 1/width units
  std::optional<std::uint32_t> flatRow;  // the last row of one value, and that value
  int flatValue = 0;
  for (std::uint32_t r = 0; r < layout.height; ++r) {
    const std::span<std::uint16_t> row(rows.data() + std::size_t{r % 3} * layout.width,
                                       layout.width);
    if (!decoder.next(row)) {
      result.firstBadRow = r;
      result.reason = decoder.fault();
      break;
    }
    if (onRow) onRow(r, row);
    // Rows of the picture carry noise; one value across a whole row, twice running, is the tone a
    // rebuild puts where rows were lost (its low bits may still be the camera's). A single flat row
    // is the sensor's own: some cameras end the frame with one.
    const bool flat = std::all_of(row.begin(), row.end(), [&](std::uint16_t v) {
      return (v >> shift) == (row[0] >> shift);
    });
    if (flat && flatRow && *flatRow + 1 == r && flatValue == (row[0] >> shift)) {
      result.firstBadRow = *flatRow;
      result.rowsIntact = *flatRow;
      result.reason = RowFault::Filler;
      break;
    }
    if (flat) {
      // Judged by the row after it, not by the step from the picture above.
      flatRow = r;
      flatValue = row[0] >> shift;
      result.rowsIntact = r + 1;
      continue;
    }
    if (r >= 2) {
      const std::uint16_t* above = rows.data() + std::size_t{(r + 1) % 3} * layout.width;
      std::uint64_t step = 0;
      for (std::uint32_t x = 0; x < layout.width; ++x) {
        step += static_cast<std::uint64_t>(std::abs((row[x] >> shift) - (above[x] >> shift)));
      }
      if (r >= WarmUpRows && step > StepFactor * largest + StepFloor * layout.width) {
        result.firstBadRow = r;
        result.reason = RowFault::Discontinuity;
        break;
      }
      largest = std::max(largest, step);
    }
    result.rowsIntact = r + 1;
  }
  return result;
}

TableChoice ChooseTable(ciff::ByteSource& source, RawLayout layout) {
  TableChoice choice;
  for (int t = 0; t < TableCount; ++t) {
    layout.table = t;
    choice.rows[t] = CountIntactRows(source, layout);
  }
  int best = 0;
  for (int t = 1; t < TableCount; ++t) {
    if (choice.rows[t].rowsIntact > choice.rows[best].rowsIntact) best = t;
  }
  std::uint32_t runnerUp = 0;
  for (int t = 0; t < TableCount; ++t) {
    if (t != best) runnerUp = std::max(runnerUp, choice.rows[t].rowsIntact);
  }
  const std::uint32_t margin =
      layout.height < 2 * TableMargin ? std::max<std::uint32_t>(1, layout.height / 2) : TableMargin;
  if (choice.rows[best].rowsIntact >= runnerUp + margin) choice.table = best;
  return choice;
}

}  // namespace norvale::raw
