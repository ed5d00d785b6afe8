/*
 * Shows one file's details in a modeless dialog: its embedded picture, camera, date, sizes and the
 * state of its structure before and after a cut. The constructor does all the reading first and
 * keeps the results in locals, then builds the controls from them. An exception while reading is
 * caught there, so the window still opens. Closing by button, Escape or window frame ends in
 * FormClose, which destroys the dialog.
 */
#include "ui/DetailsForm.h"

#include <wx/button.h>
#include <wx/image.h>
#include <wx/imagjpeg.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ciff/CiffFile.h"
#include "trim/Utf8Path.h"

namespace norvale {
namespace {

wxString FromUtf8(const std::string& text) {
  return wxString::FromUTF8(text.data(), text.size());
}

// Grouped by threes whatever the locale, as the sizes in the descriptions are.
wxString Bytes(std::uint64_t count) {
  std::string digits = std::to_string(count);
  // Works from the right so that earlier positions stay valid: 1234567 becomes 1234,567 and then
  // 1,234,567. The test is at > 3, so 123 gets no leading comma.
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits + " bytes";
}

wxString Verdict(const ciff::FileCheck& check) {
  return check.tree.sound() ? wxString("sound") : FromUtf8(check.tree.problem);
}

// The picture decoded and scaled down to fit the box; nullopt when there is none or it is broken.
std::optional<wxImage> Decode(const std::vector<std::uint8_t>& jpeg) {
  if (jpeg.empty()) return std::nullopt;
  // wxImage keeps one global handler list and owns what is added to it, so the handler is added
  // only if absent and never deleted here.
  if (wxImage::FindHandler(wxBITMAP_TYPE_JPEG) == nullptr) wxImage::AddHandler(new wxJPEGHandler);
  // The stream reads straight from the vector's memory, so jpeg must outlive it.
  wxMemoryInputStream stream(jpeg.data(), jpeg.size());
  wxLogNull quiet;  // a broken preview is shown as missing, not as an error box
  wxImage image;
  if (!image.LoadFile(stream, wxBITMAP_TYPE_JPEG) || !image.IsOk()) return std::nullopt;
  // The 1.0 keeps small pictures from being enlarged; taking the smallest ratio keeps the
  // proportions and fits both sides.
  const double scale = std::min({1.0, double(DetailsPictureWidth) / image.GetWidth(),
                                 double(DetailsPictureHeight) / image.GetHeight()});
  const int width = std::max(1, static_cast<int>(image.GetWidth() * scale + 0.5));
  // A very flat picture could round to zero: a height of 2 at scale 0.1 gives 0.7, cut to 0, and
  // Rescale needs at least 1.
  const int height = std::max(1, static_cast<int>(image.GetHeight() * scale + 0.5));
  image.Rescale(width, height, wxIMAGE_QUALITY_HIGH);
  return image;
}

}  // namespace

TDetailsForm::TDetailsForm(wxWindow* parent, const std::string& utf8Path)
    : wxDialog(parent, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize,
               wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER) {
  const std::filesystem::path path = PathFromUtf8(utf8Path);
  SetTitle(FromUtf8(Utf8FromPath(path.filename())));
  Bind(wxEVT_CLOSE_WINDOW, &TDetailsForm::FormClose, this);

  std::optional<ciff::Inspection> inspection;
  wxString error;
  std::optional<wxImage> picture;
  try {
    inspection = ciff::InspectFile(path);
    // Facts hold for the state they were read from, so the picture is taken from the cut state
    // when there is one.
    const ciff::FileCheck& shown = inspection->after ? *inspection->after : inspection->before;
    picture = Decode(ciff::ReadPicture(path, shown.facts));
  } catch (const std::exception& e) {
    error = FromUtf8(e.what());
  }

  auto* top = new wxBoxSizer(wxVERTICAL);
  if (picture) {
    Picture = new wxStaticBitmap(this, wxID_ANY, wxBitmap(*picture));
    top->Add(Picture, wxSizerFlags().Center().Border(wxALL, 8));
  } else {
    top->Add(new wxStaticText(this, wxID_ANY, "No embedded picture", wxDefaultPosition,
                              wxSize(DetailsPictureWidth, -1), wxALIGN_CENTER_HORIZONTAL),
             wxSizerFlags().Center().Border(wxALL, 8));
  }

  auto* grid = new wxFlexGridSizer(2, wxSize(12, 4));
  grid->AddGrowableCol(1);
  // Adds a label and its value to the grid and returns the value control, which the form keeps in
  // its fields.
  const auto row = [&](const wxString& label, const wxString& value) {
    grid->Add(new wxStaticText(this, wxID_ANY, label));
    auto* text = new wxStaticText(this, wxID_ANY, value);
    text->Wrap(DetailsPictureWidth);
    grid->Add(text, wxSizerFlags().Expand());
    return text;
  };

  if (inspection) {
    const ciff::Inspection& in = *inspection;
    // The camera and date come from the cut when there is one: that is the copy that is kept.
    const ciff::Facts& facts = in.after ? in.after->facts : in.before.facts;
    const std::string camera = ciff::CameraName(facts);
    Camera = row("Camera:", camera.empty() ? wxString("unknown") : FromUtf8(camera));
    Taken = row("Taken:", facts.timestamp ? FromUtf8(ciff::FormatTimestamp(*facts.timestamp))
                                          : wxString("unknown"));
    Size = row("Size:", Bytes(in.before.size));
    End = row("End found:", in.end ? Bytes(*in.end) : wxString("none: the file would not be cut"));
    // The bytes a cut would remove: a size of 5,000 with an end at 4,900 shows 100 bytes. The
    // search never starts beyond the file size, so the difference can't wrap.
    Surplus = row("Surplus:", in.end ? Bytes(in.before.size - *in.end) : wxString("-"));
    Before = row("Before the cut:", Verdict(in.before));
    After = row("After the cut:", in.after ? Verdict(*in.after) : wxString("-"));
  } else {
    // Reached when InspectFile threw, so there are no results to show; the other value fields
    // aren't assigned here.
    Before = row("Error:", error);
  }
  top->Add(grid, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT, 12));

  auto* close = new wxButton(this, wxID_CLOSE);
  close->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Close(); });
  // Makes Escape act as the Close button, so it takes the same path through Close().
  SetEscapeId(wxID_CLOSE);
  top->Add(close, wxSizerFlags().Right().Border(wxALL, 8));
  SetSizerAndFit(top);
  close->SetFocus();
  CentreOnParent();
}

// Replaces the dialog's default close handling, which would only hide the window and leave it
// allocated until its parent goes.
void TDetailsForm::FormClose(wxCloseEvent&) {
  // Modeless: closing ends it.
  Destroy();
}

}  // namespace norvale
