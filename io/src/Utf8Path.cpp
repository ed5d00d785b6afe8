#include "io/Utf8Path.h"

#include "io/FileError.h"

namespace norvale {

std::filesystem::path PathFromUtf8(std::string_view utf8) {
  // char8_t and char share size and representation, so the bytes can be viewed as either.
  return std::filesystem::path(
      std::u8string_view(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string Utf8FromPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

bool HoldsNul(const std::filesystem::path& path) {
  return path.native().find(std::filesystem::path::value_type{}) !=
         std::filesystem::path::string_type::npos;
}

void RefuseNul(const std::filesystem::path& path) {
  if (HoldsNul(path)) throw FileError(path, "the path contains a NUL character");
}

}  // namespace norvale
