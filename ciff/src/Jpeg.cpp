#include "ciff/Jpeg.h"

namespace norvale::ciff {

std::optional<JpegSize> JpegFrameSize(ByteView jpeg) {
  // SOI, then segments: 0xFF, a marker, a big-endian length that counts itself.
  if (!jpeg.contains(0, 2) || jpeg.byteAt(0) != 0xFF || jpeg.byteAt(1) != 0xD8) return std::nullopt;
  std::uint64_t at = 2;
  while (jpeg.contains(at, 4)) {
    if (jpeg.byteAt(at) != 0xFF) return std::nullopt;
    const std::uint8_t marker = jpeg.byteAt(at + 1);
    // Fill bytes before a marker.
    if (marker == 0xFF) {
      ++at;
      continue;
    }
    // Start of scan or end of image: no frame header came before the picture data.
    if (marker == 0xDA || marker == 0xD9) return std::nullopt;
    const std::uint16_t length = jpeg.loadBE16(at + 2);
    if (length < 2) return std::nullopt;
    // SOF0..SOF15, less DHT (C4), JPG (C8) and DAC (CC): precision, height, width.
    const bool frame =
        marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
    if (frame) {
      if (length < 7 || !jpeg.contains(at + 4, 5)) return std::nullopt;
      return JpegSize{jpeg.loadBE16(at + 7), jpeg.loadBE16(at + 5)};
    }
    at += 2 + static_cast<std::uint64_t>(length);
  }
  return std::nullopt;
}

bool IsDecodablePicture(ByteView jpeg) {
  const std::optional<JpegSize> size = JpegFrameSize(jpeg);
  if (!size || size->width == 0 || size->height == 0) return false;
  return static_cast<std::uint64_t>(size->width) * size->height <= MaxPicturePixels;
}

}  // namespace norvale::ciff
