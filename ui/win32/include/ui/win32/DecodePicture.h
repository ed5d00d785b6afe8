#pragma once

// The picture of a details window, decoded with the Windows Imaging Component, a part of the
// system.
#include <windows.h>

#include <cstdint>
#include <vector>

#include "ui/DetailsText.h"
#include "ui/win32/ScopedWin.h"

namespace norvale {

// Decodes a JPEG and scales it down to fit a `boxWidth` x `boxHeight` box, keeping its
// proportions; null when there is none or it cannot be decoded.
wingui::ScopedBitmap DecodePicture(const std::vector<std::uint8_t>& jpeg, int boxWidth,
                                   int boxHeight);
// The same for the picture drawn from the raw data.
wingui::ScopedBitmap DecodePicture(const RgbPicture& picture, int boxWidth, int boxHeight);

// A copy of `bitmap`, for a PictureBox, which owns what it shows; null when it cannot be made.
wingui::ScopedBitmap CopyBitmap(HBITMAP bitmap);

}  // namespace norvale
