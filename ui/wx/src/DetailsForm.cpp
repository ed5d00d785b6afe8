/*
 * Shows a modeless dialog with one file's details: its picture, a summary and labelled rows, plus
 * a button that rebuilds the file with the help of a second one the user picks. Reading and
 * rebuilding run on background threads, which get copies of what they need and hand a filled
 * result back through CallAfter to the window's thread, where Fill or ShowRebuilt turns it into
 * controls. The shared Delivery object is the only link from that work to the dialog, and the
 * destructor cuts it, so a late result is dropped. Fill has to run before the picture or rebuild
 * methods, because it creates the sizers they use.
 */
#include "ui/wx/DetailsForm.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/image.h>
#include <wx/imagjpeg.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/radiobut.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "batch/BatchPaths.h"
#include "io/Utf8Path.h"
#include "ui/BackgroundWork.h"
#include "ui/DetailsText.h"
#include "ui/RebuildText.h"

namespace norvale {
namespace {

wxString FromUtf8(const std::string& text) {
  return wxString::FromUTF8(text.data(), text.size());
}

// `image` scaled down to fit the box.
wxImage Fit(wxImage image) {
  const PictureSize fit = FitPicture(image.GetWidth(), image.GetHeight());
  image.Rescale(fit.width, fit.height, wxIMAGE_QUALITY_HIGH);
  return image;
}

// The embedded JPEG decoded and scaled down to fit the box; nullopt when there is none or it is
// broken. Runs on the reading thread: the handler is added on the window's thread beforehand.
std::optional<wxImage> Decode(const std::vector<std::uint8_t>& jpeg) {
  if (jpeg.empty()) return std::nullopt;
  wxMemoryInputStream stream(jpeg.data(), jpeg.size());
  wxLogNull quiet;  // a broken preview is shown as missing, not as an error box
  wxImage image;
  if (!image.LoadFile(stream, wxBITMAP_TYPE_JPEG) || !image.IsOk()) return std::nullopt;
  return Fit(std::move(image));
}

// The picture drawn from the raw data, scaled down to fit the box; nullopt when there is none.
std::optional<wxImage> Decode(const RgbPicture& picture) {
  // Three bytes per pixel: a 4 x 2 picture must bring exactly 24. The match matters because the
  // copy below writes rgb.size() bytes into a buffer allocated from width and height alone.
  // Starting the product with a size_t keeps it from being computed in int.
  if (picture.empty() || picture.rgb.size() != std::size_t{3} * picture.width * picture.height)
    return std::nullopt;
  // `false` skips zeroing the pixels, as the copy overwrites every one of them.
  wxImage image(picture.width, picture.height, false);
  std::copy(picture.rgb.begin(), picture.rgb.end(), image.GetData());
  return Fit(std::move(image));
}

// Index into the two-element picture arrays: 1 for Raw, 0 otherwise. Fill and OfferChoice use the
// literal indexes 0 and 1, so they depend on this mapping too.
int Slot(PictureKind kind) {
  return kind == PictureKind::Raw ? 1 : 0;
}

}  // namespace

// What the reading thread hands over; the window's thread alone touches the images.
struct TDetailsForm::Read {
  FileDetails details;
  std::optional<wxImage> pictures[2];  // the camera's, the one drawn from the raw data
};

// What the rebuilding thread hands over: the outcome's rows, and the copy's picture drawn from its
// raw data.
struct TDetailsForm::RebuildDone {
  RebuildAttempt attempt;
  std::optional<wxImage> picture;
  // Goes with `picture`: ShowRebuilt takes it over only when there is a picture.
  bool band = false;
};

// Touched on the window's thread only; the reading thread just holds on to it.
struct TDetailsForm::Delivery {
  // Null once the dialog is destroyed. Background work shares ownership of this object, so the
  // pointer can still be checked after the dialog is gone.
  TDetailsForm* form = nullptr;
};

// Replaceable; the constructor copies it into its background work, so a new value affects only
// dialogs opened afterwards.
TDetailsForm::DetailsReader TDetailsForm::Reader = [](const std::string& utf8Path,
                                                      std::optional<std::uint64_t> usualSize) {
  return ReadFileDetails(PathFromUtf8(utf8Path), usualSize);
};

// Copied at each rebuild, so a replacement takes effect from the next click, even in a dialog that
// is already open.
TDetailsForm::FileRebuilder TDetailsForm::Rebuilder = RebuildWithReference;

// Lays out the dialog with a placeholder text and the Close button, then starts the reading. The
// dialog can therefore be shown and closed before any details have arrived.
TDetailsForm::TDetailsForm(wxWindow* parent, const std::string& utf8Path,
                           std::optional<std::uint64_t> usualSize)
    : wxDialog(parent, wxID_ANY, FromUtf8(Utf8FromPath(PathFromUtf8(utf8Path).filename())),
               wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      path_(utf8Path),
      delivery_(std::make_shared<Delivery>(Delivery{this})) {
  Bind(wxEVT_CLOSE_WINDOW, &TDetailsForm::FormClose, this);
  // The handler list is global to wxImage, which also takes ownership of the handler; the lookup
  // keeps a second dialog from adding another one.
  if (wxImage::FindHandler(wxBITMAP_TYPE_JPEG) == nullptr) wxImage::AddHandler(new wxJPEGHandler);

  auto* top = new wxBoxSizer(wxVERTICAL);
  content_ = new wxBoxSizer(wxVERTICAL);
  Reading = new wxStaticText(this, wxID_ANY, FromUtf8(DetailsReadingText), wxDefaultPosition,
                             wxSize(DetailsPictureWidth, -1), wxALIGN_CENTER_HORIZONTAL);
  content_->Add(Reading, wxSizerFlags().Center().Border(wxALL, 8));
  top->Add(content_, wxSizerFlags(1).Expand());

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  buttons->AddStretchSpacer();
  auto* close = new wxButton(this, wxID_CLOSE);
  // Close() raises wxEVT_CLOSE_WINDOW, so the button ends in FormClose just as the title bar does;
  // the escape id set below sends the Escape key the same way.
  close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });
  SetEscapeId(wxID_CLOSE);
  buttons->Add(close);
  top->Add(buttons, wxSizerFlags().Expand().Border(wxALL, 8));
  SetSizerAndFit(top);
  close->SetFocus();
  CentreOnParent();

  // Captures copies and never `this`, since the dialog may be destroyed while the reader is still
  // running.
  StartBackgroundWork([delivery = delivery_, path = path_, usualSize, reader = Reader] {
    auto read = std::make_shared<Read>();
    read->details = reader(path, usualSize);
    read->pictures[Slot(PictureKind::Embedded)] = Decode(read->details.picture);
    read->pictures[Slot(PictureKind::Raw)] = Decode(read->details.rawPicture);
    // Only the scaled images are needed from here on, so the source bytes are released before the
    // result waits in the event queue.
    read->details.picture.clear();
    read->details.rawPicture = {};
    // The check and the call run in one event on the window's thread, the thread that also
    // destroys the dialog, so `form` cannot become null between them.
    wxTheApp->CallAfter([delivery, read] {
      if (delivery->form) delivery->form->Fill(*read);
    });
  });
}

TDetailsForm::~TDetailsForm() {
  delivery_->form = nullptr;
}

// Replaces the placeholder with the real content. The order counts: the choice and picture boxes
// must exist, and pictures_ and band_ be set, before OfferChoice and ShowPicture use them.
void TDetailsForm::Fill(const Read& read) {
  const FileDetails& details = read.details;
  // `true` destroys the child windows as well as removing them, which is why the pointer to the
  // placeholder is reset next.
  content_->Clear(true);
  Reading = nullptr;
  choiceBox_ = new wxBoxSizer(wxHORIZONTAL);
  content_->Add(choiceBox_, wxSizerFlags().Center());
  pictureBox_ = new wxBoxSizer(wxVERTICAL);
  content_->Add(pictureBox_, wxSizerFlags().Expand());
  pictures_[0] = read.pictures[0];
  pictures_[1] = read.pictures[1];
  band_ = details.bandShown;
  // Comes before ShowPicture, which marks the matching radio button only if the buttons already
  // exist.
  OfferChoice();
  ShowPicture(details.shown);
  // The state in words first; the structure's own terms follow in the rows.
  if (!details.summary.empty()) {
    Summary = new wxStaticText(this, wxID_ANY, FromUtf8(details.summary));
    Summary->Wrap(DetailsPictureWidth + 100);
    content_->Add(Summary, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxBOTTOM, 12));
  }

  auto* grid = new wxFlexGridSizer(2, wxSize(12, 4));
  grid->AddGrowableCol(1);
  // Adds one label and value pair to the grid and returns the value's control, which the members
  // below keep.
  const auto row = [&](const wxString& label, const wxString& value) {
    grid->Add(new wxStaticText(this, wxID_ANY, label));
    auto* text = new wxStaticText(this, wxID_ANY, value);
    text->Wrap(DetailsPictureWidth);
    grid->Add(text, wxSizerFlags().Expand());
    return text;
  };
  if (const auto& v = details.values) {
    Camera = row(DetailsCameraLabel, FromUtf8(v->camera));
    Taken = row(DetailsTakenLabel, FromUtf8(v->taken));
    Size = row(DetailsSizeLabel, FromUtf8(v->size));
    End = row(DetailsEndLabel, FromUtf8(v->end));
    Surplus = row(DetailsSurplusLabel, FromUtf8(v->surplus));
    Before = row(DetailsBeforeLabel, FromUtf8(v->before));
    After = row(DetailsAfterLabel, FromUtf8(v->after));
    if (!v->rows.empty()) Rows = row(DetailsRowsLabel, FromUtf8(v->rows));
  } else {
    // Without values the grid holds a single row with the error, and its control is kept in
    // Before.
    Before = row(DetailsErrorLabel, FromUtf8(details.error));
  }
  content_->Add(grid, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 12));
  // Added empty, to reserve the place above the button where ShowRebuiltRows later puts its rows.
  rebuiltGrid_ = new wxFlexGridSizer(2, wxSize(12, 4));
  rebuiltGrid_->AddGrowableCol(1);
  content_->Add(rebuiltGrid_, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxTOP, 12));
  if (details.offersRebuild) {
    RebuildButton = new wxButton(this, wxID_ANY, FromUtf8(RebuildCaption));
    RebuildButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { RebuildClick(); });
    content_->Add(RebuildButton, wxSizerFlags().Left().Border(wxLEFT | wxRIGHT | wxTOP, 12));
  }
  loaded_ = true;
  GetSizer()->SetSizeHints(this);
  Layout();
  CentreOnParent();
}

// Shows the wanted picture, or the other one if only that exists: asked for Raw with just slot 0
// filled, it shows Embedded. With neither, the text for a missing picture appears instead.
void TDetailsForm::ShowPicture(PictureKind kind) {
  const PictureKind other = kind == PictureKind::Raw ? PictureKind::Embedded : PictureKind::Raw;
  if (!pictures_[Slot(kind)] && pictures_[Slot(other)]) kind = other;
  shown_ = kind;
  if (EmbeddedChoice) {
    // SetValue sends no wxEVT_RADIOBUTTON, so this does not call back into ShowPicture.
    EmbeddedChoice->SetValue(kind == PictureKind::Embedded);
    RawChoice->SetValue(kind == PictureKind::Raw);
  }
  // Destroys the previous bitmap and note, so both pointers are reset before new controls may be
  // made.
  pictureBox_->Clear(true);
  Picture = nullptr;
  PictureNote = nullptr;
  if (const auto& picture = pictures_[Slot(kind)]) {
    Picture = new wxStaticBitmap(this, wxID_ANY, wxBitmap(*picture));
    pictureBox_->Add(Picture, wxSizerFlags().Center().Border(wxALL, 8));
    if (const char* note = PictureNoteOf(kind, band_)) {
      PictureNote = new wxStaticText(this, wxID_ANY, FromUtf8(note));
      PictureNote->Wrap(DetailsPictureWidth + 100);
      pictureBox_->Add(PictureNote, wxSizerFlags().Center().Border(wxLEFT | wxRIGHT | wxBOTTOM, 8));
    }
  } else {
    pictureBox_->Add(new wxStaticText(this, wxID_ANY, DetailsNoPictureText, wxDefaultPosition,
                                      wxSize(DetailsPictureWidth, -1), wxALIGN_CENTER_HORIZONTAL),
                     wxSizerFlags().Center().Border(wxALL, 8));
  }
}

// Adds the two radio buttons once, and only when both pictures exist. ShowRebuilt calls it again
// because a rebuild can supply the raw picture that was missing when Fill ran.
void TDetailsForm::OfferChoice() {
  if (EmbeddedChoice || !pictures_[0] || !pictures_[1]) return;
  const auto choice = [this](PictureKind kind, long style) {
    auto* button = new wxRadioButton(this, wxID_ANY, FromUtf8(PictureChoiceCaption(kind)),
                                     wxDefaultPosition, wxDefaultSize, style);
    button->Bind(wxEVT_RADIOBUTTON, [this, kind](wxCommandEvent&) {
      ShowPicture(kind);
      GetSizer()->SetSizeHints(this);
      Layout();
    });
    choiceBox_->Add(button, wxSizerFlags().Border(wxLEFT | wxRIGHT | wxTOP, 8));
    return button;
  };
  // wxRB_GROUP starts a new group, and the next button, created without it, joins that group; this
  // makes the two exclude each other.
  EmbeddedChoice = choice(PictureKind::Embedded, wxRB_GROUP);
  RawChoice = choice(PictureKind::Raw, 0);
  // Next to the Close button in the Tab order, ahead of the rows and the rebuild.
  if (wxWindow* close = FindWindow(wxID_CLOSE)) {
    EmbeddedChoice->MoveAfterInTabOrder(close);
    RawChoice->MoveAfterInTabOrder(EmbeddedChoice);
  }
}

void TDetailsForm::RebuildClick() {
  if (rebuilding_) return;
  OpenDialogState state;
  state.filter = DialogCrwFilter;
  state.folder = FromUtf8(std::string(DirectoryPart(path_)));
  state.multiple = false;
  state.title = FromUtf8(ReferenceDialogTitle);
  // Cancelling returns before anything has changed, so earlier rebuild rows and the button stay as
  // they were.
  if (!DOpen(this, state) || state.paths.empty()) return;
  rebuilding_ = true;
  // The button exists only if the details offered a rebuild.
  if (RebuildButton) RebuildButton->Disable();
  ShowRebuiltRows({{DetailsRebuildingLabel, DetailsRebuildingText}});
  StartBackgroundWork([delivery = delivery_, path = path_, rebuilder = Rebuilder,
                       reference = state.paths[0].utf8_string()] {
    auto rebuilt = std::make_shared<RebuildDone>();
    rebuilt->attempt = rebuilder(path, reference);
    // The copy's picture, drawn from what its raw data kept, takes the place of the file's.
    if (const auto& outcome = rebuilt->attempt.outcome;
        outcome && outcome->result == FileResult::Rebuilt) {
      const FileDetails copy = ReadFileDetails(PathFromUtf8(outcome->output));
      rebuilt->picture = Decode(copy.rawPicture);
      rebuilt->band = copy.bandShown;
    }
    wxTheApp->CallAfter([delivery, rebuilt] {
      if (delivery->form) delivery->form->ShowRebuilt(*rebuilt);
    });
  });
}

// Ends the rebuild on the window's thread. A refusal removes the progress row, shows its message
// and leaves the picture alone, without calling OnRebuilt; otherwise the picture, if one was
// drawn, and the rows are updated first and OnRebuilt is told last.
void TDetailsForm::ShowRebuilt(const RebuildDone& rebuilt) {
  rebuilding_ = false;
  if (RebuildButton) RebuildButton->Enable();
  const RebuildAttempt& attempt = rebuilt.attempt;
  if (!attempt.refusal.empty()) {
    ShowRebuiltRows({});
    MessageBox(FromUtf8(attempt.refusal), wxTheApp->GetAppDisplayName(), wxICON_WARNING);
    return;
  }
  if (rebuilt.picture) {
    // Overwrites the raw slot, so choosing Raw later shows the copy's picture too; band_ changes
    // with it because the note under the picture depends on it.
    pictures_[Slot(PictureKind::Raw)] = rebuilt.picture;
    band_ = rebuilt.band;
    OfferChoice();
    ShowPicture(PictureKind::Raw);
  }
  ShowRebuiltRows(attempt.rows);
  if (attempt.outcome && OnRebuilt) OnRebuilt(*attempt.outcome);
}

void TDetailsForm::ShowRebuiltRows(const std::vector<DetailsRow>& rows) {
  // A second rebuild, from another reference, replaces what the first one told.
  rebuiltGrid_->Clear(true);
  // These pairs point at controls the line above has just destroyed.
  Rebuilt.clear();
  for (const DetailsRow& row : rows) {
    auto* label = new wxStaticText(this, wxID_ANY, FromUtf8(row.label));
    auto* value = new wxStaticText(this, wxID_ANY, FromUtf8(row.value));
    value->Wrap(DetailsPictureWidth);
    rebuiltGrid_->Add(label);
    rebuiltGrid_->Add(value, wxSizerFlags().Expand());
    Rebuilt.emplace_back(label, value);
  }
  // Refits the window and its minimum size to the new number of rows; this also runs for an empty
  // list, which just leaves the grid empty.
  GetSizer()->SetSizeHints(this);
  Layout();
}

// Destroy() lets wxWidgets delete the dialog once pending events are handled; the destructor then
// detaches any work still running.
void TDetailsForm::FormClose(wxCloseEvent&) {
  // Modeless: closing ends it.
  Destroy();
}

}  // namespace norvale
