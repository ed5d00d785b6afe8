#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ciff/Ciff.h"

// Turns the files and folders a user hands over (dropped, or given with -r) into the queue of CRW
// files to post-process. Paths are UTF-8.
namespace norvale {

// Which files inside a folder count as CRW files:
// - a name ending in ".crw", in any case (cameras write ".CRW", recovery tools often ".crw");
// - a name without any extension whose first bytes are a CIFF header ("II" or "MM", then the
//   header length, then "HEAPCCDR"): recovery tools that cannot name a type leave the extension
//   off, and the header tells a raw file apart from the other debris of a carved card.
// Files given directly (not found inside a folder) are queued as they are, whatever their name.
bool HasCrwExtension(std::string_view fileName);
bool HasNoExtension(std::string_view fileName);
// The CIFF reader's own header test (ciff::StartsWithCiffHeader) over the first bytes read.
bool IsCiffHeader(std::span<const std::uint8_t> firstBytes);
// Bytes IsCiffHeader needs to see.
inline constexpr std::size_t CiffHeaderProbeSize = ciff::CiffHeaderProbeSize;
// True when `path` is a regular file that starts with a CIFF header. Never waits: a FIFO or device
// put in place of a listed file is refused, not read.
bool StartsWithCiffHeader(const std::string& path);

// Orders names as people count: digit runs by their value ("f2" before "f10"), letters without
// regard to case; names that still tie are ordered by their bytes, so the order is total and
// stable. Negative, zero or positive like strcmp.
int NaturalCompare(std::string_view a, std::string_view b);

// Said of a folder that gives no CRW file, so that it does not look ignored.
inline constexpr const char* NoCrwFileText = "no CRW file in it, at any level";

// Something the walk could not look into; it goes on with the rest. Or, with `gaveNothing`, a
// note and no failure: a folder the user gave could be read and held no CRW file (NoCrwFileText).
struct WalkProblem {
  std::string path;
  std::string message;
  bool gaveNothing = false;
};
using WalkProblemHandler = std::function<void(const WalkProblem&)>;

// One queued file: the path to read, and the folder given by the user that it was found in (empty
// for a file given directly). A run with an output folder keeps the path below that folder.
struct QueuedFile {
  std::string path;
  std::string base;
};

struct WalkOptions {
  // Folders not to enter besides every "PostProcessed" folder (which holds earlier outputs), such
  // as an output folder that lies inside the tree being walked.
  std::vector<std::string> skipFolders;
  // When set, counts the files the walk passed over as not CRW files.
  std::size_t* otherFiles = nullptr;
};

// Every CRW file in `folder` and in the folders below it, depth first, each folder's entries in
// natural order. "PostProcessed" folders (any case) are skipped, links met on the way (symbolic
// links, and on Windows junctions and the like) are not followed, `folder` itself is even when it
// is a link, and folders that cannot be read are reported to `onProblem` and skipped. The paths
// start with `folder` as given (on Windows written with "\" for every "/", like the rest of each
// path).
std::vector<std::string> FindCrwFiles(const std::string& folder,
                                      const WalkProblemHandler& onProblem,
                                      const WalkOptions& options = {});

// The CRW files FindCrwFiles finds below `folder`, a folder the user gave, each queued with it as
// its base. When it gives none and could itself be read, `onProblem` hears the gaveNothing note.
std::vector<QueuedFile> WalkGivenFolder(const std::string& folder,
                                        const WalkProblemHandler& onProblem,
                                        const WalkOptions& options = {});

// Files as they are, folders as WalkGivenFolder walks them, in the given order.
std::vector<QueuedFile> ExpandPaths(const std::vector<std::string>& paths,
                                    const WalkProblemHandler& onProblem,
                                    const WalkOptions& options = {});

// True when `path` names a folder (following links).
bool IsFolder(const std::string& path);

}  // namespace norvale
