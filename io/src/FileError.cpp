/*
 * Words failures for people: the FileError constructor passes path and cause through Describe to
 * form what(), and keeps both apart so that CauseAbout can leave the path out again.
 */
#include "io/FileError.h"

#include "io/Failure.h"
#include "io/Utf8Path.h"

namespace norvale {

std::string Describe(const Failure& failure) {
  if (failure.path.empty()) return failure.detail;
  std::string text = failure.path;
  // A NUL would end the sentence where it stands.
  for (std::size_t at = 0; (at = text.find('\0', at)) != std::string::npos; at += 2)
    text.replace(at, 1, "\\0");
  return text + ": " + failure.detail;
}

FileError::FileError(const std::filesystem::path& file, const std::string& cause,
                     std::error_code code)
    : std::runtime_error(Describe({.path = Utf8FromPath(file), .detail = cause})),
      file_(file),
      cause_(cause),
      code_(code) {}

std::string CauseAbout(const std::filesystem::path& file, const std::exception& error) {
  if (const auto* fileError = dynamic_cast<const FileError*>(&error)) {
    // The comparison is lexical, so a relative and an absolute path to one file differ and give
    // the whole message.
    if (fileError->file() == file) return fileError->cause();
  }
  return error.what();
}

}  // namespace norvale
