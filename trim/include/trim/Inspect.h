#pragma once

// A file as the details view shows it: its CIFF structure, where the cut goes, and the structure
// as if cut there.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "ciff/CiffFile.h"

namespace norvale {

struct Inspection {
  ciff::FileCheck before;
  std::optional<std::uint64_t> end;  // where the cut goes; none for a file that would not be cut
  std::optional<ciff::FileCheck> after;  // the check at `end`
};

// Checked whole, the end the cut's own search finds, and checked again as if cut there. Only the
// header, the directories, the tail the search walks and the values shown are read. Raises
// FileError when the file cannot be opened or read.
Inspection InspectFile(const std::filesystem::path& path);

}  // namespace norvale
