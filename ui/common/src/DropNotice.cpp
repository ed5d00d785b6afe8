#include "ui/DropNotice.h"

#include <algorithm>
#include <set>

namespace norvale {

DroppedFiles ExpandDrop(const std::vector<std::string>& paths) {
  DroppedFiles dropped;
  std::set<std::string> unreadable;
  dropped.queue = ExpandPaths(paths,
                              [&](const WalkProblem& problem) {
                                unreadable.insert(problem.path);
                                dropped.notes.push_back(problem.path + ": " + problem.message);
                              },
                              {.skipFolders = {}, .otherFiles = &dropped.otherFiles});
  std::set<std::string> noted;
  for (const std::string& path : paths) {
    if (unreadable.contains(path) || noted.contains(path) || !IsFolder(path)) continue;
    const bool gaveFiles = std::any_of(dropped.queue.begin(), dropped.queue.end(),
                                       [&](const QueuedFile& file) { return file.base == path; });
    if (!gaveFiles) {
      noted.insert(path);
      dropped.notes.push_back(path + ": " + NoCrwFileText);
    }
  }
  return dropped;
}

std::string DropNoticeText(const std::vector<std::string>& notes) {
  std::string text = DropNoticeHeadline;
  for (const std::string& note : notes) text += "\n" + note;
  return text;
}

std::string DropStatusText(const std::vector<std::string>& notes) {
  std::string line;
  for (const std::string& note : notes) line += (line.empty() ? "" : "; ") + note;
  return line;
}

}  // namespace norvale
