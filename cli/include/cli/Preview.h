#pragma once

#include <cstdio>
#include <string>

namespace norvale {

// norvale-cli --preview PNG FILE: draws FILE's raw picture (see raw/Picture.h) into PNG, written
// whole or not at all, and prints one line on `out`: the PNG, its size and the raw rows. A file
// with no raw picture to draw, or an output that cannot be written, gets its error on `err`.
// Returns the exit status: 0 when the PNG was written, 1 otherwise.
int WritePreview(const std::string& png, const std::string& file, std::FILE* out, std::FILE* err);

}  // namespace norvale
