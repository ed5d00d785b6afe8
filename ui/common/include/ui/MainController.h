#pragma once

// The main window's behaviour, the same for every toolkit: the commands on the queue, the run's
// life cycle (a stop or a close asked for during it, a Decode pressed inside it), the open dialog's
// memory and the drop policy. The queue (QueueModel), the pacing of a run (RunPacer), the items'
// texts (QueueTexts) and how a run's end is told (ReportPolicy) are parts of their own. A window is
// a MainView: it shows what it is told and hands over what the user does.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <functional>
#include <utility>
#include <vector>

#include "batch/CardRun.h"
#include "batch/FolderWalk.h"
#include "batch/RunBatch.h"
#include "ui/CardRunTexts.h"
#include "ui/QueueModel.h"
#include "ui/QueueTexts.h"
#include "ui/ReportPolicy.h"
#include "ui/RunPacer.h"

namespace norvale {

// The files the open dialog offers: CRW files, or the images of a card (and a device typed in).
enum class OpenKind : std::uint8_t { Crw, CardImage };

// What the open dialog is shown with and, once confirmed, what it hands back (UTF-8).
struct OpenRequest {
  std::string folder;              // in: the folder it opens on; empty for the system's choice
  int filterIndex = 0;             // in: the filter shown; out: the filter in use when confirmed
  std::string fileName;            // in: the text of the name box
  std::vector<std::string> paths;  // out: the chosen full paths, in the dialog's order
  bool multiple = true;            // in: several files may be chosen
  std::string title{};             // in: the dialog's title; empty for the system's own
  OpenKind kind = OpenKind::Crw;   // in: the filters shown
};

// What the controller needs from a window. Indices are list positions; every list change the
// controller makes goes through here, so the list always shows the controller's queue.
class MainView {
 public:
  virtual ~MainView() = default;

  // Replaces every item; the new items carry no mark.
  virtual void setItems(const std::vector<std::string>& paths) = 0;
  virtual void appendItems(const std::vector<std::string>& paths) = 0;
  virtual void removeItem(std::size_t index) = 0;
  virtual void setItemMark(std::size_t index, ItemMark mark) = 0;
  // Selects the item and scrolls it into view.
  virtual void selectItem(std::size_t index) = 0;
  // Replaces the text of a status-bar panel.
  virtual void setPanelText(int panel, const std::string& text) = 0;
  // Whether `text` shows whole in the panel; true when the window cannot tell.
  virtual bool panelFits(int panel, std::string_view text) const = 0;
  // A modal box with an OK button, titled with the application title, centred on the screen.
  virtual void showMessage(const std::string& text, MessageKind kind) = 0;
  // The report of a run that did not write every file or wrote into several folders: the headline,
  // one "path: reason" line per file not written, in a form the user can scroll and copy, and
  // every output folder of the run, each of which the user can open.
  virtual void showReport(const std::string& headline, const std::string& details,
                          const std::vector<std::string>& folders) = 0;
  // A question with Yes and No; true for Yes.
  virtual bool askQuestion(const std::string& text) = 0;
  // Moves the focus to the list (off Decode, so that a second Enter starts nothing).
  virtual void focusList() = 0;
  // Takes the window away for good.
  virtual void closeWindow() = 0;
  // Shows the open dialog; true when the user confirmed a selection.
  virtual bool showOpenDialog(OpenRequest& request) = 0;
  // Shows the folder chooser titled `title`, on `folder` (UTF-8; empty for the system's choice);
  // true, with `folder` the chosen one, when the user confirmed.
  virtual bool showFolderDialog(const std::string& title, std::string& folder) = 0;
  // Lets the window repaint and handle the input queued so far.
  virtual void pumpEvents() = 0;
  // Select and Clear: off while a run reads the list.
  virtual void enableListCommands(bool enabled) = 0;
  virtual void setTitle(const std::string& title) = 0;
  // While a drop is walked and listed: the busy cursor, and the status line painted at once, since
  // no input is handled until the files are in.
  virtual void showBusy(bool busy) { (void)busy; }
  // File `done` + 1 of `total` is in progress; (0, 0) once the run is over. For a taskbar button.
  virtual void showRunProgress(std::size_t done, std::size_t total) {
    (void)done;
    (void)total;
  }
  // The run that just ended left files not written, or broke off: for a taskbar button's error
  // state, which the progress's end takes away again.
  virtual void showRunFailed() {}
};

// The commands of the list's context menu.
enum class ListCommand : std::uint8_t {
  KeepOnlyFailed,
  KeepNotWritten,
  Undo,
  DecodeWithReference,
  RecoverFromCard,
};
struct ListMenuEntry {
  ListCommand command;
  const char* caption;
  bool enabled;
};

// The main window's commands and run. The forms' handlers call the commands; the batch run and the
// card run report here, and the controller tells the view what to show.
class MainController : public CardRunSink {
 public:
  explicit MainController(MainView& view) : view_(view) {}
  MainController(const MainController&) = delete;
  MainController& operator=(const MainController&) = delete;

  // The list is read-only during a run: Select, Clear, Delete, the Keep commands and Undo do
  // nothing then, and drops wait for the run's end.

  // Select: the open dialog, on the folder, filter and first name of the last confirmed selection;
  // confirmed, its files replace the list.
  void Select();
  void Clear();
  // Runs the batch over the list; pressed again during the run, it starts nothing. A plain run
  // leaves the items rebuilt from a reference as they are (a plain run would only find them cut
  // short again); a run with a reference rebuilds them anew.
  void Decode();
  // Asks for a reference file (one CRW) and runs the batch with it, as the console's --reference
  // does: files cut short are rebuilt. A reference that is not sound is refused in a message box.
  void DecodeWithReference();
  bool CanDecodeWithReference() const { return !IsRunning(); }
  // Ctrl+R: asks for a card image or a card reader's device, then for the folder the shots go to,
  // and recovers the card's shots as the console's --card does, as a run: the list is replaced by
  // the shots as they are written, each marked as it came back (a shot cut short as not whole),
  // and the report box ends it. A folder on the card itself is refused in a message box.
  void RecoverFromCard();
  bool CanRecoverFromCard() const { return !IsRunning(); }
  // The reference of the run in progress; empty for a plain run.
  const std::string& Reference() const { return runOptions_.reference; }
  // Files and folders dropped onto the list: files are queued as they are, folders as the CRW
  // files found inside them; they add to the list, or during a run join it once the run is over.
  // Folders that gave no CRW file are named in a message box, or on the status line during a run
  // (a box would hold it up). True when anything was queued.
  bool Drop(const std::vector<std::string>& paths);
  // Removes item `index` and selects the one that took its place.
  void Delete(std::size_t index);
  // Replaces the list with the items the last run did not write, keeping their marks and reasons;
  // returns how many are kept.
  std::size_t KeepOnlyFailed();
  // Whether "Keep only failed files" has anything to do now.
  bool CanKeepOnlyFailed() const;
  // Replaces the list with every file not written yet: failed, not reached or never run.
  std::size_t KeepNotWritten();
  bool CanKeepNotWritten() const;
  // A rebuild done from the details window of item `index` came out as `outcome`: the item shows
  // it as it would the outcome of a run (its mark, tooltip and spoken name), as does every other
  // item of that file should the list have changed meanwhile. Nothing during a run, which owns
  // the outcomes.
  void TakeRebuild(std::size_t index, const FileOutcome& outcome);
  // Ctrl+Z: puts the list back as it was before the last Delete or Keep; false when there is none.
  // The last 100 edits can be undone, fewer where the items they removed hold over UndoBudget.
  bool Undo();
  bool CanUndo() const { return !IsRunning() && queue_.CanUndo(); }
  // The context menu's entries, and what choosing one does.
  std::vector<ListMenuEntry> ListMenu() const;
  void Run(ListCommand command);
  // Escape: during a run, asks whether to stop after the file in progress; false when idle.
  bool Escape();
  // The window is asked to close: at once when idle; during a run, once the user agrees to stop,
  // after the file in progress. `forced`: the system will not take no for an answer.
  void RequestClose(bool forced = false);
  // Asks whether to stop after the file in progress; true when the run will stop.
  bool AskToStop();

  // Replaces the list, as a confirmed Select does.
  void SetItems(const std::vector<std::string>& paths);
  // The queue: each item's path as added, and what the last run made of it; its texts.
  std::size_t Count() const { return queue_.Count(); }
  const std::string& Item(std::size_t index) const { return queue_.Item(index); }
  const std::string& Base(std::size_t index) const { return queue_.Base(index); }
  ItemMark Mark(std::size_t index) const { return queue_.Mark(index); }
  const FileOutcome* Outcome(std::size_t index) const { return queue_.Outcome(index); }
  std::optional<std::uint64_t> UsualSize() const { return queue_.UsualSize(); }
  std::string ItemTip(std::size_t index) const { return ItemTipText(queue_, index); }
  std::string ItemSpoken(std::size_t index) const { return ItemSpokenText(queue_, index); }
  // True while a Decode click is being handled.
  bool IsRunning() const { return running_; }
  // When a run pumps, and the time its title's estimate is taken from.
  RunPacer Pacer;

  // A modal loop (a box, a menu, a dialog) runs from ModalStarted to ModalEnded, nested or not:
  // the time the user takes in one opened inside a pump is not counted as the pump's cost. The
  // controller tells its own boxes; a view tells its menus and the dialogs it opens itself.
  void ModalStarted() { Pacer.ModalStarted(); }
  void ModalEnded() { Pacer.ModalEnded(); }
  class ModalScope {
   public:
    explicit ModalScope(MainController& controller) : controller_(controller) {
      controller_.ModalStarted();
    }
    ~ModalScope() { controller_.ModalEnded(); }
    ModalScope(const ModalScope&) = delete;
    ModalScope& operator=(const ModalScope&) = delete;

   private:
    MainController& controller_;
  };

  // RunSink: the run's events, shown at the next pump.
  void nothingQueued() override;
  void fileStarting(const FileStart& start) override;
  void fileFinished(const FileOutcome& outcome) override;
  // Paints what the run has to show and handles the clicks queued so far, a close included;
  // between files as during one, at most once an interval, since every pump paints what changed.
  void pump() override;
  bool stopRequested() const override { return stopRequested_ || closeRequested_; }
  void runFinished(const RunReport& report) override;
  // CardRunSink: the card's scan on the status line; the list replaced once the shots follow.
  void scanning(const card::ScanProgress& progress) override;
  void scanned(const CardScanned& scanned) override;

 private:
  // The life cycle of a run, whatever it runs: `run` called with the window showing a run (when
  // `showRun`), then the window as it is between runs, or closed if asked to meanwhile.
  void RunWith(bool showRun, const std::function<void()>& run);
  // The card and the output folder, as the user chooses them; false when either is cancelled.
  bool ChooseCard(CardRunOptions& options);
  // A card's shot came out as `outcome`: it joins the list with its mark.
  void CardShotFinished(const FileOutcome& outcome);
  void ShowMark(std::size_t index);
  void ShowMarks(const std::vector<std::size_t>& items);
  // A drop while a run reads the list: held for the run's end, and said on the status line.
  bool DropDuringRun(const std::vector<std::string>& paths);
  // Tells the window what the run has to show and has not shown yet.
  void ShowPending();
  // The status line: at once between runs, at the next pump during one.
  void SetStatus(const std::string& text);
  // "783 files queued, 21 other files skipped" on the status line.
  void SayQueued(std::size_t queued, std::size_t skipped);
  // Adds files at the end of the list.
  void Append(const std::vector<QueuedFile>& files);
  // The window shows a run: title, stop hint, list commands off.
  void ShowRun();
  // Puts the window back as it is between runs, and the files dropped meanwhile on the list.
  void EndRun();
  // The run's closing box, once the window shows the list as it is after it.
  void TellRunEnd(const RunEndNotice& notice, const std::vector<std::string>& folders);
  // Shows the queue anew with its marks and selects `selected`.
  void ShowAll(std::size_t selected);

  MainView& view_;
  QueueModel queue_;
  bool running_ = false;
  bool runShown_ = false;         // the window shows a run: title, stop hint, list commands off
  std::vector<QueuedFile> held_;  // dropped during the run
  std::string runNote_;           // what the status line says of them until the run ends
  bool stopRequested_ = false;
  bool closeRequested_ = false;
  bool asking_ = false;  // the stop question is showing
  std::size_t currentSlot_ = 0;
  // What a run has to show, kept for the next pump: every change costs the window a repaint, and
  // the texts of the files that went by between two pumps would never be seen.
  struct RunDisplay {
    std::vector<std::string> appended{};  // a card run's shots, added at the list's end
    std::optional<std::string> counter{};
    std::optional<std::size_t> selected{};
    std::optional<std::pair<std::size_t, std::size_t>> progress{};
    std::optional<std::string> title{};
    std::optional<std::string> status{};
    // Items whose mark changed: drawn together, as every mark costs the list a repaint.
    std::vector<std::size_t> marks{};
  };
  RunDisplay pending_;
  // The open dialog comes back on the folder, filter and first name of the last confirmed
  // selection.
  std::string lastFolder_;
  int lastFilterIndex_ = 0;
  std::string lastFileName_;
  // The options of the run in progress; the reference dialog reopens on the last one chosen.
  RunOptions runOptions_;
  std::string lastReference_;
  // A card run is in progress, and what its shots came to; the dialogs reopen on the last card and
  // folder chosen.
  bool cardRun_ = false;
  CardTally cardTally_;
  std::string lastCard_;
  std::string lastCardFolder_;
};

}  // namespace norvale
