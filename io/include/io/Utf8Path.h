#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace norvale {

// Paths travel through the program as UTF-8 strings; these convert at the file-system boundary so
// non-ASCII names survive on every platform.
std::filesystem::path PathFromUtf8(std::string_view utf8);
std::string Utf8FromPath(const std::filesystem::path& path);

}  // namespace norvale
