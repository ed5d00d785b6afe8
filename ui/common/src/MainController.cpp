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
  queue_.Set(paths);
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
  for (const QueuedFile& file : files) added.push_back(file.path);
  queue_.Append(files);
  view_.appendItems(added);
}

void MainController::Delete(std::size_t index) {
  // The run's queue is fixed anyway; a removed item would only lose its mark.
  if (IsRunning() || !queue_.Remove(index)) return;
  view_.removeItem(index);
  // The next item is selected, so Delete pressed again goes on down the list.
  if (queue_.Count() > 0) view_.selectItem(std::min(index, queue_.Count() - 1));
}

bool MainController::CanKeepOnlyFailed() const {
  return !IsRunning() && queue_.CanKeepOnlyFailed();
}

std::size_t MainController::KeepOnlyFailed() {
  if (!CanKeepOnlyFailed()) return 0;
  const std::size_t kept = queue_.KeepOnlyFailed();
  ShowAll(0);
  return kept;
}

bool MainController::CanKeepNotWritten() const {
  return !IsRunning() && queue_.CanKeepNotWritten();
}

std::size_t MainController::KeepNotWritten() {
  if (!CanKeepNotWritten()) return 0;
  const std::size_t kept = queue_.KeepNotWritten();
  ShowAll(0);
  return kept;
}

void MainController::ShowAll(std::size_t selected) {
  view_.setItems(queue_.Paths());
  for (std::size_t i = 0; i < queue_.Count(); ++i)
    if (queue_.Mark(i) != ItemMark::None) ShowMark(i);
  if (selected < queue_.Count()) view_.selectItem(selected);
}

bool MainController::Undo() {
  if (!CanUndo()) return false;
  ShowAll(queue_.Undo().value_or(0));
  return true;
}

void MainController::TakeRebuild(std::size_t index, const FileOutcome& outcome) {
  if (IsRunning()) return;
  ShowMarks(queue_.TakeOutcome(index, outcome));
}

std::vector<ListMenuEntry> MainController::ListMenu() const {
  return {{ListCommand::KeepOnlyFailed, KeepFailedCaption, CanKeepOnlyFailed()},
          {ListCommand::KeepNotWritten, KeepNotWrittenCaption, CanKeepNotWritten()},
          {ListCommand::Undo, UndoCaption, CanUndo()},
          {ListCommand::DecodeWithReference, DecodeWithReferenceCaption, CanDecodeWithReference()},
          {ListCommand::RecoverFromCard, RecoverFromCardCaption, CanRecoverFromCard()}};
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
    case ListCommand::RecoverFromCard:
      RecoverFromCard();
      break;
  }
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
  // A run forgets what there was to undo: its marks belong to the list as it is.
  queue_.ForgetUndo();
  // A plain run would only find the rebuilt items cut short again.
  for (const std::size_t item : queue_.StartRun(runOptions_.reference.empty()))
    view_.setItemMark(item, ItemMark::None);
  RunWith(queue_.Count() > 0, [this] { RunBatch(queue_.RunQueue(), *this, runOptions_); });
}

void MainController::RunWith(bool showRun, const std::function<void()>& run) {
  stopRequested_ = false;
  running_ = true;
  Pacer.Start();
  if (showRun) ShowRun();
  try {
    run();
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

void MainController::ShowRun() {
  runShown_ = true;
  view_.enableListCommands(false);
  view_.setPanelText(WebPanelIndex, StopHintText);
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

void MainController::ShowMark(std::size_t index) {
  view_.setItemMark(index, queue_.Mark(index));
}

void MainController::ShowMarks(const std::vector<std::size_t>& items) {
  for (const std::size_t item : items) ShowMark(item);
}

void MainController::SetStatus(const std::string& text) {
  if (running_)
    pending_.status = text;
  else
    view_.setPanelText(StatusPanelIndex, text);
}

void MainController::ShowPending() {
  RunDisplay pending = std::exchange(pending_, {});
  // First the items, which the selection and the marks may name.
  if (!pending.appended.empty()) view_.appendItems(pending.appended);
  if (pending.counter) view_.setPanelText(CounterPanelIndex, *pending.counter);
  if (pending.selected) view_.selectItem(*pending.selected);
  if (pending.progress) view_.showRunProgress(pending.progress->first, pending.progress->second);
  if (pending.title) view_.setTitle(*pending.title);
  if (pending.status && runNote_.empty()) view_.setPanelText(StatusPanelIndex, *pending.status);
  // The list is read-only during a run, so the items are where they were.
  for (const std::size_t item : pending.marks)
    if (item < queue_.Count()) ShowMark(item);
}

void MainController::pump() {
  Pacer.Pump([this] {
    ShowPending();
    view_.pumpEvents();
  });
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
  if (const std::size_t item = queue_.ItemOfSlot(start.index); item != QueueModel::NoItem)
    pending_.selected = item;
  pending_.progress = {start.number - 1, start.total};
  pending_.title =
      RunTitle(start.number, start.total, Pacer.TimeLeft(start.number - 1, start.total));
  pending_.status = ProgressText(FileNamePart(start.input));
  // Only a run has pumps to wait for.
  if (!running_) ShowPending();
}

void MainController::fileFinished(const FileOutcome& outcome) {
  SetStatus(ResultLine(FileNamePart(outcome.input),
                       ResultText(outcome, std::string(FileNamePart(outcome.output)))));
  if (cardRun_) {
    CardShotFinished(outcome);
    return;
  }
  const std::size_t item = queue_.ItemOfSlot(currentSlot_);
  if (item == QueueModel::NoItem) return;
  queue_.SetOutcome(item, outcome);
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
  if (report.stopped) ShowMarks(queue_.MarkNotReached(currentSlot_));
  // The box says whether files dropped meanwhile were left out, and they are in the list already.
  const std::size_t held = held_.size();
  EndRun();
  TellRunEnd(cardRun_ ? CardRunEndNoticeOf(report, cardTally_, held) : RunEndNoticeOf(report, held),
             report.outputFolders);
}

void MainController::TellRunEnd(const RunEndNotice& notice,
                                const std::vector<std::string>& folders) {
  // The list takes the focus before the box, so that the Enter that closes the box starts nothing.
  view_.focusList();
  if (notice.failed) view_.showRunFailed();
  if (notice.reportBox)
    view_.showReport(notice.headline, notice.details, folders);
  else
    view_.showMessage(notice.headline, notice.kind);
}

}  // namespace norvale
