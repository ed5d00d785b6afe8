#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace norvale {

// Paths travel through the program as UTF-8 strings; these convert at the file-system boundary so
// non-ASCII names survive on every platform.
std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string Utf8FromPath(const std::filesystem::path& path);

// Text may hold a NUL, and the system calls would take the part before it as the whole path: they
// would read or write another file than the one named. This is the one test for it: every call of
// the file layer that hands a path to the system applies it, so the layers above need not.
bool HoldsNul(const std::filesystem::path& path);
// Raises FileError, naming the path, when it holds a NUL: "the path contains a NUL character".
void RefuseNul(const std::filesystem::path& path);

}  // namespace norvale
