#pragma once

// The details window of one queued file on Windows.
#include <windows.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/DetailsText.h"
#include "ui/RebuildText.h"
#include "ui/win32/DecodePicture.h"
#include "ui/win32/OpenDialog.h"
#include "ui/win32/ReportBox.h"
#include "ui/win32/WinGui.h"

namespace norvale {

// What one queued file holds: a sentence on its state, its picture scaled to fit (the camera's
// preview or the one drawn from the raw data, with a choice between them when it holds both),
// camera and date, size, the end the cut would take, the surplus, and the structure check before
// and after that cut. Modeless and owned by the main window, so the batch run goes on around it;
// it reads only the bytes it shows, off the window's thread, and shows "Reading..." until it has
// them.
class TDetailsForm : public wingui::Wnd {
 public:
  // `usualSize`: the size of a whole shot from the same card, when the main window knows one.
  TDetailsForm(HWND owner, const std::string& utf8Path,
               std::optional<std::uint64_t> usualSize = std::nullopt);
  ~TDetailsForm() override;

  // Whether the file's details have arrived; the rows below are null until then.
  bool Loaded() const { return loaded_; }
  wingui::Label Reading;       // "Reading...", until the details arrive
  wingui::Label Summary;       // the state of the file in words; no window when it cannot be read
  wingui::PictureBox Picture;  // no window when the file holds no picture
  wingui::Label NoPicture;     // no window when it does
  // Under a picture drawn from the raw data: what it is, and what its band means; no window
  // otherwise.
  wingui::Label PictureNote;
  // Above the picture, for a file that holds both its camera's preview and raw data to draw: which
  // of the two is shown. No window otherwise.
  wingui::RadioButton EmbeddedChoice;
  wingui::RadioButton RawChoice;
  PictureKind PictureShown() const { return shown_; }
  // The values; null where the row is not shown (all but Before for a file that cannot be read,
  // which shows the error there).
  wingui::Label* Camera = nullptr;
  wingui::Label* Taken = nullptr;
  wingui::Label* Size = nullptr;
  wingui::Label* End = nullptr;
  wingui::Label* Surplus = nullptr;
  wingui::Label* Before = nullptr;
  wingui::Label* After = nullptr;
  wingui::Label* Rows = nullptr;  // how much of the picture came back; null without raw data
  wingui::Button CloseButton;
  // "Rebuild with a reference...", for a file with no tail or an unsound cut; no window otherwise.
  wingui::Button RebuildButton;
  // The rows the last rebuild left, caption and value: what the copy kept and took, or why it was
  // not written.
  std::vector<std::pair<wingui::Label*, wingui::Label*>> Rebuilt;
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

  // The caption of the row that shows `value`.
  std::string LabelOf(const wingui::Label* value) const;
  // Told the outcome of each rebuild that ran (none for a reference refused), on the window's
  // thread: the main window's list shows it.
  std::function<void(const FileOutcome& outcome)> OnRebuilt;

  // Asks for the reference and rebuilds the file into its usual output, off the window's thread:
  // the button is disabled until the rows of the outcome arrive.
  void RebuildClick();
  bool Rebuilding() const { return rebuilding_; }
  // Fonts, picture and layout for `dpi`, the window at the corner of `suggested`: what
  // WM_DPICHANGED asks for.
  void Rescale(UINT dpi, const RECT& suggested);

 protected:
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  struct Delivery;
  void Fill(FileDetails details);
  // The picture of `kind` (the other one when the window holds none of that kind) with its note,
  // or the words that stand for it, in the picture's place.
  void ShowPicture(PictureKind kind);
  // The choice between the two pictures, once the window holds both.
  void OfferChoice();
  // Decodes the pictures again for `dpi`.
  void DecodePictures(UINT dpi);
  void ShowRebuilt();
  void ShowRebuiltRows(const std::vector<DetailsRow>& rows);
  wingui::Label* AddRow(const char* label, const std::string& value);
  // Sizes the window to its rows at `dpi`; centred on the owner unless a corner is `suggested`.
  void Layout(UINT dpi, const RECT* suggested = nullptr);

  std::deque<wingui::Label> captions_;
  std::deque<wingui::Label> values_;
  std::size_t fileRows_ = 0;  // the rows of the file itself; the rebuild's follow
  std::string path_;
  // The camera's picture and the one drawn from the raw data, kept to be decoded again for another
  // DPI; decoded, in that order (the PictureBox shows a copy); the latter's band.
  std::vector<std::uint8_t> embeddedJpeg_;
  RgbPicture rawPixels_;
  wingui::ScopedBitmap pictures_[2];
  bool band_ = false;
  PictureKind shown_ = PictureKind::Embedded;
  HWND owner_ = nullptr;
  wingui::ScopedFont font_;
  HWND lastFocus_ = nullptr;
  bool loaded_ = false;
  bool rebuilding_ = false;
  UINT readDpi_ = 0;  // the DPI the picture is decoded for off the window's thread
  // Shared with the thread that reads the file, which leaves the details there and posts a
  // message; cleared when the window goes.
  std::shared_ptr<Delivery> delivery_;
};

}  // namespace norvale
