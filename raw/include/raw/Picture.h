#pragma once

// A picture of what a CRW's raw data holds, to look at: the sensor in bins of n x n pixels, grey,
// with the rows that did not come back as a hatched band.
//
// Grey because the raw data alone does not say which pixel of a 2 x 2 block holds which colour on
// every camera; each bin holds every colour of the mosaic once, so its sum has no pattern.

#include <array>
#include <cstdint>
#include <vector>

#include "ciff/Ciff.h"
#include "raw/Raw.h"

namespace norvale::raw {

// The band's two colours, in stripes: no grey pixel of the picture has either.
inline constexpr std::array<std::uint8_t, 3> BandColour = {224, 32, 160};
inline constexpr std::array<std::uint8_t, 3> BandShade = {96, 16, 72};

struct Picture {
  std::uint32_t width = 0;  // pixels: the sensor's, divided by the bin and rounded up
  std::uint32_t height = 0;
  std::vector<std::uint8_t> rgb;  // 3 bytes a pixel, rows from the top
  // The first row of the band; == height when every row came back. A bin with any lost sensor row
  // is in the band.
  std::uint32_t bandTop = 0;
  RowsResult rows;  // as CountIntactRows tells them
};

// The bin that makes a picture at least `minWidth` pixels wide (or the sensor's width): even, so
// that every bin holds whole 2 x 2 blocks, and at least 2.
std::uint32_t BinFor(const RawLayout& layout, std::uint32_t minWidth);

// Draws the picture of `layout` in `bin` x `bin` bins (even, 2 or more): the rows CountIntactRows
// accepts, stretched between the darkest and the brightest thousandth of their bins and raised to
// a display gamma of 2.2; the rest as the band. Decodes the raw data once, counting its rows as it
// draws them; holds the picture's bins and a few rows, not the frame.
Picture DrawPicture(ciff::ByteSource& source, const RawLayout& layout, std::uint32_t bin = 2);

// The picture as an 8-bit RGB PNG file's bytes.
std::vector<std::uint8_t> EncodePng(const Picture& picture);

}  // namespace norvale::raw
