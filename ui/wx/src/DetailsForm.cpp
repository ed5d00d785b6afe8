#include "ui/wx/DetailsForm.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/image.h>
#include <wx/imagjpeg.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <optional>
#include <string>
#include <vector>

#include "batch/BatchPaths.h"
#include "io/Utf8Path.h"
#include "ui/DetailsText.h"
#include "ui/RebuildText.h"

namespace norvale {
namespace {

wxString FromUtf8(const std::string& text) {
  return wxString::FromUTF8(text.data(), text.size());
}

// The picture decoded and scaled down to fit the box; nullopt when there is none or it is broken.
std::optional<wxImage> Decode(const std::vector<std::uint8_t>& jpeg) {
  if (jpeg.empty()) return std::nullopt;
  if (wxImage::FindHandler(wxBITMAP_TYPE_JPEG) == nullptr) wxImage::AddHandler(new wxJPEGHandler);
  wxMemoryInputStream stream(jpeg.data(), jpeg.size());
  wxLogNull quiet;  // a broken preview is shown as missing, not as an error box
  wxImage image;
  if (!image.LoadFile(stream, wxBITMAP_TYPE_JPEG) || !image.IsOk()) return std::nullopt;
  const PictureSize fit = FitPicture(image.GetWidth(), image.GetHeight());
  image.Rescale(fit.width, fit.height, wxIMAGE_QUALITY_HIGH);
  return image;
}

}  // namespace

TDetailsForm::TDetailsForm(wxWindow* parent, const std::string& utf8Path)
    : wxDialog(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER),
      path_(utf8Path) {
  const FileDetails details = ReadFileDetails(PathFromUtf8(utf8Path));
  SetTitle(FromUtf8(details.title));
  Bind(wxEVT_CLOSE_WINDOW, &TDetailsForm::FormClose, this);
  const std::optional<wxImage> picture = Decode(details.picture);

  auto* top = new wxBoxSizer(wxVERTICAL);
  if (picture) {
    Picture = new wxStaticBitmap(this, wxID_ANY, wxBitmap(*picture));
    top->Add(Picture, wxSizerFlags().Center().Border(wxALL, 8));
  } else {
    top->Add(new wxStaticText(this, wxID_ANY, DetailsNoPictureText, wxDefaultPosition,
                              wxSize(DetailsPictureWidth, -1), wxALIGN_CENTER_HORIZONTAL),
             wxSizerFlags().Center().Border(wxALL, 8));
  }

  auto* grid = new wxFlexGridSizer(2, wxSize(12, 4));
  grid->AddGrowableCol(1);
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
  } else {
    Before = row(DetailsErrorLabel, FromUtf8(details.error));
  }
  top->Add(grid, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 12));
  rebuiltGrid_ = new wxFlexGridSizer(2, wxSize(12, 4));
  rebuiltGrid_->AddGrowableCol(1);
  top->Add(rebuiltGrid_, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT | wxTOP, 12));

  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  if (details.offersRebuild) {
    RebuildButton = new wxButton(this, wxID_ANY, FromUtf8(RebuildCaption));
    RebuildButton->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { RebuildClick(); });
    buttons->Add(RebuildButton, wxSizerFlags().Border(wxRIGHT, 8));
  }
  buttons->AddStretchSpacer();
  auto* close = new wxButton(this, wxID_CLOSE);
  close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });
  SetEscapeId(wxID_CLOSE);
  buttons->Add(close);
  top->Add(buttons, wxSizerFlags().Expand().Border(wxALL, 8));
  SetSizerAndFit(top);
  close->SetFocus();
  CentreOnParent();
}

void TDetailsForm::RebuildClick() {
  OpenDialogState state;
  state.filter = DialogCrwFilter;
  state.folder = FromUtf8(std::string(DirectoryPart(path_)));
  state.multiple = false;
  if (!DOpen(this, state) || state.paths.empty()) return;
  const RebuildAttempt attempt = RebuildWithReference(path_, state.paths[0].utf8_string());
  if (!attempt.refusal.empty()) {
    MessageBox(FromUtf8(attempt.refusal), wxTheApp->GetAppDisplayName(), wxICON_WARNING);
    return;
  }
  // A second rebuild, from another reference, replaces what the first one told.
  rebuiltGrid_->Clear(true);
  Rebuilt.clear();
  for (const DetailsRow& row : attempt.rows) {
    auto* label = new wxStaticText(this, wxID_ANY, FromUtf8(row.label));
    auto* value = new wxStaticText(this, wxID_ANY, FromUtf8(row.value));
    value->Wrap(DetailsPictureWidth);
    rebuiltGrid_->Add(label);
    rebuiltGrid_->Add(value, wxSizerFlags().Expand());
    Rebuilt.emplace_back(label, value);
  }
  GetSizer()->SetSizeHints(this);
  Layout();
}

void TDetailsForm::FormClose(wxCloseEvent&) {
  // Modeless: closing ends it.
  Destroy();
}

}  // namespace norvale
