#include "ui/MainController.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <utility>

#include "batch/BatchPaths.h"
#include "batch/BatchTexts.h"
#include "batch/RunReport.h"
#include "trim/PostProcess.h"
#include "ui/DropNotice.h"
#include "ui/FormLayout.h"
#include "ui/QueueTexts.h"
#include "ui/RebuildText.h"

namespace norvale {
namespace {

// Why a file was not written, without its path, which the tooltip shows above.
std::string Reason(const FileOutcome& outcome) {
  return WhyNotWritten(outcome);
}

// A reason as it is spoken after "not written:": without the "Failed to post-process - " that the
// result texts open with, and without the full stop.
std::string SpokenReason(std::string reason) {
  constexpr std::string_view failed = "Failed to post-process - ";
  if (reason.starts_with(failed)) reason.erase(0, failed.size());
  if (reason.ends_with('.')) reason.pop_back();
  return reason;
}

// The edits Undo keeps at most, however little they hold.
constexpr std::size_t UndoDepth = 100;

// The window shows it is busy while this lives, whatever ends the work.
class BusyWindow {
 public:
  explicit BusyWindow(MainView& view) : view_(view) { view_.showBusy(true); }
  ~BusyWindow() { view_.showBusy(false); }
  BusyWindow(const BusyWindow&) = delete;
  BusyWindow& operator=(const BusyWindow&) = delete;

 private:
  MainView& view_;
};

}  // namespace

bool MainController::NotWrittenYet(const QueueItem& item) {
  return !TrimItem(item.path).empty() && !(item.outcome && Written(*item.outcome));
}

bool MainController::FailedInRun(const QueueItem& item) {
  return item.outcome && !Written(*item.outcome);
}

void MainController::Select() {
  if (IsRunning()) return;
  OpenRequest request{.folder = lastFolder_,
                      .filterIndex = lastFilterIndex_,
                      .fileName = lastFileName_,
                      .paths = {},
                      .multiple = true};
  if (!view_.showOpenDialog(request)) return;
  lastFilterIndex_ = request.filterIndex;
  if (!request.paths.empty()) {
    // The folder with its separator, so that a drive's or the file system's root stays the root.
    lastFolder_ = std::string(DirectoryPart(request.paths.front()));
    lastFileName_ = std::string(FileNamePart(request.paths.front()));
  }
  SetItems(request.paths);
  if (!request.paths.empty()) SayQueued(request.paths.size(), 0);
}

void MainController::Clear() {
  if (IsRunning()) return;
  SetItems({});
  // The counts of the list gone go with it: the window is as it started.
  view_.setPanelText(StatusPanelIndex, ContactLine());
  view_.setTitle(FormCaption);
}

void MainController::SayQueued(std::size_t queued, std::size_t skipped) {
  view_.setPanelText(StatusPanelIndex, QueuedText(queued, skipped, [this](std::string_view text) {
                       return view_.panelFits(StatusPanelIndex, text);
                     }));
}

void MainController::SetItems(const std::vector<std::string>& paths) {
  items_.clear();
  ForgetUndo();
  for (const std::string& path : paths) items_.push_back({.path = path});
  view_.setItems(paths);
  // A new list starts without the last run's counter; during a run the counter is the run's.
  if (!IsRunning()) view_.setPanelText(CounterPanelIndex, "");
}

bool MainController::Drop(const std::vector<std::string>& paths) {
  if (IsRunning()) return DropDuringRun(paths);
  view_.setPanelText(StatusPanelIndex, AddingFilesText);
  DroppedFiles dropped;
  {
    // A card dump takes a while to walk on a slow reader; the window says it is at work.
    const BusyWindow busy(view_);
    dropped = ExpandDrop(paths);
    Append(dropped.queue);
  }
  // Also after a drop that queued nothing: the status line no longer says files are being added.
  SayQueued(dropped.queue.size(), dropped.otherFiles);
  if (!dropped.notes.empty())
    view_.showMessage(DropNoticeText(dropped.notes), MessageKind::Warning);
  return !dropped.queue.empty();
}

bool MainController::DropDuringRun(const std::vector<std::string>& paths) {
  const DroppedFiles dropped = ExpandDrop(paths);
  // The run reads the list; the files join it once the run is over.
  held_.insert(held_.end(), dropped.queue.begin(), dropped.queue.end());
  std::string status = held_.empty() ? std::string() : HeldText(held_.size());
  if (!dropped.notes.empty())
    status += (status.empty() ? "" : "; ") + DropStatusText(dropped.notes);
  if (!status.empty()) {
    // It stays until the run ends: the files' own lines would hide it at the next pump.
    runNote_ = status;
    view_.setPanelText(StatusPanelIndex, status);
  }
  return !dropped.queue.empty();
}

void MainController::Append(const std::vector<QueuedFile>& files) {
  if (files.empty()) return;
  std::vector<std::string> added;
  for (const QueuedFile& file : files) {
    items_.push_back({.path = file.path, .base = file.base});
    added.push_back(file.path);
  }
  // An undo would take the new files off again.
  ForgetUndo();
  view_.appendItems(added);
}

void MainController::Delete(std::size_t index) {
  // The run's queue is fixed anyway; a removed item would only lose its mark.
  if (IsRunning() || index >= items_.size()) return;
  Edit edit{.selected = index};
  edit.removed.emplace_back(index, std::move(items_[index]));
  items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
  Remember(std::move(edit));
  view_.removeItem(index);
  // The next item is selected, so Delete pressed again goes on down the list.
  if (!items_.empty()) view_.selectItem(std::min(index, items_.size() - 1));
}

bool MainController::CanKeepOnlyFailed() const {
  return !IsRunning() && std::any_of(items_.begin(), items_.end(), FailedInRun);
}

std::size_t MainController::KeepOnlyFailed() {
  return CanKeepOnlyFailed() ? Keep(FailedInRun) : 0;
}

bool MainController::CanKeepNotWritten() const {
  // Something to keep and something to leave out.
  const auto kept = std::count_if(items_.begin(), items_.end(), NotWrittenYet);
  return !IsRunning() && kept > 0 && static_cast<std::size_t>(kept) < items_.size();
}

std::size_t MainController::KeepNotWritten() {
  return CanKeepNotWritten() ? Keep(NotWrittenYet) : 0;
}

std::size_t MainController::Keep(bool (*keep)(const QueueItem& item)) {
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
  ShowAll(0);
  return items_.size();
}

void MainController::Remember(Edit edit) {
  for (const auto& [index, item] : edit.removed) {
    edit.bytes += sizeof(QueueItem) + item.path.size() + item.base.size();
    if (item.outcome)
      edit.bytes += sizeof(FileOutcome) + item.outcome->input.size() + item.outcome->output.size();
  }
  undoBytes_ += edit.bytes;
  undo_.push_back(std::move(edit));
  while (undo_.size() > UndoDepth || (undo_.size() > 1 && undoBytes_ > UndoBudget)) {
    undoBytes_ -= undo_.front().bytes;
    undo_.pop_front();
  }
}

void MainController::ForgetUndo() {
  undo_.clear();
  undoBytes_ = 0;
}

void MainController::ShowAll(std::size_t selected) {
  std::vector<std::string> paths;
  for (const QueueItem& item : items_) paths.push_back(item.path);
  view_.setItems(paths);
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (Mark(i) != ItemMark::None) ShowMark(i);
  if (selected < items_.size()) view_.selectItem(selected);
}

bool MainController::Undo() {
  if (!CanUndo()) return false;
  Edit last = std::move(undo_.back());
  undo_.pop_back();
  undoBytes_ -= last.bytes;
  // From the end down, in place: the items kept move up to make room, and each removed item goes
  // back to its index.
  std::size_t from = items_.size(), to = items_.size() + last.removed.size();
  items_.resize(to);
  for (auto removed = last.removed.rbegin(); removed != last.removed.rend(); ++removed) {
    while (to > removed->first + 1 && from > 0) items_[--to] = std::move(items_[--from]);
    items_[--to] = std::move(removed->second);
  }
  ShowAll(last.selected);
  return true;
}

void MainController::TakeRebuild(std::size_t index, const FileOutcome& outcome) {
  if (IsRunning()) return;
  const auto take = [&](std::size_t i) {
    items_[i].outcome = outcome;
    items_[i].notReached = false;
    ShowMark(i);
  };
  if (index < items_.size() && TrimItem(items_[index].path) == outcome.input) {
    take(index);
    return;
  }
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (TrimItem(items_[i].path) == outcome.input) take(i);
}

std::vector<ListMenuEntry> MainController::ListMenu() const {
  return {{ListCommand::KeepOnlyFailed, KeepFailedCaption, CanKeepOnlyFailed()},
          {ListCommand::KeepNotWritten, KeepNotWrittenCaption, CanKeepNotWritten()},
          {ListCommand::Undo, UndoCaption, CanUndo()},
          {ListCommand::DecodeWithReference, DecodeWithReferenceCaption, CanDecodeWithReference()}};
}

void MainController::Run(ListCommand command) {
  switch (command) {
    case ListCommand::KeepOnlyFailed:
      KeepOnlyFailed();
      break;
    case ListCommand::KeepNotWritten:
      KeepNotWritten();
      break;
    case ListCommand::Undo:
      Undo();
      break;
    case ListCommand::DecodeWithReference:
      DecodeWithReference();
      break;
  }
}

ItemMark MainController::Mark(std::size_t index) const {
  if (index >= items_.size()) return ItemMark::None;
  const QueueItem& item = items_[index];
  if (item.outcome) {
    if (item.outcome->result == FileResult::Rebuilt) return ItemMark::Rebuilt;
    return Written(*item.outcome) ? ItemMark::Written : ItemMark::Failed;
  }
  return item.notReached ? ItemMark::NotProcessed : ItemMark::None;
}

const FileOutcome* MainController::Outcome(std::size_t index) const {
  if (index >= items_.size() || !items_[index].outcome) return nullptr;
  return &*items_[index].outcome;
}

std::string MainController::ItemTip(std::size_t index) const {
  if (index >= items_.size()) return {};
  std::string tip = items_[index].path;
  switch (Mark(index)) {
    case ItemMark::Written:
      return tip + "\nWritten.";
    case ItemMark::Rebuilt:
      return tip + "\n" + RebuiltTip(*items_[index].outcome);
    case ItemMark::Failed:
      return tip + "\nNot written: " + Reason(*items_[index].outcome);
    case ItemMark::NotProcessed:
      return tip + "\nNot processed: the run was stopped before it.";
    case ItemMark::None:
      break;
  }
  return tip;
}

std::string MainController::ItemSpoken(std::size_t index) const {
  if (index >= items_.size()) return {};
  const std::string spoken(FileNamePart(TrimItem(items_[index].path)));
  switch (Mark(index)) {
    case ItemMark::Written:
      return spoken + ", written";
    case ItemMark::Rebuilt:
      return spoken + ", rebuilt from a reference";
    case ItemMark::Failed:
      return spoken + ", not written: " + SpokenReason(Reason(*items_[index].outcome));
    case ItemMark::NotProcessed:
      return spoken + ", not processed: the run was stopped before it";
    case ItemMark::None:
      break;
  }
  return spoken;
}

bool MainController::Escape() {
  if (!IsRunning()) return false;
  AskToStop();
  return true;
}

bool MainController::AskToStop() {
  // A second Escape or close while the question shows is the same request.
  if (stopRequested_ || asking_) return stopRequested_;
  asking_ = true;
  bool stop = false;
  {
    const ModalScope modal(*this);
    stop = view_.askQuestion(std::string(StopQuestionText));
  }
  asking_ = false;
  // The run may have ended while the question was open.
  if (stop && IsRunning()) stopRequested_ = true;
  return stopRequested_;
}

void MainController::RequestClose(bool forced) {
  if (!IsRunning()) {
    view_.closeWindow();
    return;
  }
  // Decode closes the window once the run has stopped.
  if (forced || AskToStop()) closeRequested_ = true;
}

void MainController::Decode() {
  // A click during the run's pumps: the run goes on, and the stop hint shows how to end it.
  if (IsRunning()) return;
  stopRequested_ = false;
  ForgetUndo();
  const bool keepRebuilt = runOptions_.reference.empty();
  // The run reads the queue as it stands now: item i is its slot i.
  for (std::size_t i = 0; i < items_.size(); ++i) {
    const ItemMark before = Mark(i);
    if (keepRebuilt && before == ItemMark::Rebuilt) {
      items_[i].slot = i;
      continue;
    }
    items_[i].slot = i;
    items_[i].outcome.reset();
    items_[i].notReached = false;
    if (before != ItemMark::None) view_.setItemMark(i, ItemMark::None);
  }
  running_ = true;
  runStart_ = Clock();
  pumpGap_ = PumpInterval;
  pumpCost_ = {};
  lastPump_.reset();
  if (!items_.empty()) {
    runShown_ = true;
    view_.enableListCommands(false);
    view_.setPanelText(WebPanelIndex, StopHintText);
  }
  // The run works on the list as it stands now, each item trimmed of blanks and controls.
  std::vector<RunItem> queue;
  queue.reserve(items_.size());
  for (const QueueItem& item : items_) {
    // An item the run leaves alone is blank to it, as an empty line is.
    const bool skipped = item.outcome && item.outcome->result == FileResult::Rebuilt;
    queue.push_back(
        {.path = skipped ? std::string() : std::string(TrimItem(item.path)), .base = item.base});
  }
  try {
    RunBatch(queue, *this, runOptions_);
  } catch (const std::exception& error) {
    // An error outside the per-file work ends the run, as the application's error box.
    EndRun();
    view_.showRunFailed();
    if (!closeRequested_) view_.showMessage(error.what(), MessageKind::Error);
  }
  ShowPending();
  running_ = false;
  view_.showRunProgress(0, 0);
  if (closeRequested_) {
    view_.closeWindow();
    return;
  }
  EndRun();
  view_.focusList();
}

void MainController::EndRun() {
  runNote_.clear();
  ShowPending();
  if (runShown_) {
    runShown_ = false;
    view_.setTitle(FormCaption);
    view_.setPanelText(WebPanelIndex, WebLine());
    view_.enableListCommands(true);
  }
  std::vector<QueuedFile> held = std::move(held_);
  held_.clear();
  Append(held);
}

void MainController::DecodeWithReference() {
  if (!CanDecodeWithReference()) return;
  OpenRequest request{.folder = std::string(DirectoryPart(lastReference_)),
                      .filterIndex = 0,
                      .fileName = std::string(FileNamePart(lastReference_)),
                      .paths = {},
                      .multiple = false,
                      .title = ReferenceDialogTitle};
  if (!view_.showOpenDialog(request) || request.paths.empty()) return;
  lastReference_ = request.paths.front();
  // Checked once here, as the console does before its run: a bad reference runs nothing.
  ReferenceRead read = ReadReference(lastReference_);
  if (!read.problem.empty()) {
    view_.showMessage(read.problem, MessageKind::Warning);
    return;
  }
  runOptions_.reference = lastReference_;
  // The run takes the reference as read here, not as the file may be by the time it starts.
  runOptions_.loadedReference = std::move(read.reference);
  Decode();
  runOptions_.reference.clear();
  runOptions_.loadedReference.reset();
}

std::size_t MainController::ItemOfSlot(std::size_t slot) const {
  // Unless the list changed during the run, the item is still at its slot.
  if (slot < items_.size() && items_[slot].slot == slot) return slot;
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i].slot == slot) return i;
  return NoSlot;
}

void MainController::ShowMark(std::size_t index) {
  view_.setItemMark(index, Mark(index));
}

void MainController::MarkNotReached() {
  for (std::size_t i = 0; i < items_.size(); ++i) {
    QueueItem& item = items_[i];
    if (item.slot == NoSlot || item.slot <= currentSlot_ || item.outcome) continue;
    if (TrimItem(item.path).empty()) continue;
    item.notReached = true;
    ShowMark(i);
  }
}

void MainController::SetStatus(const std::string& text) {
  if (running_)
    pending_.status = text;
  else
    view_.setPanelText(StatusPanelIndex, text);
}

void MainController::ShowPending() {
  RunDisplay pending = std::exchange(pending_, {});
  if (pending.counter) view_.setPanelText(CounterPanelIndex, *pending.counter);
  if (pending.selected) view_.selectItem(*pending.selected);
  if (pending.progress) view_.showRunProgress(pending.progress->first, pending.progress->second);
  if (pending.title) view_.setTitle(*pending.title);
  if (pending.status && runNote_.empty()) view_.setPanelText(StatusPanelIndex, *pending.status);
  // The list is read-only during a run, so the items are where they were.
  for (const std::size_t item : pending.marks)
    if (item < items_.size()) ShowMark(item);
}

std::chrono::nanoseconds PumpGap(std::chrono::nanoseconds interval,
                                 std::chrono::nanoseconds pumpCost) {
  if (interval <= std::chrono::nanoseconds::zero()) return interval;
  // Pumps of a quarter of the interval or less are a local display's: they keep to the interval,
  // so that the window answers within a tenth of a second.
  if (pumpCost * 4 <= interval) return interval;
  return std::clamp<std::chrono::nanoseconds>(
      pumpCost * 19, interval,
      std::max<std::chrono::nanoseconds>(interval, std::chrono::seconds(1)));
}

void MainController::pump() {
  const auto start = Clock();
  if (lastPump_ && start - *lastPump_ < pumpGap_) return;
  const auto modalBefore = modalTime_;
  ShowPending();
  view_.pumpEvents();
  lastPump_ = Clock();
  // A box or menu opened inside the pump held it for as long as the user took: no cost of the
  // pump's, or the next pumps would come a second apart for a while.
  const auto cost = std::max<std::chrono::nanoseconds>(
      std::chrono::nanoseconds::zero(), (*lastPump_ - start) - (modalTime_ - modalBefore));
  pumpCost_ = (pumpCost_ * 3 + cost) / 4;
  pumpGap_ = PumpGap(PumpInterval, pumpCost_);
}

void MainController::ModalStarted() {
  if (modalDepth_++ == 0) modalStart_ = Clock();
}

void MainController::ModalEnded() {
  if (modalDepth_ > 0 && --modalDepth_ == 0) modalTime_ += Clock() - modalStart_;
}

void MainController::nothingQueued() {
  // Once the window is closing nobody is left to answer a message box.
  if (closeRequested_) return;
  ShowPending();
  view_.showMessage(std::string(NoFilesText), MessageKind::Plain);
}

void MainController::fileStarting(const FileStart& start) {
  currentSlot_ = start.index;
  pending_.counter = CounterText(start.number, start.total, [this](std::string_view text) {
    return view_.panelFits(CounterPanelIndex, text);
  });
  if (const std::size_t item = ItemOfSlot(start.index); item != NoSlot) pending_.selected = item;
  pending_.progress = {start.number - 1, start.total};
  // The time so far, shared out over the files done, for each file still to come.
  std::optional<std::chrono::seconds> left;
  if (const std::size_t done = start.number - 1; done > 0) {
    const auto elapsed = Clock() - runStart_;
    left = std::chrono::duration_cast<std::chrono::seconds>(
        elapsed * static_cast<double>(start.total - done) / static_cast<double>(done));
  }
  pending_.title = RunTitle(start.number, start.total, left);
  pending_.status = ProgressText(FileNamePart(start.input));
  // Only a run has pumps to wait for.
  if (!running_) ShowPending();
}

void MainController::fileFinished(const FileOutcome& outcome) {
  SetStatus(ResultLine(FileNamePart(outcome.input),
                       ResultText(outcome, std::string(FileNamePart(outcome.output)))));
  const std::size_t item = ItemOfSlot(currentSlot_);
  if (item == NoSlot) return;
  items_[item].outcome = outcome;
  if (running_)
    pending_.marks.push_back(item);
  else
    ShowMark(item);
}

void MainController::runFinished(const RunReport& report) {
  // A window that closes once the file in progress is done has nothing more to show.
  if (report.stopped && closeRequested_) return;
  runNote_.clear();
  SetStatus(std::string(ReadyText));
  if (closeRequested_) return;
  if (report.stopped) MarkNotReached();
  // The box says whether files dropped meanwhile were left out, and they are in the list already.
  const std::size_t held = held_.size();
  EndRun();
  // The list takes the focus before the box, so that the Enter that closes the box starts nothing.
  view_.focusList();
  if (!report.notWritten.empty()) view_.showRunFailed();
  std::string headline = ReportHeadline(report);
  if (held > 0) headline += "\n" + HeldNote(held);
  if (!report.notWritten.empty() || report.outputFolders.size() > 1)
    view_.showReport(headline, ReportDetails(report), report.outputFolders);
  else if (report.everyFileWritten() && held == 0)
    view_.showMessage(headline, MessageKind::Plain);
  else
    view_.showMessage(headline, MessageKind::Warning);
}

std::optional<std::uint64_t> MainController::UsualSize() const {
  std::vector<std::uint64_t> ends;
  for (const QueueItem& item : items_) {
    const auto& outcome = item.outcome;
    if (outcome && outcome->end &&
        (outcome->result == FileResult::Cut || outcome->result == FileResult::Clean))
      ends.push_back(*outcome->end);
  }
  if (ends.empty()) return std::nullopt;
  const auto middle = ends.begin() + static_cast<std::ptrdiff_t>(ends.size() / 2);
  std::nth_element(ends.begin(), middle, ends.end());
  return *middle;
}

}  // namespace norvale
