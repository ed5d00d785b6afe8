#include "raw/Picture.h"

#include <algorithm>
#include <cmath>
#include <span>
#include <stdexcept>

namespace norvale::raw {

namespace {

// The share of bins at each end that the stretch lets clip: a few hot or dead pixels must not set
// the range.
constexpr double ClipShare = 0.001;
constexpr double DisplayGamma = 2.2;
// The width of the band's stripes, in picture pixels.
constexpr std::uint32_t StripeWidth = 6;

}  // namespace

std::uint32_t BinFor(const RawLayout& layout, std::uint32_t minWidth) {
  const std::uint32_t bin = minWidth == 0 ? 2 : layout.width / minWidth;
  return std::max<std::uint32_t>(2, bin & ~1U);
}

namespace {

// Each bin's sum of sensor values, for every row the count decodes: one pass gives the rows and
// the picture. Bins below the band are dropped once the count is known.
struct Bins {
  std::vector<std::uint32_t> sums;
  RowsResult rows;
};

Bins SumBins(ciff::ByteSource& source, const RawLayout& layout, std::uint32_t bin,
             std::uint32_t width, std::uint32_t height) {
  Bins bins;
  bins.sums.resize(std::size_t{width} * height);
  const auto add = [&](std::uint32_t y, std::span<const std::uint16_t> row) {
    std::uint32_t* out = bins.sums.data() + std::size_t{y / bin} * width;
    for (std::uint32_t x = 0; x < layout.width; ++x) out[x / bin] += row[x];
  };
  bins.rows = CountIntactRows(source, layout, add);
  return bins;
}

// The tone of each mean: stretched between the darkest and the brightest thousandth of `means`
// and raised to the display gamma.
std::array<std::uint8_t, 4096> ToneOf(const std::vector<std::uint32_t>& means,
                                      std::uint32_t maxPixel) {
  std::vector<std::uint32_t> histogram(std::size_t{maxPixel} + 1);
  for (const std::uint32_t mean : means) ++histogram[std::min<std::size_t>(mean, maxPixel)];
  const auto level = [&](double share) {
    const std::uint64_t wanted = static_cast<std::uint64_t>(share * double(means.size()));
    std::uint64_t seen = 0;
    for (std::size_t v = 0; v < histogram.size(); ++v) {
      seen += histogram[v];
      if (seen > wanted) return static_cast<double>(v);
    }
    return static_cast<double>(histogram.size() - 1);
  };
  const double black = level(ClipShare);
  const double range = std::max(1.0, level(1.0 - ClipShare) - black);
  std::array<std::uint8_t, 4096> tone{};
  for (std::size_t v = 0; v < histogram.size(); ++v) {
    const double linear = std::clamp((double(v) - black) / range, 0.0, 1.0);
    tone[v] = static_cast<std::uint8_t>(std::lround(255.0 * std::pow(linear, 1.0 / DisplayGamma)));
  }
  return tone;
}

}  // namespace

Picture DrawPicture(ciff::ByteSource& source, const RawLayout& layout, std::uint32_t bin) {
  if (bin < 2 || bin % 2 != 0) throw std::invalid_argument("the bin must be even");
  Picture picture;
  picture.width = (layout.width + bin - 1) / bin;
  picture.height = (layout.height + bin - 1) / bin;
  Bins bins = SumBins(source, layout, bin, picture.width, picture.height);
  picture.rows = bins.rows;
  picture.bandTop = std::min(picture.height, picture.rows.rowsIntact / bin);
  if (picture.rows.rowsIntact == layout.height) picture.bandTop = picture.height;

  // Each bin's mean, in the sensor's units, for the rows above the band.
  std::vector<std::uint32_t>& means = bins.sums;
  means.resize(std::size_t{picture.width} * picture.bandTop);
  const std::uint32_t lastWidth = layout.width - (picture.width - 1) * bin;
  const std::uint32_t lastHeight = layout.height - (picture.height - 1) * bin;
  for (std::uint32_t y = 0; y < picture.bandTop; ++y) {
    const std::uint32_t h = y + 1 == picture.height ? lastHeight : bin;
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      means[std::size_t{y} * picture.width + x] /= h * (x + 1 == picture.width ? lastWidth : bin);
    }
  }
  const std::uint32_t maxPixel = layout.maxPixel();
  const std::array<std::uint8_t, 4096> tone = ToneOf(means, maxPixel);

  picture.rgb.resize(std::size_t{picture.width} * picture.height * 3);
  std::uint8_t* out = picture.rgb.data();
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    for (std::uint32_t x = 0; x < picture.width; ++x, out += 3) {
      if (y < picture.bandTop) {
        const std::uint8_t grey =
            tone[std::min(means[std::size_t{y} * picture.width + x], maxPixel)];
        out[0] = out[1] = out[2] = grey;
      } else {
        const auto& colour = ((x + y) / StripeWidth) % 2 == 0 ? BandColour : BandShade;
        std::copy(colour.begin(), colour.end(), out);
      }
    }
  }
  return picture;
}

}  // namespace norvale::raw
