#include "ui/MainUnit.h"

#include <wx/app.h>
#include <wx/bmpbndl.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/dnd.h>
#include <wx/filedlg.h>
#include <wx/filename.h>
#include <wx/fontenum.h>
#include <wx/iconbndl.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/stopwatch.h>
#include <wx/textctrl.h>
#include <wx/tooltip.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "batch/BatchPaths.h"
#include "batch/BatchTexts.h"
#include "batch/FolderWalk.h"
#include "trim/PostProcess.h"
#include "ui/DetailsForm.h"
#include "ui/DropNotice.h"

#include "res/norvale16.xpm"
#include "res/norvale32.xpm"
#include "res/norvale64.xpm"

namespace norvale {
namespace {

// The panel nothing else writes to counts "n / N" during a run.
constexpr int CounterPanelIndex = 0;
constexpr int CounterTextMargin = 4;

// The banner only shows pictures and text; it must never take the focus from the controls.
class TBannerPanel : public wxPanel {
 public:
  using wxPanel::wxPanel;
  bool AcceptsFocus() const override { return false; }
  bool AcceptsFocusFromKeyboard() const override { return false; }
  bool AcceptsFocusRecursively() const override { return false; }
};

// The layout is drawn for 8-point text; where Tahoma is missing the system's face is used at that
// size.
wxFont FormFont() {
  if (wxFontEnumerator::IsValidFacename(FormFontFace))
    return wxFont(wxFontInfo(FormFontPoints).FaceName(FormFontFace));
  wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  font.SetPointSize(FormFontPoints);
  return font;
}

wxString FromUtf8(const std::string& text) {
  return wxString::FromUTF8(text.data(), text.size());
}

// Hands files dropped from a file manager to the window's drop handler.
class TListDropTarget : public wxFileDropTarget {
 public:
  explicit TListDropTarget(TMainForm& form) : form_(form) {}
  bool OnDropFiles(wxCoord, wxCoord, const wxArrayString& paths) override {
    return form_.LBMainDropFiles(paths);
  }

 private:
  TMainForm& form_;
};

}  // namespace

bool ShowOpenDialog(wxWindow* parent, OpenDialogState& state) {
  wxFileDialog dialog(parent, wxFileSelectorPromptStr, state.folder, state.fileName, state.filter,
                      wxFD_OPEN | wxFD_MULTIPLE | wxFD_FILE_MUST_EXIST);
  dialog.SetFilterIndex(state.filterIndex);
  if (dialog.ShowModal() != wxID_OK) return false;
  state.filterIndex = dialog.GetFilterIndex();
  state.paths.clear();
  dialog.GetPaths(state.paths);
  return true;
}

void ShowMessageBox(const wxString& text, const wxString& title, long icon) {
  // No parent: the box is centred on the screen, not on the window.
  wxMessageBox(text, title, wxOK | wxCENTRE | icon, nullptr);
}

bool AskQuestion(const wxString& text, const wxString& title) {
  return wxMessageBox(text, title, wxYES_NO | wxNO_DEFAULT | wxICON_QUESTION | wxCENTRE, nullptr) ==
         wxYES;
}

void ShowReportBox(const wxString& headline, const wxString& details, const wxString& title) {
  wxDialog dialog(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
                  wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(new wxStaticText(&dialog, wxID_ANY, headline), wxSizerFlags().Border());
  // Read-only but selectable, so the list can be copied into a mail or a file.
  auto* list = new wxTextCtrl(&dialog, wxID_ANY, details, wxDefaultPosition,
                              dialog.FromDIP(wxSize(560, 120)),
                              wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP);
  column->Add(list, wxSizerFlags(1).Expand().Border(wxLEFT | wxRIGHT));
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  auto* copy = new wxButton(&dialog, wxID_COPY, "Copy");
  copy->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
    if (wxTheClipboard->Open()) {
      wxTheClipboard->SetData(new wxTextDataObject(headline + "\n" + details));
      wxTheClipboard->Close();
    }
  });
  buttons->Add(copy, wxSizerFlags().Border(wxRIGHT));
  auto* ok = new wxButton(&dialog, wxID_OK, "OK");
  buttons->Add(ok);
  column->Add(buttons, wxSizerFlags().Right().Border());
  dialog.SetSizerAndFit(column);
  dialog.SetAffirmativeId(wxID_OK);
  dialog.SetEscapeId(wxID_OK);
  // Enter closes the box, as every message box does: OK is the default and starts with the focus
  // (GTK would give it to the text, the first control, where Enter does nothing).
  ok->SetDefault();
  dialog.Bind(wxEVT_INIT_DIALOG, [ok](wxInitDialogEvent& event) {
    event.Skip();
    ok->CallAfter([ok] { ok->SetFocus(); });
  });
  // Clicked into to select a part, the read-only text would swallow Enter; it still closes the box.
  dialog.Bind(wxEVT_CHAR_HOOK, [&dialog, list](wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && !event.HasAnyModifiers() &&
        wxWindow::FindFocus() == list) {
      dialog.EndModal(wxID_OK);
      return;
    }
    event.Skip();
  });
  dialog.CentreOnScreen();
  dialog.ShowModal();
}

TMainForm::TMainForm()
    : wxFrame(nullptr, wxID_ANY, FormCaption, wxDefaultPosition, wxDefaultSize,
              wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxCLIP_CHILDREN) {
  CreateComponents();
  Bind(wxEVT_CLOSE_WINDOW, &TMainForm::FormClose, this);
  FormCreate();
}

TMainForm::~TMainForm() = default;

void TMainForm::CreateComponents() {
  SetFont(FormFont());
  SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));

  wxIconBundle icons;
  icons.AddIcon(wxIcon(norvale16_xpm));
  icons.AddIcon(wxIcon(norvale32_xpm));
  icons.AddIcon(wxIcon(norvale64_xpm));
  SetIcons(icons);

  const wxSize client = FromDIP(wxSize(MainFormRect.width, MainFormRect.height));
  SetClientSize(client);
  SetSizeHints(GetSize(), GetSize());
  wxPoint position = FromDIP(wxPoint(MainFormRect.left, MainFormRect.top));
  // At large scale factors the designed position would put the bottom off the screen; the window
  // moves up and left just enough to stay on the work area (taskbar and panels excluded).
  const int display = wxDisplay::GetFromPoint(position);
  if (display != wxNOT_FOUND) {
    const wxRect area = wxDisplay(static_cast<unsigned>(display)).GetClientArea();
    position.x = std::max(area.x, std::min(position.x, area.GetRight() + 1 - GetSize().x));
    position.y = std::max(area.y, std::min(position.y, area.GetBottom() + 1 - GetSize().y));
  }
  Move(position);

  // One panel fills the client area so that Tab moves between the controls; its children are
  // created in tab order (Decode, list, Select, Clear).
  auto* form = new wxPanel(this, wxID_ANY, wxPoint(0, 0), client, wxTAB_TRAVERSAL);

  const auto at = [this](const FormRect& r) { return FromDIP(wxPoint(r.left, r.top)); };
  const auto size = [this](const FormRect& r) { return FromDIP(wxSize(r.width, r.height)); };

  Button1 = new wxButton(form, wxID_ANY, DecodeCaption, at(Button1Rect), size(Button1Rect));
  // Rows of the designed height, or of the text's where the font is taller.
  const int itemHeight = std::max(FromDIP(LBMainItemHeight), GetCharHeight() + 2);
  LBMain = new TQueueListBox(form, wxID_ANY, at(LBMainRect), size(LBMainRect), itemHeight,
                             wxLB_SINGLE | wxBORDER_NONE);
  // GTK frames only the lists it draws itself; the form draws this one's frame just outside it.
  form->Bind(wxEVT_PAINT, [this, form](wxPaintEvent&) {
    wxPaintDC dc(form);
    dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(LBMain->GetRect().Inflate(1));
  });
  Button2 = new wxButton(form, wxID_ANY, SelectCaption, at(Button2Rect), size(Button2Rect));
  Button3 = new wxButton(form, wxID_ANY, ClearCaption, at(Button3Rect), size(Button3Rect));

  SBar = new wxStatusBar(form, wxID_ANY, wxFULL_REPAINT_ON_RESIZE);
  wxFont barFont = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  // GTK's GUI font is taller than the 19-pixel bar was drawn for; there it drops to 8 points.
  int textWidth = 0, textHeight = 0;
  GetTextExtent("Ag", &textWidth, &textHeight, nullptr, nullptr, &barFont);
  if (textHeight > FromDIP(SBarRect.height) - 4) barFont.SetPointSize(FormFontPoints);
  SBar->SetFont(barFont);
  constexpr int panels = static_cast<int>(std::size(SBarPanelWidths));
  int widths[panels];
  for (int i = 0; i < panels; ++i)
    widths[i] = SBarPanelWidths[i] < 0 ? SBarPanelWidths[i] : FromDIP(SBarPanelWidths[i]);
  SBar->SetFieldsCount(panels, widths);
  SBar->SetSize(wxRect(at(SBarRect), size(SBarRect)));

  Panel1 = new TBannerPanel(form, wxID_ANY, at(Panel1Rect), size(Panel1Rect), wxBORDER_NONE);
  Panel1->SetBackgroundColour(*wxWHITE);
  // The banner is white in every theme, so its text is black in every theme too.
  Panel1->SetForegroundColour(*wxBLACK);
  Panel1->Bind(wxEVT_PAINT, &TMainForm::Panel1Paint, this);
  // The 64-pixel drawing serves scale factors above 100%, instead of a blocky upscale.
  Image1 = new wxStaticBitmap(
      Panel1, wxID_ANY,
      wxBitmapBundle::FromBitmaps(wxBitmap(norvale32_xpm), wxBitmap(norvale64_xpm)), at(Image1Rect),
      size(Image1Rect));
  L1 = new wxStaticText(Panel1, wxID_ANY, wxEmptyString, at(L1Rect));
  Label2 = new wxStaticText(Panel1, wxID_ANY, Label2Notice, at(Label2Rect), size(Label2Rect),
                            wxST_NO_AUTORESIZE);
  L1->SetForegroundColour(*wxBLACK);
  Label2->SetForegroundColour(*wxBLACK);

  Button2->Bind(wxEVT_BUTTON, &TMainForm::Button2Click, this);
  Button3->Bind(wxEVT_BUTTON, &TMainForm::Button3Click, this);
  Button1->Bind(wxEVT_BUTTON, &TMainForm::Button1Click, this);
  LBMain->SetDropTarget(new TListDropTarget(*this));
  LBMain->Bind(wxEVT_KEY_DOWN, &TMainForm::LBMainKeyDown, this);
  LBMain->Bind(wxEVT_LISTBOX_DCLICK, &TMainForm::LBMainDblClick, this);
  LBMain->Bind(wxEVT_MOTION, &TMainForm::LBMainMotion, this);
  LBMain->Bind(wxEVT_CONTEXT_MENU, &TMainForm::LBMainContextMenu, this);
  Bind(wxEVT_CHAR_HOOK, &TMainForm::FormCharHook, this);

  Button1->SetFocus();
}

void TMainForm::Panel1Paint(wxPaintEvent&) {
  // A lowered bevel one pixel wide: shadow along the top and left, highlight along the bottom and
  // right.
  wxPaintDC dc(Panel1);
  const wxSize s = Panel1->GetClientSize();
  dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNSHADOW)));
  dc.DrawLine(0, 0, s.x - 1, 0);
  dc.DrawLine(0, 0, 0, s.y - 1);
  dc.SetPen(wxPen(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNHIGHLIGHT)));
  dc.DrawLine(0, s.y - 1, s.x, s.y - 1);
  dc.DrawLine(s.x - 1, 0, s.x - 1, s.y - 1);
}

void TMainForm::FormCreate() {
  L1->SetLabel(FromUtf8(L1Caption()));
  SBar->SetStatusText(FromUtf8(ContactLine()), StatusPanelIndex);
  SBar->SetStatusText(FromUtf8(WebLine()), WebPanelIndex);
}

void TMainForm::Button2Click(wxCommandEvent&) {
  OpenDialogState state;
  state.filter = DialogCrwFilter;
  state.folder = lastFolder_;
  state.filterIndex = lastFilterIndex_;
  state.fileName = lastFileName_;
  // GTK's dialog has no buffer limit: every confirmed selection is taken, however large.
  if (!DOpen(this, state)) return;
  lastFilterIndex_ = state.filterIndex;
  if (!state.paths.empty()) {
    lastFileName_ = wxFileName(state.paths[0]).GetFullName();
    lastFolder_ = wxFileName(state.paths[0]).GetPath();
  }
  LBMain->Set(state.paths);
  ForgetOutcomes();
}

void TMainForm::Button3Click(wxCommandEvent&) {
  LBMain->Clear();
  ForgetOutcomes();
}

void TMainForm::ForgetOutcomes() {
  outcomes_.clear();
  marksValid_ = false;
  LBMain->UnsetToolTip();
}

wxString TMainForm::ItemToolTip(int index) const {
  if (index < 0 || static_cast<unsigned>(index) >= LBMain->GetCount()) return {};
  wxString tip = LBMain->GetString(static_cast<unsigned>(index));
  if (static_cast<std::size_t>(index) < outcomes_.size() && outcomes_[index]) {
    const ItemOutcome& outcome = *outcomes_[index];
    tip += outcome.written ? wxString("\nWritten.") : "\nNot written: " + outcome.reason;
  } else if (LBMain->GetMark(static_cast<unsigned>(index)) == ItemMark::NotProcessed) {
    tip += "\nNot processed: the run was stopped before it.";
  }
  return tip;
}

void TMainForm::LBMainMotion(wxMouseEvent& event) {
  event.Skip();
  const int index = LBMain->HitTest(event.GetPosition());
  const wxString tip = ItemToolTip(index);
  if (tip.empty()) {
    LBMain->UnsetToolTip();
  } else if (!LBMain->GetToolTip() || LBMain->GetToolTipText() != tip) {
    LBMain->SetToolTip(tip);
  }
}

void TMainForm::LBMainContextMenu(wxContextMenuEvent&) {
  wxMenu menu;
  const bool anyFailed = std::any_of(outcomes_.begin(), outcomes_.end(),
                                     [](const auto& o) { return o && !o->written; });
  menu.Append(wxID_ANY, KeepFailedCaption)->Enable(anyFailed && !IsRunning());
  menu.Bind(wxEVT_MENU, [this](wxCommandEvent&) { KeepOnlyFailed(); });
  LBMain->PopupMenu(&menu);
}

void TMainForm::KeepOnlyFailed() {
  if (IsRunning()) return;
  wxArrayString failed;
  std::vector<std::optional<ItemOutcome>> kept;
  for (unsigned i = 0; i < LBMain->GetCount() && i < outcomes_.size(); ++i) {
    if (outcomes_[i] && !outcomes_[i]->written) {
      failed.push_back(LBMain->GetString(i));
      kept.push_back(outcomes_[i]);
    }
  }
  if (failed.empty()) return;
  LBMain->Set(failed);
  outcomes_ = std::move(kept);
  for (unsigned i = 0; i < LBMain->GetCount(); ++i) LBMain->SetMark(i, ItemMark::Failed);
}

bool TMainForm::LBMainDropFiles(const wxArrayString& paths) {
  std::vector<std::string> names;
  for (const wxString& path : paths) names.push_back(path.utf8_string());
  const DroppedFiles dropped = ExpandDrop(names);
  wxArrayString items;
  for (const QueuedFile& file : dropped.queue) items.push_back(FromUtf8(file.path));
  if (!items.empty()) {
    LBMain->Append(items);
    if (IsRunning()) marksValid_ = false;
  }
  if (!dropped.notes.empty()) {
    // A box would hold up the run until answered; during one the status line says it instead.
    if (IsRunning()) {
      setStatusText(DropStatusText(dropped.notes));
    } else {
      MessageBox(FromUtf8(DropNoticeText(dropped.notes)), wxTheApp->GetAppDisplayName(),
                 wxICON_WARNING);
    }
  }
  return !items.empty();
}

void TMainForm::LBMainDblClick(wxCommandEvent& event) {
  ShowDetails(event.GetSelection());
}

wxWindow* TMainForm::ShowDetails(int index) {
  if (index < 0 || static_cast<unsigned>(index) >= LBMain->GetCount()) return nullptr;
  wxString path = LBMain->GetString(static_cast<unsigned>(index));
  path.Trim(true).Trim(false);
  auto* details = new TDetailsForm(this, path.utf8_string());
  details->Show();
  return details;
}

void TMainForm::LBMainKeyDown(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && !event.HasAnyModifiers()) {
    ShowDetails(LBMain->GetSelection());
    return;
  }
  if ((key != WXK_DELETE && key != WXK_NUMPAD_DELETE) || event.HasAnyModifiers()) {
    event.Skip();
    return;
  }
  if (IsRunning()) return;
  wxArrayInt selected;
  LBMain->GetSelections(selected);
  // From the last, so the indices still to be removed stay valid.
  for (std::size_t i = selected.size(); i > 0; --i) {
    LBMain->Delete(static_cast<unsigned>(selected[i - 1]));
    if (static_cast<std::size_t>(selected[i - 1]) < outcomes_.size())
      outcomes_.erase(outcomes_.begin() + selected[i - 1]);
  }
  if (!selected.empty() && LBMain->GetCount() > 0) {
    const int next = std::min<int>(selected[0], static_cast<int>(LBMain->GetCount()) - 1);
    LBMain->SetSelection(next);
  }
}

void TMainForm::FormCharHook(wxKeyEvent& event) {
  if (event.GetModifiers() == wxMOD_CONTROL && (event.GetKeyCode() == 'O')) {
    wxCommandEvent click(wxEVT_BUTTON, Button2->GetId());
    Button2Click(click);
    return;
  }
  if (event.GetKeyCode() == WXK_ESCAPE && !event.HasAnyModifiers() && IsRunning()) {
    if (AskToStop()) stopRequested_ = true;
    return;
  }
  event.Skip();
}

bool TMainForm::AskToStop() {
  // A second Escape or close while the question shows is the same request.
  if (asking_ || stopRequested_ || closeRequested_) return false;
  asking_ = true;
  const bool yes = Ask(FromUtf8(std::string(StopQuestionText)), wxTheApp->GetAppDisplayName());
  asking_ = false;
  return yes;
}

void TMainForm::Button1Click(wxCommandEvent&) {
  const bool outermost = runDepth_ == 0;
  if (outermost) {
    stopRequested_ = false;
    outcomes_.assign(LBMain->GetCount(), std::nullopt);
    marksValid_ = true;
    for (unsigned i = 0; i < LBMain->GetCount(); ++i) LBMain->SetMark(i, ItemMark::None);
  }
  ++runDepth_;
  try {
    RunBatch(*this);
  } catch (const std::exception& error) {
    // An error outside the per-file work ends the run, as the application's error box.
    if (!closeRequested_)
      MessageBox(FromUtf8(error.what()), wxTheApp->GetAppDisplayName(), wxICON_ERROR);
  }
  --runDepth_;
  if (!outermost) return;
  SBar->SetStatusText(wxEmptyString, CounterPanelIndex);
  if (closeRequested_) {
    Destroy();
    // The deletion waits for the next idle time, which without a mouse move or a key would never
    // come: the closed window would stay on screen.
    wxWakeUpIdle();
    return;
  }
  // A second Enter must not start the whole batch again: the focus leaves Decode.
  LBMain->SetFocus();
}

void TMainForm::FormClose(wxCloseEvent& event) {
  if (runDepth_ == 0) {
    Destroy();
    return;
  }
  // A run is going on: once the user agrees, it stops after the file in progress and
  // Button1Click closes the window.
  if (AskToStop()) closeRequested_ = true;
  if (event.CanVeto()) {
    event.Veto();
  } else {
    closeRequested_ = true;
  }
}

std::size_t TMainForm::itemCount() const {
  return LBMain->GetCount();
}

std::string TMainForm::itemText(std::size_t index) const {
  if (index >= LBMain->GetCount()) {
    throw std::out_of_range(
        wxString::Format("List index out of bounds (%d)", static_cast<int>(index)).utf8_string());
  }
  return LBMain->GetString(static_cast<unsigned>(index)).utf8_string();
}

void TMainForm::setStatusText(const std::string& text) {
  SBar->SetStatusText(FromUtf8(text), StatusPanelIndex);
}

void TMainForm::pumpEvents() {
  // Paints the new status text and handles the clicks queued so far, Close included.
  wxTheApp->Yield();
}

std::function<bool(std::string_view)> TMainForm::CounterFits() const {
  wxRect field;
  if (!SBar->GetFieldRect(CounterPanelIndex, field)) return {};
  // The status bar keeps a few pixels of margin on each side of a field's text.
  const int room = field.GetWidth() - 2 * CounterTextMargin;
  return [this, room](std::string_view text) {
    return SBar->GetTextExtent(FromUtf8(std::string(text))).GetWidth() <= room;
  };
}

void TMainForm::fileStarting(const FileStart& start) {
  runIndex_ = start.index;
  SBar->SetStatusText(FromUtf8(CounterText(start.number, start.total, CounterFits())),
                      CounterPanelIndex);
  if (marksValid_ && start.index < LBMain->GetCount()) {
    LBMain->SetSelection(static_cast<int>(start.index));
    LBMain->EnsureVisible(static_cast<int>(start.index));
  }
}

void TMainForm::pumpDuringFile() {
  // Often enough to answer within a tenth of a second, seldom enough to cost nothing.
  const auto now = std::chrono::steady_clock::now();
  if (now - lastPumpTime_ < std::chrono::milliseconds(30)) return;
  lastPumpTime_ = now;
  pumpEvents();
}

void TMainForm::reportOutcome(const FileOutcome& outcome) {
  if (!marksValid_ || runIndex_ >= outcomes_.size()) return;
  ItemOutcome item;
  item.written = outcome.result == FileResult::Cut || outcome.result == FileResult::Clean;
  if (!item.written) {
    item.reason = outcome.result == FileResult::Failed
                      ? FromUtf8(ReasonOf(outcome.input, outcome.error))
                  : outcome.result == FileResult::NotCrw ? wxString(NotCrwText.data())
                                                         : wxString(NoTailText.data());
  }
  outcomes_[runIndex_] = item;
  LBMain->SetMark(static_cast<unsigned>(runIndex_),
                  item.written ? ItemMark::Written : ItemMark::Failed);
}

void TMainForm::MarkNotProcessed() {
  if (!marksValid_) return;
  for (std::size_t i = runIndex_ + 1; i < outcomes_.size() && i < LBMain->GetCount(); ++i) {
    if (!outcomes_[i] && !TrimItem(itemText(i)).empty())
      LBMain->SetMark(static_cast<unsigned>(i), ItemMark::NotProcessed);
  }
}

void TMainForm::showReport(const RunReport& report) {
  if (closeRequested_) return;
  if (report.stopped) MarkNotProcessed();
  if (report.everyFileWritten()) {
    showMessage(report.closing);
    return;
  }
  if (report.stopped) setStatusText(std::string(ReadyText));
  if (report.notWritten.empty()) {
    MessageBox(FromUtf8(ReportHeadline(report)), wxTheApp->GetAppDisplayName(), wxICON_NONE);
    return;
  }
  ReportBox(FromUtf8(ReportHeadline(report)), FromUtf8(ReportDetails(report)),
            wxTheApp->GetAppDisplayName());
}

void TMainForm::showMessage(const std::string& text) {
  // Once the window is closing nobody is left to answer a message box.
  if (closeRequested_) return;
  MessageBox(FromUtf8(text), wxTheApp->GetAppDisplayName(), wxICON_NONE);
}

}  // namespace norvale
