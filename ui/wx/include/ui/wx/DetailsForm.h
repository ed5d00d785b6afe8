#pragma once

#include <wx/dialog.h>
#include <wx/image.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/DetailsText.h"
#include "ui/RebuildText.h"
#include "ui/wx/Dialogs.h"

class wxButton;
class wxFlexGridSizer;
class wxRadioButton;
class wxSizer;
class wxStaticBitmap;
class wxStaticText;

namespace norvale {

// What one queued file holds: a sentence on its state, its picture scaled to fit (the camera's
// preview or the one drawn from the raw data, with a choice between them when it holds both),
// camera and date, size, the end the cut would take, the surplus, and the structure check before
// and after that cut. Modeless, so the batch run goes on around it; it reads only the bytes it
// shows, off the window's thread, and shows "Reading..." until it has them.
class TDetailsForm : public wxDialog {
 public:
  // `usualSize`: the size of a whole shot from the same card, when the main window knows one.
  TDetailsForm(wxWindow* parent, const std::string& utf8Path,
               std::optional<std::uint64_t> usualSize = std::nullopt);
  ~TDetailsForm() override;

  // Whether the file's details have arrived; the fields below are null until then.
  bool Loaded() const { return loaded_; }
  wxStaticText* Reading = nullptr;    // "Reading...", until the details arrive
  wxStaticText* Summary = nullptr;    // the state of the file in words; null when it cannot be read
  wxStaticBitmap* Picture = nullptr;  // null when the file holds no picture
  // Under a picture drawn from the raw data: what it is, and what its band means; null otherwise.
  wxStaticText* PictureNote = nullptr;
  // Above the picture, for a file that holds both its camera's preview and raw data to draw: which
  // of the two is shown. Null otherwise.
  wxRadioButton* EmbeddedChoice = nullptr;
  wxRadioButton* RawChoice = nullptr;
  PictureKind PictureShown() const { return shown_; }
  wxStaticText* Camera = nullptr;
  wxStaticText* Taken = nullptr;
  wxStaticText* Size = nullptr;
  wxStaticText* End = nullptr;
  wxStaticText* Surplus = nullptr;
  wxStaticText* Before = nullptr;
  wxStaticText* After = nullptr;
  wxStaticText* Rows = nullptr;  // how much of the picture came back; null without raw data
  // "Rebuild with a reference...", for a file with no tail or an unsound cut; null otherwise.
  wxButton* RebuildButton = nullptr;
  // The rows the last rebuild left: what the copy kept and took, or why it was not written.
  std::vector<std::pair<wxStaticText*, wxStaticText*>> Rebuilt;
  // Replaceable so that tests answer the dialog and the box without a modal loop.
  OpenDialogFunction DOpen = ShowOpenDialog;
  MessageBoxFunction MessageBox = ShowMessageBox;
  // How the details are read, on a thread of their own; replaceable so that tests can hold it up.
  using DetailsReader =
      std::function<FileDetails(const std::string& utf8Path, std::optional<std::uint64_t>)>;
  static DetailsReader Reader;
  // How a file is rebuilt, on a thread of its own; replaceable so that tests can hold it up.
  using FileRebuilder =
      std::function<RebuildAttempt(const std::string& utf8Path, const std::string& utf8Reference)>;
  static FileRebuilder Rebuilder;

  // Told the outcome of each rebuild that ran (none for a reference refused), on the window's
  // thread: the main window's list shows it.
  std::function<void(const FileOutcome& outcome)> OnRebuilt;

  // Asks for the reference and rebuilds the file into its usual output, off the window's thread:
  // the button is disabled until the rows of the outcome arrive.
  void RebuildClick();
  bool Rebuilding() const { return rebuilding_; }

 private:
  struct Delivery;
  struct RebuildDone;
  struct Read;
  void Fill(const Read& read);
  // The picture of `kind` (the other one when the file holds none of that kind), or the words
  // that stand for it, in the picture's place.
  void ShowPicture(PictureKind kind);
  // The choice between the two pictures, once the window holds both.
  void OfferChoice();
  void ShowRebuilt(const RebuildDone& rebuilt);
  void ShowRebuiltRows(const std::vector<DetailsRow>& rows);
  void FormClose(wxCloseEvent& event);

  std::string path_;
  bool loaded_ = false;
  bool rebuilding_ = false;
  wxSizer* content_ = nullptr;
  wxSizer* choiceBox_ = nullptr;
  wxSizer* pictureBox_ = nullptr;
  // The camera's picture and the one drawn from the raw data, scaled to fit; the latter's band.
  std::optional<wxImage> pictures_[2];
  bool band_ = false;
  PictureKind shown_ = PictureKind::Embedded;
  wxFlexGridSizer* rebuiltGrid_ = nullptr;
  // Shared with the thread that reads the file; cleared when the window goes, so that details
  // arriving later find no window to fill.
  std::shared_ptr<Delivery> delivery_;
};

}  // namespace norvale
