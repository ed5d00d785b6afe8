#pragma once

// The picture the details window draws from a file's raw data, with the rows it counted on the
// way: one decode gives both.
#include <cstdint>
#include <optional>

#include "ciff/Ciff.h"
#include "ui/DetailsText.h"

namespace norvale {

struct DrawnPicture {
  RgbPicture picture;            // about twice the details' box wide, so that it scales sharply
  bool band = false;             // it has the band of lost rows
  std::uint32_t rowsIntact = 0;  // as raw::CountIntactRows tells them
  std::uint32_t rowsTotal = 0;
};

// The raw data of the file that `tree` describes, read from `source`: drawn and counted in one
// decode; nothing when it holds no raw data to decode.
std::optional<DrawnPicture> DrawRawPicture(ciff::ByteSource& source, const ciff::Tree& tree);

}  // namespace norvale
