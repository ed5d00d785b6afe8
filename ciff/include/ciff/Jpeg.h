#pragma once

// What the details view needs to know of an embedded JPEG before anything decodes it.

#include <cstdint>
#include <optional>

#include "io/ByteView.h"

namespace norvale::ciff {

struct JpegSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// The frame size from the JPEG's start-of-frame segment, read through the segments before it;
// nullopt when the bytes are no JPEG or end before the frame header.
std::optional<JpegSize> JpegFrameSize(ByteView jpeg);

// A camera's preview is a few megapixels; a claim far beyond any sensor is a crafted file that
// would take gigabytes and seconds to decode.
inline constexpr std::uint64_t MaxPicturePixels = 64'000'000;

// True when the bytes are a JPEG whose frame a viewer may decode: a size is found and it is sane.
bool IsDecodablePicture(ByteView jpeg);

}  // namespace norvale::ciff
