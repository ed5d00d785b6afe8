#pragma once

#include <string>
#include <string_view>

// How the batch run splits a queued path and where it puts the trimmed copy. Paths are UTF-8, so a
// separator byte can never be part of a multi-byte character.
namespace norvale {

enum class PathStyle {
  Posix,    // "/" separates
  Windows,  // "\" and "/" separate, and so does the colon of a drive prefix "X:"
};

#ifdef _WIN32
inline constexpr PathStyle HostPathStyle = PathStyle::Windows;
#else
inline constexpr PathStyle HostPathStyle = PathStyle::Posix;
#endif

// The folder that receives the trimmed copies, beside each input.
inline constexpr std::string_view OutputFolderName = "PostProcessed";

// "\" for Windows, "/" for Posix.
char PreferredSeparator(PathStyle style = HostPathStyle);

// Everything up to and including the last separator; empty when there is none.
std::string_view DirectoryPart(std::string_view path, PathStyle style = HostPathStyle);
// Everything after the last separator.
std::string_view FileNamePart(std::string_view path, PathStyle style = HostPathStyle);

// The directory part, a separator unless it already ends with one, "PostProcessed" and a separator.
// A path without a directory part (or with only a drive, "C:name") gets a relative folder, so the
// copy lands beside the input and never at the root of the file system or drive. On Windows the
// result is written with "\" throughout, also where the input path used "/".
std::string OutputFolderOf(std::string_view path, PathStyle style = HostPathStyle);
// The output folder followed by the file-name part.
std::string OutputPathOf(std::string_view path, PathStyle style = HostPathStyle);

// The path with every "/" written as "\" on Windows, where both separate; unchanged on Posix. A
// Windows user reads paths with "\", and a path the program builds should not mix the two.
std::string WithPreferredSeparators(std::string_view path, PathStyle style = HostPathStyle);

// The Windows path without the "\\?\" prefix that hands it to the system as it stands: the same
// path as users spell it ("\\?\UNC\server\share" is "\\server\share"). Unchanged on Posix.
std::string WithoutVerbatimPrefix(std::string_view path, PathStyle style = HostPathStyle);

// The item without its leading and trailing blank and control characters (codes 0 to 32).
std::string_view TrimItem(std::string_view item);

}  // namespace norvale
