/*
 * Keeps the list's items with their outcomes, and a history of edits that Undo can take back. A
 * run calls StartRun to number the slots and clear old outcomes, then RunQueue for entries in that
 * same order; ItemOfSlot and SetOutcome record the results, and MarkNotReached deals with what a
 * stop left over. Edits that remove items move them into an Edit, which Remember stores within
 * limits and Undo puts back by index.
 */
#include "ui/QueueModel.h"

#include <algorithm>

#include "batch/BatchPaths.h"

namespace norvale {
namespace {

// The edits Undo keeps at most, however little they hold.
constexpr std::size_t UndoDepth = 100;

}  // namespace

bool ShotCutShort(const FileOutcome& outcome) {
  return outcome.result == FileResult::Recovered && outcome.shot &&
         outcome.shot->crw.result == card::Result::Incomplete;
}

// Items without an outcome count here too, unlike in FailedInRun; blank lines do not.
bool QueueModel::NotWrittenYet(const QueueItem& item) {
  return !TrimItem(item.path).empty() && !(item.outcome && Written(*item.outcome));
}

bool QueueModel::FailedInRun(const QueueItem& item) {
  return item.outcome && !Written(*item.outcome);
}

std::vector<std::string> QueueModel::Paths() const {
  std::vector<std::string> paths;
  paths.reserve(items_.size());
  for (const QueueItem& item : items_) paths.push_back(item.path);
  return paths;
}

ItemMark QueueModel::Mark(std::size_t index) const {
  if (index >= items_.size()) return ItemMark::None;
  const QueueItem& item = items_[index];
  if (item.outcome) {
    // A shot cut short is written but, like a rebuilt copy, not the file as shot.
    if (item.outcome->result == FileResult::Rebuilt || ShotCutShort(*item.outcome))
      return ItemMark::Rebuilt;
    return Written(*item.outcome) ? ItemMark::Written : ItemMark::Failed;
  }
  // notReached matters only without an outcome; a recorded result takes precedence.
  return item.notReached ? ItemMark::NotProcessed : ItemMark::None;
}

const FileOutcome* QueueModel::Outcome(std::size_t index) const {
  if (index >= items_.size() || !items_[index].outcome) return nullptr;
  // Points into items_, so it must not be kept across a change to the list.
  return &*items_[index].outcome;
}

std::optional<std::uint64_t> QueueModel::UsualSize() const {
  std::vector<std::uint64_t> ends;
  for (const QueueItem& item : items_) {
    const auto& outcome = item.outcome;
    if (outcome && outcome->end &&
        (outcome->result == FileResult::Cut || outcome->result == FileResult::Clean))
      ends.push_back(*outcome->end);
  }
  if (ends.empty()) return std::nullopt;
  // The median, or the upper of the two middle values: ends of 5, 9 and 7 give 7, and four ends
  // give the third smallest. One odd file thus hardly shifts the result.
  const auto middle = ends.begin() + static_cast<std::ptrdiff_t>(ends.size() / 2);
  std::nth_element(ends.begin(), middle, ends.end());
  return *middle;
}

void QueueModel::Set(const std::vector<std::string>& paths) {
  items_.clear();
  ForgetUndo();
  for (const std::string& path : paths) items_.push_back({.path = path});
}

void QueueModel::Append(const std::vector<QueuedFile>& files) {
  if (files.empty()) return;
  for (const QueuedFile& file : files) items_.push_back({.path = file.path, .base = file.base});
  // Undo takes an edit's added shots off the end of the list; with files appended behind them it
  // would take those files instead.
  ForgetUndo();
}

void QueueModel::ClearForShots() {
  Edit edit;
  for (std::size_t i = 0; i < items_.size(); ++i) edit.removed.emplace_back(i, std::move(items_[i]));
  items_.clear();
  // Remembered even when the list was empty, so that AppendShot has an edit to count its shots in.
  Remember(std::move(edit));
}

void QueueModel::AppendShot(const std::string& path) {
  items_.push_back({.path = path});
  // The shots belong to the card's edit, the last one while the run lasts.
  if (!undo_.empty()) ++undo_.back().added;
}

bool QueueModel::Remove(std::size_t index) {
  if (index >= items_.size()) return false;
  Edit edit{.selected = index};
  edit.removed.emplace_back(index, std::move(items_[index]));
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  Remember(std::move(edit));
  return true;
}

bool QueueModel::CanKeepOnlyFailed() const {
  return std::any_of(items_.begin(), items_.end(), FailedInRun);
}

std::size_t QueueModel::KeepOnlyFailed() {
  return Keep(FailedInRun);
}

bool QueueModel::CanKeepNotWritten() const {
  // Something to keep and something to leave out.
  const auto kept = std::count_if(items_.begin(), items_.end(), NotWrittenYet);
  return kept > 0 && static_cast<std::size_t>(kept) < items_.size();
}

std::size_t QueueModel::KeepNotWritten() {
  return Keep(NotWrittenYet);
}

// Each removed item is stored with its index before the edit, in rising order, which Undo relies
// on. Keeping B and D of A, B, C, D stores A at 0 and C at 2.
std::size_t QueueModel::Keep(bool (*keep)(const QueueItem& item)) {
  Edit edit;
  std::vector<QueueItem> kept;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (keep(items_[i]))
      kept.push_back(std::move(items_[i]));
    else
      edit.removed.emplace_back(i, std::move(items_[i]));
  }
  items_ = std::move(kept);
  Remember(std::move(edit));
  return items_.size();
}

void QueueModel::Remember(Edit edit) {
  for (const auto& [index, item] : edit.removed) {
    edit.bytes += sizeof(QueueItem) + item.path.size() + item.base.size();
    if (item.outcome)
      edit.bytes += sizeof(FileOutcome) + item.outcome->input.size() + item.outcome->output.size();
  }
  undoBytes_ += edit.bytes;
  undo_.push_back(std::move(edit));
  // The oldest edits go first. The newest stays even when it alone exceeds the budget, so the last
  // edit can still be undone.
  while (undo_.size() > UndoDepth || (undo_.size() > 1 && undoBytes_ > UndoBudget)) {
    undoBytes_ -= undo_.front().bytes;
    undo_.pop_front();
  }
}

void QueueModel::ForgetUndo() {
  undo_.clear();
  undoBytes_ = 0;
}

std::optional<std::size_t> QueueModel::Undo() {
  if (undo_.empty()) return std::nullopt;
  Edit last = std::move(undo_.back());
  undo_.pop_back();
  undoBytes_ -= last.bytes;
  // Undone last in, first out, the items an edit added are still at the end.
  items_.resize(items_.size() - std::min(last.added, items_.size()));
  // From the end down, in place: the items kept move up to make room, and each removed item goes
  // back to its index.
  std::size_t from = items_.size(), to = items_.size() + last.removed.size();
  items_.resize(to);
  // With B, D left and A at 0, C at 2 removed, the list grows to four: D moves to 3, C goes to 2,
  // B moves to 1 and A goes to 0. Going backwards, no item is overwritten before it has moved.
  for (auto removed = last.removed.rbegin(); removed != last.removed.rend(); ++removed) {
    while (to > removed->first + 1 && from > 0) items_[--to] = std::move(items_[--from]);
    items_[--to] = std::move(removed->second);
  }
  return last.selected;
}

std::vector<std::size_t> QueueModel::StartRun(bool keepRebuilt) {
  std::vector<std::size_t> unmarked;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    // Items the run will skip get a slot as well, since RunQueue keeps a place for them.
    items_[i].slot = i;
    // Read before the reset below, which would erase the mark; the caller needs the indexes whose
    // mark has to disappear.
    const ItemMark before = Mark(i);
    // A shot cut short is a file of its own: a run finds it cut short, or rebuilds it.
    if (keepRebuilt && items_[i].outcome && items_[i].outcome->result == FileResult::Rebuilt)
      continue;
    items_[i].outcome.reset();
    items_[i].notReached = false;
    if (before != ItemMark::None) unmarked.push_back(i);
  }
  return unmarked;
}

std::vector<RunItem> QueueModel::RunQueue() const {
  std::vector<RunItem> queue;
  queue.reserve(items_.size());
  for (const QueueItem& item : items_) {
    // An item the run leaves alone is blank to it, as an empty line is.
    const bool skipped = item.outcome && item.outcome->result == FileResult::Rebuilt;
    // The blank entry holds the position: leaving it out would shift later entries away from the
    // slots StartRun gave.
    queue.push_back(
        {.path = skipped ? std::string() : std::string(TrimItem(item.path)), .base = item.base});
  }
  return queue;
}

std::size_t QueueModel::ItemOfSlot(std::size_t slot) const {
  // Unless the list changed during the run, the item is still at its slot.
  if (slot < items_.size() && items_[slot].slot == slot) return slot;
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i].slot == slot) return i;
  return NoItem;
}

// The index is not checked here; callers pass one that exists.
void QueueModel::SetOutcome(std::size_t index, const FileOutcome& outcome) {
  items_[index].outcome = outcome;
  items_[index].notReached = false;
}

std::vector<std::size_t> QueueModel::MarkNotReached(std::size_t current) {
  std::vector<std::size_t> marked;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    QueueItem& item = items_[i];
    // Slots up to current were reached: a stop at slot 2 marks from slot 3 on, passing over items
    // with an outcome or no slot.
    if (item.slot == NoItem || item.slot <= current || item.outcome) continue;
    if (TrimItem(item.path).empty()) continue;
    item.notReached = true;
    marked.push_back(i);
  }
  return marked;
}

// The index is tried first, as the list may have changed since it was taken. If the path there
// differs, every item with the outcome's input path takes the result, which may be none.
std::vector<std::size_t> QueueModel::TakeOutcome(std::size_t index, const FileOutcome& outcome) {
  std::vector<std::size_t> taken;
  if (index < items_.size() && TrimItem(items_[index].path) == outcome.input) {
    taken.push_back(index);
  } else {
    for (std::size_t i = 0; i < items_.size(); ++i)
      if (TrimItem(items_[i].path) == outcome.input) taken.push_back(i);
  }
  for (const std::size_t i : taken) SetOutcome(i, outcome);
  return taken;
}

}  // namespace norvale
