#include "batch/FolderWalk.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <set>
#include <system_error>
#include <utility>

#include "batch/BatchPaths.h"
#include "ciff/Ciff.h"
#include "io/FileIO.h"
#include "io/OpenFolder.h"
#include "io/Utf8Path.h"

namespace norvale {
namespace {

// Whether the regular file `name` in `folder` starts with a CIFF header.
bool StartsWithCiffHeader(const walk::OpenFolder& folder, const std::string& name) {
  std::array<std::uint8_t, CiffHeaderProbeSize> first{};
  return folder.readStart(name, first) && IsCiffHeader(first);
}

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [](char x, char y) { return Lower(x) == Lower(y); });
}

// Natural order without the final tie-break on bytes.
int CompareCounting(std::string_view a, std::string_view b) {
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < a.size() && j < b.size()) {
    if (IsDigit(a[i]) && IsDigit(b[j])) {
      // Leading zeros carry no value; the longer remaining run is the larger number.
      while (i < a.size() && a[i] == '0') ++i;
      while (j < b.size() && b[j] == '0') ++j;
      std::size_t ei = i;
      std::size_t ej = j;
      while (ei < a.size() && IsDigit(a[ei])) ++ei;
      while (ej < b.size() && IsDigit(b[ej])) ++ej;
      if (ei - i != ej - j) return ei - i < ej - j ? -1 : 1;
      if (const int c = a.substr(i, ei - i).compare(b.substr(j, ej - j)); c != 0) return c;
      i = ei;
      j = ej;
      continue;
    }
    const auto x = static_cast<unsigned char>(Lower(a[i]));
    const auto y = static_cast<unsigned char>(Lower(b[j]));
    if (x != y) return x < y ? -1 : 1;
    ++i;
    ++j;
  }
  if (i < a.size()) return 1;
  if (j < b.size()) return -1;
  return 0;
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  if (last == '/' || (HostPathStyle == PathStyle::Windows && (last == '\\' || last == ':')))
    return folder + name;
  return folder + PreferredSeparator() + name;
}

// Depth first, each folder's entries in natural order, with one folder held open at a time: the
// walk goes down into a child from its parent and back up from the child, so its work grows with
// the number of folders, not with their depth.
class Walker {
 public:
  Walker(const WalkProblemHandler& onProblem, const WalkOptions& options)
      : onProblem_(onProblem), otherFiles_(options.otherFiles) {
    for (const std::string& folder : options.skipFolders) {
      std::error_code ec;
      if (const walk::OpenFolder skipped = walk::OpenFolder::open(folder, ec))
        skipped_.insert(skipped.id());
    }
  }

  void walk(const std::string& root) {
    std::error_code ec;
    walk::OpenFolder folder = walk::OpenFolder::open(root, ec);
    if (!folder) return report(root, ec);
    enter(std::move(folder), root);
    while (!stack_.empty()) step();
  }

  std::vector<std::string> take() { return std::move(files_); }

 private:
  struct Frame {
    std::string path;
    walk::FolderId id;
    std::vector<walk::Listed> entries;
    std::size_t next = 0;
  };

  void enter(walk::OpenFolder folder, std::string path) {
    // A folder reached twice (a bind mount, the same folder given twice) is walked once.
    if (skipped_.contains(folder.id()) || !visited_.insert(folder.id()).second) return;
    std::error_code ec;
    std::vector<walk::Listed> entries = folder.list(ec);
    if (ec) report(path, ec);
    std::sort(entries.begin(), entries.end(), [](const walk::Listed& a, const walk::Listed& b) {
      return NaturalCompare(a.name, b.name) < 0;
    });
    stack_.push_back({std::move(path), folder.id(), std::move(entries)});
    current_ = std::move(folder);
  }

  void step() {
    Frame& top = stack_.back();
    if (top.next == top.entries.size()) return leave();
    const walk::Listed& entry = top.entries[top.next++];
    // Links met on the way are never followed, as cp -r, find and grep -r do: one planted in the
    // tree would otherwise lead the walk to another user's files or all over the machine.
    if (entry.kind == walk::Kind::Folder) {
      if (EqualsIgnoringCase(entry.name, OutputFolderName)) return;
      std::string path = Join(top.path, entry.name);
      std::error_code ec;
      walk::OpenFolder child = current_.child(entry.name, path, ec);
      if (ec) return report(path, ec);
      if (child) enter(std::move(child), std::move(path));
    } else if (entry.kind == walk::Kind::File) {
      if (HasCrwExtension(entry.name) ||
          (HasNoExtension(entry.name) && StartsWithCiffHeader(current_, entry.name))) {
        files_.push_back(Join(top.path, entry.name));
      } else if (otherFiles_) {
        ++*otherFiles_;
      }
    }
  }

  void leave() {
    stack_.pop_back();
    walk::OpenFolder done = std::move(current_);
    if (stack_.empty()) return;
    Frame& parent = stack_.back();
    std::error_code ec;
    walk::OpenFolder up = done ? done.parent(ec) : walk::OpenFolder();
    if (!up || up.id() != parent.id) {
      // Where the system has no step up, or the folder was moved meanwhile: the parent's path, as
      // long as it still leads to the same folder.
      ec.clear();
      up = walk::OpenFolder::open(parent.path, ec);
      if (!up || up.id() != parent.id) {
        if (onProblem_)
          onProblem_({parent.path, "moved while it was walked; the rest of it is skipped"});
        parent.next = parent.entries.size();
        up = {};
      }
    }
    current_ = std::move(up);
  }

  void report(const std::string& folder, const std::error_code& ec) {
    if (onProblem_) onProblem_({folder, "cannot read folder: " + ec.message()});
  }

  const WalkProblemHandler& onProblem_;
  std::size_t* otherFiles_;
  std::set<walk::FolderId> skipped_;
  std::set<walk::FolderId> visited_;
  std::vector<Frame> stack_;
  walk::OpenFolder current_;  // the folder of the frame on top, while it is open
  std::vector<std::string> files_;
};

}  // namespace

bool HasCrwExtension(std::string_view fileName) {
  return fileName.size() > 4 && EqualsIgnoringCase(fileName.substr(fileName.size() - 4), ".crw");
}

bool HasNoExtension(std::string_view fileName) {
  // A leading dot marks a hidden name, not an extension.
  return fileName.find('.', 1) == std::string_view::npos && !fileName.empty() &&
         fileName.front() != '.';
}

bool IsCiffHeader(std::span<const std::uint8_t> first) {
  return ciff::StartsWithCiffHeader(ByteView(first.data(), first.size()));
}

bool StartsWithCiffHeader(const std::string& path) {
  std::array<std::uint8_t, CiffHeaderProbeSize> first{};
  return walk::ReadFileStart(path, first) && IsCiffHeader(first);
}

int NaturalCompare(std::string_view a, std::string_view b) {
  if (const int c = CompareCounting(a, b); c != 0) return c;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

std::vector<std::string> FindCrwFiles(const std::string& folder,
                                      const WalkProblemHandler& onProblem,
                                      const WalkOptions& options) {
  Walker walker(onProblem, options);
  // Found paths are shown to the user; a folder given as "C:/card" must not make "C:/card\f.crw".
  walker.walk(WithPreferredSeparators(folder));
  return walker.take();
}

std::vector<QueuedFile> WalkGivenFolder(const std::string& folder,
                                        const WalkProblemHandler& onProblem,
                                        const WalkOptions& options) {
  // The walk names the folder as it was given, or with the host's separators.
  const std::string walked = WithPreferredSeparators(folder);
  bool unreadable = false;
  const auto tell = [&](const WalkProblem& problem) {
    unreadable = unreadable || problem.path == folder || problem.path == walked;
    if (onProblem) onProblem(problem);
  };
  std::vector<QueuedFile> queue;
  for (std::string& file : FindCrwFiles(folder, tell, options))
    queue.push_back({std::move(file), folder});
  // Without a word, a folder that gives nothing would look skipped.
  if (queue.empty() && !unreadable && onProblem)
    onProblem({.path = folder, .message = NoCrwFileText, .gaveNothing = true});
  return queue;
}

std::vector<QueuedFile> ExpandPaths(const std::vector<std::string>& paths,
                                    const WalkProblemHandler& onProblem,
                                    const WalkOptions& options) {
  std::vector<QueuedFile> queue;
  for (const std::string& path : paths) {
    if (!IsFolder(path)) {
      queue.push_back({path, {}});
      continue;
    }
    std::vector<QueuedFile> found = WalkGivenFolder(path, onProblem, options);
    std::move(found.begin(), found.end(), std::back_inserter(queue));
  }
  return queue;
}

bool IsFolder(const std::string& path) {
  return KindOfPath(PathFromUtf8(path)) == PathKind::Folder;
}

}  // namespace norvale
