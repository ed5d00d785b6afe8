#include "ui/RawPicture.h"

#include "raw/Picture.h"
#include "raw/Raw.h"
#include "ui/DetailsText.h"

namespace norvale {
namespace {

// About twice the box wide, so that the window scales it down sharply.
constexpr std::uint32_t RawPictureWidth = 2 * DetailsPictureWidth;

}  // namespace

std::optional<DrawnPicture> DrawRawPicture(ciff::ByteSource& source, const ciff::Tree& tree) {
  const auto layout = raw::FindRawLayout(source, tree);
  if (!layout) return std::nullopt;
  const raw::Picture drawn =
      raw::DrawPicture(source, *layout, raw::BinFor(*layout, RawPictureWidth));
  return DrawnPicture{.png = raw::EncodePng(drawn),
                      .band = drawn.bandTop < drawn.height,
                      .rowsIntact = drawn.rows.rowsIntact,
                      .rowsTotal = drawn.rows.rowsTotal};
}

}  // namespace norvale
