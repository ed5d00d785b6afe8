/*
 * Expands dropped paths into files for the queue and collects the problems met on the way as
 * notes. The other two functions join such notes, one per line under a headline for a message box,
 * or on a single line for the status panel.
 */
#include "ui/DropNotice.h"

#include <algorithm>

namespace norvale {

DroppedFiles ExpandDrop(const std::vector<std::string>& paths) {
  DroppedFiles dropped;
  // The folders that gave nothing follow what could not be read, each named once.
  std::vector<std::string> gaveNothing;
  dropped.queue = ExpandPaths(paths,
                              [&](const WalkProblem& problem) {
                                const std::string note = problem.path + ": " + problem.message;
                                if (!problem.gaveNothing) {
                                  // Added without a search for duplicates, in the order the walk
                                  // reports them.
                                  dropped.notes.push_back(note);
                                } else if (std::find(gaveNothing.begin(), gaveNothing.end(),
                                                     note) == gaveNothing.end()) {
                                  gaveNothing.push_back(note);
                                }
                              },
                              {.skipFolders = {}, .otherFiles = &dropped.otherFiles});
  dropped.notes.insert(dropped.notes.end(), gaveNothing.begin(), gaveNothing.end());
  return dropped;
}

std::string DropNoticeText(const std::vector<std::string>& notes) {
  std::string text = DropNoticeHeadline;
  for (const std::string& note : notes) text += "\n" + note;
  return text;
}

std::string DropStatusText(const std::vector<std::string>& notes) {
  std::string line;
  // The separator goes before each note but the first, so no notes give an empty line.
  for (const std::string& note : notes) line += (line.empty() ? "" : "; ") + note;
  return line;
}

}  // namespace norvale
