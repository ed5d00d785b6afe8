#pragma once

// The rows of a file's raw picture, as the check and the report tell them.

#include <filesystem>
#include <optional>
#include <string>

#include "ciff/Ciff.h"
#include "raw/Raw.h"

namespace norvale {

struct PictureRows {
  raw::RowsResult rows;
  int table = -1;  // the decoder table the file's properties name; -1 when none
};

// The sensor rows, from the top, that decode as the camera wrote them, in the part of `path` that
// `tree` was read from; nothing for a file without raw data to decode.
std::optional<PictureRows> RawRows(const std::filesystem::path& path, const ciff::Tree& tree);

// "raw rows 941 of 1728".
std::string RowsFigure(const raw::RowsResult& rows);

// "the raw data is damaged from row 941 (value outside range)"; empty when every row decodes.
std::string RowsDamage(const raw::RowsResult& rows);

}  // namespace norvale
