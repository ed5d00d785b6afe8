#pragma once

// A file as the details view shows it: its CIFF structure, where the cut goes, and the structure
// as if cut there.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "ciff/CiffFile.h"

namespace norvale {

struct Inspection {
  ciff::FileCheck before;
  std::optional<std::uint64_t> end;  // where the cut goes; none for a file that would not be cut
  std::optional<ciff::FileCheck> after;  // the check at `end`
  // A second, earlier end that also passes the tail test and gives a sound structure, when the
  // cut at `end` is sound: the start of the file may be a newer shot written over an older one.
  std::optional<std::uint64_t> earlierEnd;
};

// Checked whole, the end the cut's own search finds, and checked again as if cut there. Only the
// header, the directories, the tail the search walks and the values shown are read. Raises
// FileError when the file cannot be opened or read.
Inspection InspectFile(const std::filesystem::path& path);

// The largest end below `end` that passes the tail test and at which the file reads as sound;
// nullopt when there is none. Walks the whole file below `end` in the worst case.
std::optional<std::uint64_t> EarlierSoundEnd(ciff::ByteSource& source, std::uint64_t end);
std::optional<std::uint64_t> EarlierSoundEnd(const std::filesystem::path& path, std::uint64_t end);

// "; a second end at byte N also checks out: ..." after a sound check's line when the file has two
// ends; empty otherwise.
std::string TwoEndsText(std::optional<std::uint64_t> earlierEnd);

}  // namespace norvale
