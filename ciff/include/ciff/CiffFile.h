#pragma once

// The CIFF reader on files: only the bytes the reader asks for are read.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ciff/Ciff.h"
#include "io/FileIO.h"

namespace norvale::ciff {

// Reads each range when asked; raises TrimError when the file cannot be read.
class FileSource final : public ByteSource {
 public:
  explicit FileSource(const std::filesystem::path& path) : file_(path) {}
  std::uint64_t size() const override { return file_.size(); }
  ByteView read(std::uint64_t offset, std::size_t length) override;

 private:
  InputFile file_;
  std::vector<std::uint8_t> buffer_;
};

struct FileCheck {
  std::uint64_t size = 0;
  // The length the structure was read at: the file's size, or a cut below it.
  std::uint64_t end = 0;
  Tree tree;
  Facts facts;
};

// The structure and facts of a file, or of its first `end` bytes when given (a cut not yet
// written). Raises TrimError when the file cannot be opened or read.
FileCheck CheckFile(const std::filesystem::path& path, std::optional<std::uint64_t> end = {});

// The bytes of an embedded JPEG, read from the file (the preview, else the thumbnail); empty when
// the file holds neither.
std::vector<std::uint8_t> ReadPicture(const std::filesystem::path& path, const Facts& facts);

// One line: "sound" or the problem, then the camera and the date where the file names them.
std::string Describe(const FileCheck& check);

}  // namespace norvale::ciff
