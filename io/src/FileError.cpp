#include "io/FileError.h"

#include "io/Utf8Path.h"

namespace norvale {
namespace {

// The path for a message; a NUL would end the message where it stands.
std::string ShownPath(const std::filesystem::path& file) {
  std::string text = Utf8FromPath(file);
  for (std::size_t at = 0; (at = text.find('\0', at)) != std::string::npos; at += 2) {
    text.replace(at, 1, "\\0");
  }
  return text;
}

}  // namespace

FileError::FileError(const std::filesystem::path& file, const std::string& cause,
                     std::error_code code)
    : std::runtime_error(ShownPath(file) + ": " + cause), file_(file), cause_(cause), code_(code) {}

}  // namespace norvale
