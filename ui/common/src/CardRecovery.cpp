// The main window's card run: the card and the folder chosen, then the batch layer's RecoverCard
// told as a run is told, each shot joining the list as it is written.
#include <string>
#include <vector>

#include "batch/BatchPaths.h"
#include "batch/BatchTexts.h"
#include "ui/CardRunTexts.h"
#include "ui/FormLayout.h"
#include "ui/MainController.h"

namespace norvale {

void MainController::RecoverFromCard() {
  if (!CanRecoverFromCard()) return;
  CardRunOptions options;
  if (!ChooseCard(options)) return;
  cardRun_ = true;
  cardTally_ = {};
  CardRunSummary summary;
  RunWith(true, [&] { summary = RecoverCard(options, *this); });
  cardRun_ = false;
  // Refused or unreadable, the card run told nothing: the list is as it was.
  if (!summary.failure || closeRequested_) return;
  view_.setPanelText(StatusPanelIndex, std::string(ReadyText));
  view_.showMessage(CardFailureText(*summary.failure), MessageKind::Warning);
}

bool MainController::ChooseCard(CardRunOptions& options) {
  OpenRequest request{.folder = std::string(DirectoryPart(lastCard_)),
                      .filterIndex = 0,
                      .fileName = std::string(FileNamePart(lastCard_)),
                      .paths = {},
                      .multiple = false,
                      .title = CardDialogTitle,
                      .kind = OpenKind::CardImage};
  if (!view_.showOpenDialog(request) || request.paths.empty()) return false;
  lastCard_ = request.paths.front();
  std::string folder = lastCardFolder_;
  if (!view_.showFolderDialog(CardFolderTitle, folder) || folder.empty()) return false;
  lastCardFolder_ = folder;
  options.image = lastCard_;
  options.outputFolder = folder;
  return true;
}

void MainController::scanning(const card::ScanProgress& progress) {
  SetStatus(ScanningText(progress));
  // The taskbar button fills with the scan, before the shots' own count takes over.
  if (progress.total > 0) pending_.progress = {progress.done, progress.total};
}

void MainController::scanned(const CardScanned& scanned) {
  cardTally_.overwritten = scanned.overwritten;
  // The time left is the shots' alone: the scan's time says nothing of theirs.
  Pacer.StartFiles();
  // The list becomes the card's shots, each added as it is written; Undo brings the list back.
  queue_.ClearForShots();
  view_.setItems({});
  view_.setPanelText(CounterPanelIndex, "");
}

void MainController::CardShotFinished(const FileOutcome& outcome) {
  if (ShotCutShort(outcome)) cardTally_.cutShort.push_back(outcome.shotOutput);
  queue_.AppendShot(outcome.shotOutput);
  const std::size_t item = queue_.Count() - 1;
  queue_.SetOutcome(item, outcome);
  // Shown at the next pump, the item first.
  pending_.appended.push_back(outcome.shotOutput);
  pending_.selected = item;
  pending_.marks.push_back(item);
}

}  // namespace norvale
