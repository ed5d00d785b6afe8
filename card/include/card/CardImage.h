#pragma once

// The card being recovered, as the system gives it: an image file or a block device, only ever
// read.

#include <filesystem>
#include <memory>

#include "ciff/Ciff.h"

namespace norvale::card {

// Opens a card image file or a block device read-only: nothing reading through it can write to
// the card. On Windows a drive (E:, E:\, \\.\E:) or \\.\PhysicalDriveN names the
// device, read directly. Raises what the open raises.
std::unique_ptr<ciff::ByteSource> OpenCardImage(const std::filesystem::path& path);

// Whether `folder` (or its nearest existing parent) lies on the block device `image` is, or on a
// partition of it, or on the disk it is a partition of (on Windows: on that volume, or on a volume
// of that disk): writing there could overwrite what is being recovered. False for an image file.
bool OnCardDevice(const std::filesystem::path& image, const std::filesystem::path& folder);

}  // namespace norvale::card
