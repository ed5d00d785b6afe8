#pragma once

// The main window's queue, apart from any window: each item's path as added, what the last run
// made of it, and the edits Undo can take back. The controller tells its view what changed.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "batch/FolderWalk.h"
#include "batch/RunBatch.h"

namespace norvale {

// What became of a queued item in the last run, drawn in front of its text.
enum class ItemMark : std::uint8_t {
  None,          // not run yet (or blank)
  Written,       // a tick
  Failed,        // a cross: nothing was written
  NotProcessed,  // a dash: the run stopped before it
  Rebuilt,       // a disc: a copy rebuilt from a reference was written, not the file as shot;
                 // or a card's shot written cut short, not whole (see ShotCutShort)
};

// A card run's shot written cut short: its pieces were not all found, so the file is not whole.
bool ShotCutShort(const FileOutcome& outcome);

// The memory the items of the edits Undo keeps may hold (their paths and what the runs made of
// them); the oldest edits are forgotten beyond it, though never the last one.
inline constexpr std::size_t UndoBudget = 64u << 20;

class QueueModel {
 public:
  static constexpr std::size_t NoItem = static_cast<std::size_t>(-1);

  std::size_t Count() const { return items_.size(); }
  const std::string& Item(std::size_t index) const { return items_[index].path; }
  // The dropped folder item `index` was found in; empty for a file queued as such.
  const std::string& Base(std::size_t index) const { return items_[index].base; }
  std::vector<std::string> Paths() const;
  // None for an index past the end.
  ItemMark Mark(std::size_t index) const;
  // The last run's outcome for item `index`; null when that run did not reach it.
  const FileOutcome* Outcome(std::size_t index) const;
  // The size of a whole shot from this card: the median end of the files the last run found sound;
  // none before a run that found any.
  std::optional<std::uint64_t> UsualSize() const;

  // Replaces every item, unmarked; what there was to undo goes with the list.
  void Set(const std::vector<std::string>& paths);
  // Adds files at the end; an undo would take them off again, so there is nothing left to undo.
  void Append(const std::vector<QueuedFile>& files);
  // Takes every item out for a card run's shots, which AppendShot then adds: one Undo puts the
  // list back as it stood before the card.
  void ClearForShots();
  void AppendShot(const std::string& path);
  // Removes item `index`, remembered for Undo with `index` as the selection; false for no item.
  bool Remove(std::size_t index);
  // Keeps the items the last run did not write, remembering the others for Undo; returns how many
  // are kept. Worth doing when any failed.
  std::size_t KeepOnlyFailed();
  bool CanKeepOnlyFailed() const;
  // Keeps every file not written yet: failed, not reached or never run. Worth doing when there is
  // something to keep and something to leave out.
  std::size_t KeepNotWritten();
  bool CanKeepNotWritten() const;
  bool CanUndo() const { return !undo_.empty(); }
  // Puts back what the last edit removed, marks and reasons included; returns the item selected
  // then, none when there is nothing to undo.
  std::optional<std::size_t> Undo();
  void ForgetUndo();

  // A run starts on the list as it stands: item i is its slot i. Each item forgets what the last
  // run made of it, except, when `keepRebuilt`, the items rebuilt from a reference, which the run
  // leaves alone. Returns the items whose marks went.
  std::vector<std::size_t> StartRun(bool keepRebuilt);
  // The run's queue: each item trimmed of blanks and controls, blank where the run leaves it.
  std::vector<RunItem> RunQueue() const;
  // The item that holds queue slot `slot` of the run, or NoItem.
  std::size_t ItemOfSlot(std::size_t slot) const;
  void SetOutcome(std::size_t index, const FileOutcome& outcome);
  // Marks the non-blank items after slot `current` that a stopped run did not reach; returns them.
  std::vector<std::size_t> MarkNotReached(std::size_t current);
  // A rebuild of item `index` came out as `outcome`: that item takes it, or, should the list have
  // changed meanwhile, every item of that file. Returns the items that took it.
  std::vector<std::size_t> TakeOutcome(std::size_t index, const FileOutcome& outcome);

 private:
  struct QueueItem {
    std::string path{};
    std::string base{};  // the dropped folder it was found in; empty for a file given as such
    // Its place in the queue of the last run, which works on the list as it stood at its start.
    std::size_t slot = NoItem;
    std::optional<FileOutcome> outcome{};
    bool notReached = false;  // the run stopped before it
  };
  // What an edit took out of the list, for Undo: each item removed with its index in the list as
  // it stood, in ascending order, and the item selected then.
  struct Edit {
    std::vector<std::pair<std::size_t, QueueItem>> removed{};
    // Items the edit put at the list's end (a card's shots), taken off before the others go back.
    std::size_t added = 0;
    std::size_t selected = 0;
    std::size_t bytes = 0;  // what its items hold
  };

  static bool FailedInRun(const QueueItem& item);
  static bool NotWrittenYet(const QueueItem& item);
  std::size_t Keep(bool (*keep)(const QueueItem& item));
  void Remember(Edit edit);

  std::vector<QueueItem> items_;
  std::deque<Edit> undo_;
  std::size_t undoBytes_ = 0;  // what the edits in undo_ hold
};

}  // namespace norvale
