// The details window's picture: the camera's own and the one drawn from the raw data, the choice
// between them, and their decoding for the window's DPI.
#include "ui/win32/DetailsForm.h"

namespace norvale {
namespace {

int Slot(PictureKind kind) {
  return kind == PictureKind::Raw ? 1 : 0;
}

// Centred text: the note under the picture, and the words in its place.
void Centre(wingui::Label& label) {
  SetWindowLongPtrW(label.hwnd, GWL_STYLE,
                    (GetWindowLongPtrW(label.hwnd, GWL_STYLE) & ~SS_TYPEMASK) | SS_CENTER);
}

}  // namespace

void TDetailsForm::ShowPicture(PictureKind kind) {
  const PictureKind other = kind == PictureKind::Raw ? PictureKind::Embedded : PictureKind::Raw;
  if (!pictures_[Slot(kind)] && pictures_[Slot(other)]) kind = other;
  shown_ = kind;
  if (EmbeddedChoice.hwnd) {
    EmbeddedChoice.SetChecked(kind == PictureKind::Embedded);
    RawChoice.SetChecked(kind == PictureKind::Raw);
  }
  const HBITMAP bitmap = pictures_[Slot(kind)].get();
  if (!bitmap) {
    if (!NoPicture.hwnd) {
      NoPicture.Create(hwnd, DetailsNoPictureText);
      Centre(NoPicture);
      NoPicture.SetFont(font_.get());
    }
    return;
  }
  if (NoPicture.hwnd) DestroyWindow(NoPicture.hwnd);
  if (!Picture.hwnd) Picture.Create(hwnd);
  Picture.SetBitmap(CopyBitmap(bitmap));
  const char* note = PictureNoteOf(kind, band_);
  if (!note) {
    if (PictureNote.hwnd) DestroyWindow(PictureNote.hwnd);
  } else if (!PictureNote.hwnd) {
    PictureNote.Create(hwnd, note);
    Centre(PictureNote);
    PictureNote.SetFont(font_.get());
  } else {
    PictureNote.SetText(note);
  }
}

void TDetailsForm::OfferChoice() {
  if (EmbeddedChoice.hwnd || !pictures_[0] || !pictures_[1]) return;
  for (const PictureKind kind : {PictureKind::Embedded, PictureKind::Raw}) {
    wingui::RadioButton& choice = kind == PictureKind::Raw ? RawChoice : EmbeddedChoice;
    choice.Create(hwnd, PictureChoiceCaption(kind), kind == PictureKind::Embedded);
    choice.SetFont(font_.get());
    choice.SetChecked(kind == shown_);
    choice.onClick = [this, kind] {
      ShowPicture(kind);
      Layout(wingui::DpiForWindow(hwnd));
      InvalidateRect(hwnd, nullptr, TRUE);
    };
  }
  // Right after the Close button in the Tab order, ahead of the rows and the rebuild; the control
  // after them ends their group, so that the arrow keys stay within the two.
  constexpr UINT Order = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
  SetWindowPos(EmbeddedChoice.hwnd, CloseButton.hwnd, 0, 0, 0, 0, Order);
  SetWindowPos(RawChoice.hwnd, EmbeddedChoice.hwnd, 0, 0, 0, 0, Order);
  if (HWND next = GetWindow(RawChoice.hwnd, GW_HWNDNEXT))
    SetWindowLongPtrW(next, GWL_STYLE, GetWindowLongPtrW(next, GWL_STYLE) | WS_GROUP);
}

void TDetailsForm::DecodePictures(UINT dpi) {
  const int boxWidth = wingui::Scale(DetailsPictureWidth, dpi);
  const int boxHeight = wingui::Scale(DetailsPictureHeight, dpi);
  pictures_[Slot(PictureKind::Embedded)] = DecodePicture(embeddedJpeg_, boxWidth, boxHeight);
  pictures_[Slot(PictureKind::Raw)] = DecodePicture(rawPixels_, boxWidth, boxHeight);
}

}  // namespace norvale
