/*
 * Draws the raw data of a parsed file as an RGB picture, binned for the target width; a tree with
 * no raw layout gives no picture.
 */
#include "ui/RawPicture.h"

#include <utility>

#include "raw/Picture.h"
#include "raw/Raw.h"

namespace norvale {
namespace {

// About twice the box wide, so that the window scales it down sharply.
constexpr std::uint32_t RawPictureWidth = 2 * DetailsPictureWidth;

}  // namespace

std::optional<DrawnPicture> DrawRawPicture(ciff::ByteSource& source, const ciff::Tree& tree) {
  const auto layout = raw::FindRawLayout(source, tree);
  if (!layout) return std::nullopt;
  raw::Picture drawn = raw::DrawPicture(source, *layout, raw::BinFor(*layout, RawPictureWidth));
  // The band counts as present only while its top lies above the bottom edge: a `bandTop` equal to
  // the height means none.
  return DrawnPicture{.picture = {.width = static_cast<int>(drawn.width),
                                  .height = static_cast<int>(drawn.height),
                                  .rgb = std::move(drawn.rgb)},
                      .band = drawn.bandTop < drawn.height,
                      .rowsIntact = drawn.rows.rowsIntact,
                      .rowsTotal = drawn.rows.rowsTotal};
}

}  // namespace norvale
