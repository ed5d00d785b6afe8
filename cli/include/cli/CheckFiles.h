#pragma once

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace norvale {

// norvale-cli --check: reads each file (only the bytes its structure needs) and prints one line
// for it, "FILE: sound" or "FILE: " and the first problem, then the camera and the date where the
// file names them; a file that cannot be read gets its error instead. Writes nothing. Returns true
// when every file is sound. Once `stopRequested` says so, the files after the one in progress are
// left out.
bool CheckFiles(const std::vector<std::string>& paths, std::FILE* out,
                const std::function<bool()>& stopRequested = {});

}  // namespace norvale
