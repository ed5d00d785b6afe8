#pragma once

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace norvale {

// Raised for every I/O or memory failure of the file layer and the layers on it: the file, what
// failed in words, and the system's error code where there is one. The message names the file and
// the cause.
class FileError : public std::runtime_error {
 public:
  FileError(const std::filesystem::path& file, const std::string& cause, std::error_code code = {});
  // The parts of the message, for front ends that show names in their own way.
  const std::filesystem::path& file() const { return file_; }
  const std::string& cause() const { return cause_; }
  const std::error_code& code() const { return code_; }

 private:
  std::filesystem::path file_;
  std::string cause_;
  std::error_code code_;
};

// What `error` says about `file`, for a line that names the file itself: a FileError about that
// file gives its cause alone; any other error is told whole.
std::string CauseAbout(const std::filesystem::path& file, const std::exception& error);

}  // namespace norvale
