#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "io/FileIO.h"

namespace norvale {

// Tells whether an output path names an entry the run must not write over (an input, or an output
// it already wrote) under another spelling. Names are compared as the file system where the output
// goes compares them: two paths that could be one entry where case is folded are put to a probe of
// that file system, so a case-insensitive card (FAT, exFAT, also through FUSE, whose inode numbers
// may differ between spellings) is caught, and a case-sensitive one is not refused for nothing.
class OutputClash {
 public:
  // Makes relative paths absolute against the current folder, taken once.
  OutputClash();

  // Remembers `path` (UTF-8) as an entry to keep; `owner` is what a clash reports.
  void keep(const std::string& path, const std::string& owner);
  // The owner of a kept entry that `output` would replace; nullopt when there is none. `foreseen`:
  // the folders of the outputs are not made yet (a dry run), so the nearest folder that exists
  // tells whether they would fold case.
  std::optional<std::string> find(const std::string& output, bool foreseen = false);

 private:
  std::string absolute(const std::string& path) const;
  bool sameEntry(const std::string& output, const std::string& kept, bool foreseen);

  std::filesystem::path cwd_;
  // LooseKey -> (absolute path, owner).
  std::multimap<std::string, std::pair<std::string, std::string>> kept_;
  // (output folder, other folder) -> what a file made in the output folder told.
  std::map<std::pair<std::string, std::string>, std::optional<FolderProbe>> probes_;
};

// The key under which two spellings of a path are one name: the path made lexically normal, and
// with `foldCase` its ASCII letters in lower case, as Windows and the FAT and exFAT of cards
// compare names.
std::string SameNameKey(const std::string& path, bool foldCase);

// The key under which two spellings of a path could name one entry: SameNameKey with case folded,
// and every non-ASCII character alike, so that no file system's case folding hides a match.
std::string LooseKey(const std::string& path);

}  // namespace norvale
