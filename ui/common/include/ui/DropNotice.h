#pragma once

// What a drop onto the list could not queue, in words, for every front end: a dropped folder
// without a CRW file, or a folder that could not be read, would otherwise look like an ignored
// drop.
#include <string>
#include <vector>

#include "batch/FolderWalk.h"

namespace norvale {

inline constexpr const char* DropNoticeHeadline = "Some folders gave no CRW file:";

struct DroppedFiles {
  // What joins the list, as ExpandPaths gives it.
  std::vector<QueuedFile> queue;
  // One line per folder that gave nothing: "PATH: reason".
  std::vector<std::string> notes;
  // Files inside the dropped folders that are not CRW files.
  std::size_t otherFiles = 0;
};

// Expands the dropped paths as ExpandPaths does and notes every folder that gave nothing.
DroppedFiles ExpandDrop(const std::vector<std::string>& paths);

// The headline and the notes, one per line, for a message box.
std::string DropNoticeText(const std::vector<std::string>& notes);
// The notes on one status line, for a drop during a run, which a box would hold up.
std::string DropStatusText(const std::vector<std::string>& notes);

}  // namespace norvale
