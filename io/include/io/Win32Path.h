#pragma once

#ifdef _WIN32
#include <filesystem>
#include <string>
#include <string_view>

namespace norvale {

// The wide path to hand to the Windows API: as given while it is short, and in the "\\?\" form
// (made absolute and normalised first) once its full form reaches the old MAX_PATH limits, or
// when a name in it ends in a dot or a space, which only that form keeps.
std::wstring Win32Path(const std::filesystem::path& path);

// A UTF-8 path as typed, with a drive-relative start ("E:", "E:DCIM") made full from the current
// folder the system keeps for that drive, so that what is shown and reported names the folder
// itself; its names stay as given. Any other path is returned as it is.
std::string WithDriveFolder(std::string_view utf8);

// A folder to write into, as typed: where a name in it ends in a dot or a space, the path as the
// system's own rules take it (made full, those characters dropped), as any other program would
// create it; else as WithDriveFolder gives it. The "\\?\" form keeps such names and is unchanged.
std::string AsSystemTakesIt(std::string_view utf8);

}  // namespace norvale
#endif
