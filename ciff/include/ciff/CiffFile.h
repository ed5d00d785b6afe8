#pragma once

// The CIFF reader on files: only the bytes the reader asks for are read.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ciff/Ciff.h"
#include "trim/FileIO.h"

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

// A file as the details view shows it: checked whole, the end the tail search finds, and checked
// again as if cut there. Only the header, the directories, the tail the search walks and the
// values shown are read.
struct Inspection {
  FileCheck before;
  std::optional<std::uint64_t> end;  // where the cut goes; none for a file that would not be cut
  std::optional<FileCheck> after;    // the check at `end`
  // A second, earlier end that also passes the tail test and gives a sound structure, when the
  // cut at `end` is sound: the start of the file may be a newer shot written over an older one.
  std::optional<std::uint64_t> earlierEnd;
};
Inspection InspectFile(const std::filesystem::path& path);

// The largest end below `end` that passes the tail test and at which the file reads as sound;
// nullopt when there is none. Walks the whole file below `end` in the worst case.
std::optional<std::uint64_t> EarlierSoundEnd(ByteSource& source, std::uint64_t end);
std::optional<std::uint64_t> EarlierSoundEnd(const std::filesystem::path& path, std::uint64_t end);

// "; a second end at byte N also checks out: ..." after a sound check's line when the file has two
// ends; empty otherwise.
std::string TwoEndsText(std::optional<std::uint64_t> earlierEnd);

// The bytes of an embedded JPEG, read from the file (the preview, else the thumbnail); empty when
// the file holds neither.
std::vector<std::uint8_t> ReadPicture(const std::filesystem::path& path, const Facts& facts);

// One line: "sound" or the problem, then the camera and the date where the file names them.
std::string Describe(const FileCheck& check);

}  // namespace norvale::ciff
