/*
 * Shows one file's details in a modeless window, with the slow work done on background threads:
 * one reads the file and decodes its pictures, another rebuilds it from a reference the user
 * picks. Neither thread touches the controls. Each stores its result in the shared Delivery under
 * its lock and posts a message, and WndProc then takes the result over on the window's own thread,
 * through Fill or ShowRebuilt. Both finish in Layout, which measures the controls present at that
 * moment and sizes the window around them, so controls must be created, filled or removed before
 * it runs.
 */
#include "ui/win32/DetailsForm.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include "NorvaleResources.h"
#include "batch/BatchPaths.h"
#include "io/Utf8Path.h"
#include "ui/BackgroundWork.h"
#include "ui/FormLayout.h"
#include "ui/RebuildText.h"

namespace norvale {
namespace {

constexpr DWORD FormStyle = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
constexpr DWORD FormExStyle = WS_EX_CONTROLPARENT;
constexpr wchar_t FormClass[] = L"TDetailsForm";
// Spacing at 96 dpi: around the picture, beside the rows, between rows and between the columns.
constexpr int PictureMargin = 8;
constexpr int SideMargin = 12;
constexpr int RowGap = 4;
constexpr int ColumnGap = 12;
constexpr int ButtonWidth = 75;
constexpr int ButtonHeight = 25;
constexpr int RebuildButtonWidth = 150;
// A radio button's circle and the space before its caption.
constexpr int RadioBoxWidth = 20;
// Posted by the reading thread once the details wait in the delivery.
constexpr UINT DetailsReadMessage = WM_APP + 1;
// Posted by the rebuilding thread once the outcome waits in the delivery.
constexpr UINT RebuiltMessage = WM_APP + 2;

// Height of `text` in `control`'s font, broken into lines of `width` pixels as the control does.
int TextHeight(HWND control, const std::string& text, int width) {
  // An empty text is measured as one space, so that its row still gets the height of a line.
  const std::wstring wide = wingui::Widen(text.empty() ? std::string(" ") : text);
  RECT rect{0, 0, width, 0};
  const wingui::ScopedGetDC dc(control);
  // A fresh device context has the system font, which would give the wrong height. Declared after
  // `dc`, the selection is undone before the context is released.
  const wingui::ScopedSelectObject font(
      dc, reinterpret_cast<HGDIOBJ>(SendMessageW(control, WM_GETFONT, 0, 0)));
  // DT_CALCRECT draws nothing and only extends `rect` downwards. DT_EDITCONTROL matches the
  // SS_EDITCONTROL style set on the summary and the values, which breaks overlong words.
  DrawTextW(dc, wide.c_str(), static_cast<int>(wide.size()), &rect,
            DT_CALCRECT | DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
  return rect.bottom - rect.top;
}

}  // namespace

// Held through a shared_ptr by the form and by each running thread, so a thread that outlives the
// form still has a place to put its result.
struct TDetailsForm::Delivery {
  std::mutex lock;
  HWND window = nullptr;  // none once the window is gone
  std::optional<FileDetails> details;
  wingui::ScopedBitmap pictures[2];  // here until the window takes them
  // A rebuild's outcome, and the copy's picture drawn from its raw data.
  std::optional<RebuildAttempt> rebuilt;
  // Filled only when the attempt ended as Rebuilt; otherwise it arrives empty beside `rebuilt`.
  FileDetails copy;
  wingui::ScopedBitmap copyPicture;
};

// The constructor copies this into its thread, so replacing it affects only the windows opened
// afterwards.
TDetailsForm::DetailsReader TDetailsForm::Reader = [](const std::string& utf8Path,
                                                      std::optional<std::uint64_t> usualSize) {
  return ReadFileDetails(PathFromUtf8(utf8Path), usualSize);
};

TDetailsForm::FileRebuilder TDetailsForm::Rebuilder = RebuildWithReference;

TDetailsForm::TDetailsForm(HWND owner, const std::string& utf8Path,
                           std::optional<std::uint64_t> usualSize)
    : path_(utf8Path), owner_(owner), delivery_(std::make_shared<Delivery>()) {
  const UINT dpi = wingui::DpiForWindow(owner);
  HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDI_NORVALE));
  const std::string title = Utf8FromPath(PathFromUtf8(utf8Path).filename());
  // The 100 by 100 size is provisional: Layout sets the real size and position before the window
  // is shown.
  CreateCustom(FormClass, GetSysColorBrush(COLOR_BTNFACE), icon, FormStyle, FormExStyle, owner,
               CW_USEDEFAULT, CW_USEDEFAULT, 100, 100, wingui::Widen(title).c_str());
  // Without a window no thread is started; the object stays behind with a null hwnd, which the
  // caller has to check.
  if (!hwnd) return;
  font_.reset(wingui::CreatePointFont(FormFontFace, FormFontPoints, dpi));
  Reading.Create(hwnd, DetailsReadingText);
  // The type bits hold one number, not separate flags, so the old type is cleared first: SS_RIGHT
  // (2) combined with SS_CENTER (1) would give 3, which is SS_ICON.
  SetWindowLongPtrW(Reading.hwnd, GWL_STYLE,
                    (GetWindowLongPtrW(Reading.hwnd, GWL_STYLE) & ~SS_TYPEMASK) | SS_CENTER);
  Reading.SetFont(font_.get());
  CloseButton.Create(hwnd, DetailsCloseCaption);
  CloseButton.SetFont(font_.get());
  // Posted rather than destroyed directly, so that the button's click handler returns before its
  // window goes.
  CloseButton.onClick = [this] { PostMessageW(hwnd, WM_CLOSE, 0, 0); };
  // No lock is needed yet, because the thread that shares the delivery starts further down.
  delivery_->window = hwnd;

  Layout(dpi);
  ShowWindow(hwnd, SW_SHOW);
  CloseButton.Focus();
  lastFocus_ = CloseButton.hwnd;

  // Lets Fill tell whether the pictures were decoded for the DPI the window has by then.
  readDpi_ = dpi;
  const int boxWidth = wingui::Scale(DetailsPictureWidth, dpi);
  const int boxHeight = wingui::Scale(DetailsPictureHeight, dpi);
  // The thread captures copies and never `this`, as the form may be gone before the file is read.
  StartBackgroundWork(
      [delivery = delivery_, path = path_, usualSize, reader = Reader, boxWidth, boxHeight] {
        // Reading and decoding come before the lock, so that the window's thread never waits for
        // them when it closes or takes a result.
        FileDetails details = reader(path, usualSize);
        wingui::ScopedBitmap embedded = DecodePicture(details.picture, boxWidth, boxHeight);
        wingui::ScopedBitmap raw = DecodePicture(details.rawPicture, boxWidth, boxHeight);
        const std::lock_guard<std::mutex> hold(delivery->lock);
        delivery->details = std::move(details);
        // Index 0 is the embedded picture and 1 the raw one, the same order as in pictures_.
        delivery->pictures[0] = std::move(embedded);
        delivery->pictures[1] = std::move(raw);
        // Posted with the lock held: WM_DESTROY needs the same lock to clear the handle, so the
        // window cannot finish closing between the test and the post.
        if (delivery->window) PostMessageW(delivery->window, DetailsReadMessage, 0, 0);
      });
}

void TDetailsForm::Fill(FileDetails details) {
  const UINT dpi = wingui::DpiForWindow(hwnd);
  // Layout looks at Reading first, so the placeholder must be gone before the picture can take its
  // place.
  if (Reading.hwnd) DestroyWindow(Reading.hwnd);
  // The undecoded data is kept because a change of DPI decodes both pictures again.
  embeddedJpeg_ = std::move(details.picture);
  rawPixels_ = std::move(details.rawPicture);
  // Set ahead of ShowPicture, which uses it to choose the note under the picture.
  band_ = details.bandShown;
  // A move to a monitor of another DPI while the file was read leaves the pictures at the old size.
  if (dpi != readDpi_) DecodePictures(dpi);
  // This may settle on the other kind if the wanted one has no bitmap. OfferChoice reads the
  // result from shown_, so it has to follow.
  ShowPicture(details.shown);
  OfferChoice();
  // The state in words first; the structure's own terms follow in the rows.
  if (!details.summary.empty()) {
    Summary.Create(hwnd, details.summary);
    SetWindowLongPtrW(Summary.hwnd, GWL_STYLE,
                      GetWindowLongPtrW(Summary.hwnd, GWL_STYLE) | SS_EDITCONTROL);
    Summary.SetFont(font_.get());
  }

  if (const auto& v = details.values) {
    Camera = AddRow(DetailsCameraLabel, v->camera);
    Taken = AddRow(DetailsTakenLabel, v->taken);
    Size = AddRow(DetailsSizeLabel, v->size);
    End = AddRow(DetailsEndLabel, v->end);
    Surplus = AddRow(DetailsSurplusLabel, v->surplus);
    Before = AddRow(DetailsBeforeLabel, v->before);
    After = AddRow(DetailsAfterLabel, v->after);
    if (!v->rows.empty()) Rows = AddRow(DetailsRowsLabel, v->rows);
  } else {
    // Without values the error is the file's only row, and it is reached through Before.
    Before = AddRow(DetailsErrorLabel, details.error);
  }
  // Marks where the file's own rows end: 7 or 8 with values, 1 with an error. Rows beyond this
  // count belong to a rebuild and can be replaced.
  fileRows_ = values_.size();

  if (details.offersRebuild) {
    RebuildButton.Create(hwnd, RebuildCaption);
    RebuildButton.SetFont(font_.get());
    RebuildButton.onClick = [this] { RebuildClick(); };
  }
  loaded_ = true;
  Layout(dpi);
  InvalidateRect(hwnd, nullptr, TRUE);
}

TDetailsForm::~TDetailsForm() {
  {
    const std::lock_guard<std::mutex> hold(delivery_->lock);
    delivery_->window = nullptr;
  }
  // The lock must be released by now: DestroyWindow runs the WM_DESTROY handler on this same
  // thread, which takes it again, and a std::mutex is not recursive.
  if (hwnd) DestroyWindow(hwnd);
}

// Captions and values grow in step, so the same index in both makes one row. Callers keep the
// returned pointer, so values_ must be a container that leaves its elements in place as it grows.
wingui::Label* TDetailsForm::AddRow(const char* label, const std::string& value) {
  captions_.emplace_back().Create(hwnd, label);
  captions_.back().SetFont(font_.get());
  wingui::Label& text = values_.emplace_back();
  text.Create(hwnd, value);
  // Long problem lines and paths break inside a word too, rather than being cut.
  SetWindowLongPtrW(text.hwnd, GWL_STYLE, GetWindowLongPtrW(text.hwnd, GWL_STYLE) | SS_EDITCONTROL);
  text.SetFont(font_.get());
  return &text;
}

void TDetailsForm::RebuildClick() {
  // One rebuild at a time, as the delivery has room for a single outcome.
  if (rebuilding_) return;
  OpenDialogState state;
  state.filter = CrwFilter;
  state.folder = std::string(DirectoryPart(path_));
  state.multiple = false;
  state.title = ReferenceDialogTitle;
  if (!DOpen(hwnd, state) || state.paths.empty()) return;
  // Set only after a reference was chosen, so cancelling the dialog leaves the button and any
  // earlier outcome as they were.
  rebuilding_ = true;
  if (RebuildButton.hwnd) EnableWindow(RebuildButton.hwnd, FALSE);
  ShowRebuiltRows({{DetailsRebuildingLabel, DetailsRebuildingText}});
  const UINT dpi = wingui::DpiForWindow(hwnd);
  const int boxWidth = wingui::Scale(DetailsPictureWidth, dpi);
  const int boxHeight = wingui::Scale(DetailsPictureHeight, dpi);
  StartBackgroundWork([delivery = delivery_, path = path_, rebuilder = Rebuilder,
                       reference = state.paths.front(), boxWidth, boxHeight] {
    RebuildAttempt attempt = rebuilder(path, reference);
    // The copy's picture, drawn from what its raw data kept, takes the place of the file's.
    FileDetails copy;
    wingui::ScopedBitmap picture;
    // For any other result `picture` stays empty, which tells ShowRebuilt to keep the picture
    // already on display.
    if (attempt.outcome && attempt.outcome->result == FileResult::Rebuilt) {
      copy = ReadFileDetails(PathFromUtf8(attempt.outcome->output));
      picture = DecodePicture(copy.rawPicture, boxWidth, boxHeight);
    }
    const std::lock_guard<std::mutex> hold(delivery->lock);
    delivery->rebuilt = std::move(attempt);
    delivery->copy = std::move(copy);
    delivery->copyPicture = std::move(picture);
    if (delivery->window) PostMessageW(delivery->window, RebuiltMessage, 0, 0);
  });
}

void TDetailsForm::ShowRebuilt() {
  std::optional<RebuildAttempt> attempt;
  FileDetails copy;
  wingui::ScopedBitmap picture;
  {
    // Held only for the moves. The message box further down runs its own message loop, and a
    // window destroyed during it would need this lock.
    const std::lock_guard<std::mutex> hold(delivery_->lock);
    attempt.swap(delivery_->rebuilt);
    copy = std::move(delivery_->copy);
    picture = std::move(delivery_->copyPicture);
  }
  // The swap emptied the delivery, so a message with no outcome waiting ends here.
  if (!attempt) return;
  rebuilding_ = false;
  if (RebuildButton.hwnd) EnableWindow(RebuildButton.hwnd, TRUE);
  if (!attempt->refusal.empty()) {
    // Passing no rows removes the line that said the rebuild was running.
    ShowRebuiltRows({});
    MessageBox(attempt->refusal, wingui::ApplicationTitle(), MB_ICONWARNING);
    return;
  }
  if (picture) {
    // The raw data and the band are replaced along with the bitmap, so that a later change of DPI
    // redraws the copy and not the original file.
    rawPixels_ = std::move(copy.rawPicture);
    pictures_[1] = std::move(picture);
    band_ = copy.bandShown;
    ShowPicture(PictureKind::Raw);
    OfferChoice();
  }
  ShowRebuiltRows(attempt->rows);
  if (attempt->outcome && OnRebuilt) OnRebuilt(*attempt->outcome);
}

void TDetailsForm::ShowRebuiltRows(const std::vector<DetailsRow>& rows) {
  // A second rebuild, from another reference, replaces what the first one told.
  Rebuilt.clear();
  // Rebuilt is emptied first because it points at the labels removed here. With fileRows_ at 8 and
  // 10 rows present, the last two go.
  while (values_.size() > fileRows_) {
    values_.pop_back();
    captions_.pop_back();
  }
  for (const DetailsRow& row : rows) {
    wingui::Label* value = AddRow(row.label.c_str(), row.value);
    Rebuilt.emplace_back(&captions_.back(), value);
  }
  Layout(wingui::DpiForWindow(hwnd));
  InvalidateRect(hwnd, nullptr, TRUE);
}

void TDetailsForm::Rescale(UINT dpi, const RECT& suggested) {
  wingui::ScopedFont font(wingui::CreatePointFont(FormFontFace, FormFontPoints, dpi));
  for (wingui::Wnd* control :
       {static_cast<wingui::Wnd*>(&Reading), static_cast<wingui::Wnd*>(&Summary),
        static_cast<wingui::Wnd*>(&NoPicture), static_cast<wingui::Wnd*>(&PictureNote),
        static_cast<wingui::Wnd*>(&EmbeddedChoice), static_cast<wingui::Wnd*>(&RawChoice),
        static_cast<wingui::Wnd*>(&CloseButton), static_cast<wingui::Wnd*>(&RebuildButton)})
    if (control->hwnd) control->SetFont(font.get());
  for (wingui::Label& caption : captions_) caption.SetFont(font.get());
  for (wingui::Label& value : values_) value.SetFont(font.get());
  // The old font is released only now, after each control has the new one: WM_SETFONT hands over a
  // handle, not a copy.
  font_ = std::move(font);
  // There is no picture control while the file is still being read; Fill then notices the new DPI
  // through readDpi_ and decodes again.
  if (Picture.hwnd) {
    DecodePictures(dpi);
    ShowPicture(shown_);
  }
  Layout(dpi, &suggested);
  InvalidateRect(hwnd, nullptr, TRUE);
}

// Finds the row by the label's address, not its text; a null or unknown pointer gives an empty
// string.
std::string TDetailsForm::LabelOf(const wingui::Label* value) const {
  for (std::size_t i = 0; i < values_.size(); ++i)
    if (&values_[i] == value) return captions_[i].GetText();
  return {};
}

void TDetailsForm::Layout(UINT dpi, const RECT* suggested) {
  const auto px = [dpi](int designed) { return wingui::Scale(designed, dpi); };
  // The caption column is as wide as its widest caption. At 96 dpi, one of 80 pixels gives a
  // client width of 12 + 80 + 12 + 12 = 116 plus the picture width; with no rows yet, the column
  // is 0.
  int captionWidth = 0;
  for (const wingui::Label& caption : captions_)
    captionWidth = std::max<int>(captionWidth, caption.TextExtent().cx);
  const int valueWidth = px(DetailsPictureWidth);
  const int clientWidth =
      px(SideMargin) + captionWidth + px(ColumnGap) + valueWidth + px(SideMargin);

  int y = px(PictureMargin);
  if (Reading.hwnd) {
    const int height = Reading.TextExtent().cy;
    Reading.SetBounds(px(SideMargin), y, clientWidth - 2 * px(SideMargin), height);
    y += height + px(PictureMargin);
  } else if (Picture.hwnd) {
    if (EmbeddedChoice.hwnd) {
      // Side by side, centred above the picture.
      const int gap = px(ColumnGap);
      // Four fifths of a button's height, 20 pixels at 96 dpi, unless the caption's font is
      // taller.
      const int height = std::max<int>(px(ButtonHeight) * 4 / 5, EmbeddedChoice.TextExtent().cy);
      const int first = EmbeddedChoice.TextExtent().cx + px(RadioBoxWidth);
      const int second = RawChoice.TextExtent().cx + px(RadioBoxWidth);
      // In a client width of 400 with buttons of 100 and 120 and a gap of 12, the pair starts at
      // (400 - 232) / 2 = 84 and the second button at 196.
      const int left = (clientWidth - first - gap - second) / 2;
      EmbeddedChoice.SetBounds(left, y, first, height);
      RawChoice.SetBounds(left + first + gap, y, second, height);
      y += height + px(RowGap);
    }
    const SIZE size = Picture.BitmapSize();
    Picture.SetBounds((clientWidth - size.cx) / 2, y, size.cx, size.cy);
    y += size.cy + px(PictureMargin);
    if (PictureNote.hwnd) {
      const int width = clientWidth - 2 * px(SideMargin);
      const int height = TextHeight(PictureNote.hwnd, PictureNote.GetText(), width);
      PictureNote.SetBounds(px(SideMargin), y, width, height);
      y += height + px(PictureMargin);
    }
  } else {
    const int height = NoPicture.TextExtent().cy;
    NoPicture.SetBounds(px(SideMargin), y, clientWidth - 2 * px(SideMargin), height);
    y += height + px(PictureMargin);
  }
  if (Summary.hwnd) {
    const int width = clientWidth - 2 * px(SideMargin);
    const int height = TextHeight(Summary.hwnd, Summary.GetText(), width);
    Summary.SetBounds(px(SideMargin), y, width, height);
    y += height + px(PictureMargin);
  }
  for (std::size_t i = 0; i < values_.size(); ++i) {
    const int line = captions_[i].TextExtent().cy;
    // A value may wrap while its caption keeps one line, and the taller of the two moves the next
    // row down: three lines of 15 pixels beside one put it 45 + 4 = 49 pixels lower at 96 dpi.
    const int height =
        std::max(line, TextHeight(values_[i].hwnd, values_[i].GetText(), valueWidth));
    captions_[i].SetBounds(px(SideMargin), y, captionWidth, line);
    values_[i].SetBounds(px(SideMargin) + captionWidth + px(ColumnGap), y, valueWidth, height);
    y += height + px(RowGap);
  }
  y += px(PictureMargin);
  CloseButton.SetBounds(clientWidth - px(SideMargin) - px(ButtonWidth), y, px(ButtonWidth),
                        px(ButtonHeight));
  if (RebuildButton.hwnd)
    RebuildButton.SetBounds(px(SideMargin), y, px(RebuildButtonWidth), px(ButtonHeight));
  y += px(ButtonHeight) + px(PictureMargin);

  // Centred on the main window, or at the corner the system suggests after a move to a monitor of
  // another DPI; on the work area whatever that leaves.
  const RECT frame =
      wingui::WindowRectForClient(RECT{0, 0, clientWidth, y}, FormStyle, FormExStyle, dpi);
  const int width = frame.right - frame.left;
  const int height = frame.bottom - frame.top;
  RECT ownerRect{};
  GetWindowRect(owner_, &ownerRect);
  // For an owner from 100 to 900 and a width of 400, the left edge is (1000 - 400) / 2 = 300,
  // which leaves 200 pixels on either side.
  const POINT corner = suggested ? POINT{suggested->left, suggested->top}
                                 : POINT{(ownerRect.left + ownerRect.right - width) / 2,
                                         (ownerRect.top + ownerRect.bottom - height) / 2};
  SetWindowPos(hwnd, nullptr, corner.x, corner.y, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
  wingui::KeepOnWorkArea(hwnd);
}

LRESULT TDetailsForm::WndProc(UINT msg, WPARAM wp, LPARAM lp) {
  switch (msg) {
    // A control's own notification carries its handle in lp, so a zero there sets the key's
    // command apart.
    case WM_COMMAND:
      // Escape, as dialog navigation sends it.
      if (LOWORD(wp) == IDCANCEL && lp == 0) {
        PostMessageW(hwnd, WM_CLOSE, 0, 0);
        return 0;
      }
      break;
    case DetailsReadMessage: {
      std::optional<FileDetails> details;
      {
        const std::lock_guard<std::mutex> hold(delivery_->lock);
        details.swap(delivery_->details);
        // The bitmaps move under the same lock as the details and before Fill, whose ShowPicture
        // call expects them in pictures_. Once loaded_ is set, further messages change nothing.
        if (details && !loaded_) {
          for (int i = 0; i < 2; ++i) pictures_[i] = std::move(delivery_->pictures[i]);
        }
      }
      if (details && !loaded_) Fill(std::move(*details));
      return 0;
    }
    case RebuiltMessage:
      ShowRebuilt();
      return 0;
    // A window closed by the user is destroyed while the object lives on, so the handle is cleared
    // here as well as in the destructor.
    case WM_DESTROY: {
      const std::lock_guard<std::mutex> hold(delivery_->lock);
      delivery_->window = nullptr;
      break;
    }
    case WM_CLOSE:
      // Modeless: closing ends it; the main window lets go of the object later.
      DestroyWindow(hwnd);
      return 0;
    case WM_ACTIVATE:
      if (wingui::KeepFocusOnActivate(hwnd, wp, lastFocus_)) return 0;
      break;
    case WM_DPICHANGED:
      // Only the corner of the suggested rectangle is used; Layout works out the size from the
      // contents at the new DPI.
      Rescale(HIWORD(wp), *reinterpret_cast<const RECT*>(lp));
      return 0;
    default:
      break;
  }
  return Wnd::WndProc(msg, wp, lp);
}

}  // namespace norvale
