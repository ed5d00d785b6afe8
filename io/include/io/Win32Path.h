#pragma once

#ifdef _WIN32
#include <filesystem>
#include <string>

namespace norvale {

// The wide path to hand to the Windows API: as given while it is short, and in the "\\?\" form
// (made absolute and normalised first) once its full form reaches the old MAX_PATH limits, or
// when a name in it ends in a dot or a space, which only that form keeps.
std::wstring Win32Path(const std::filesystem::path& path);

}  // namespace norvale
#endif
