#include "ui/wx/MainUnit.h"

#include <wx/app.h>
#include <wx/bmpbndl.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/dnd.h>
#include <wx/fontenum.h>
#include <wx/iconbndl.h>
#include <wx/modalhook.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/tooltip.h>
#include <wx/utils.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "batch/BatchPaths.h"
#include "ui/wx/DetailsForm.h"
#include "ui/wx/TextScale.h"

#include "res/norvale16.xpm"
#include "res/norvale32.xpm"
#include "res/norvale64.xpm"

namespace norvale {
namespace {

// The status bar keeps a few pixels of margin on each side of a field's text.
constexpr int CounterTextMargin = 4;

// The list has no label on screen; a screen reader says this before its rows.
constexpr const char* ListSpokenName = "Files to decode";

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

// Alt and the first letter presses the button, as on Windows: GTK takes "&" for its underscore.
wxString Mnemonic(const char* caption) {
  return wxString("&") + caption;
}

wxString FromUtf8(const std::string& text) {
  return wxString::FromUTF8(text.data(), text.size());
}

// wx's own bar repaints a field the moment its text changes, a few milliseconds each time, three
// times for every file of a run; this one leaves the painting to the next events, which a run
// pumps often enough.
class TStatusBar : public wxStatusBar {
 public:
  using wxStatusBar::wxStatusBar;

 protected:
  void DoUpdateStatusText(int number) override {
    wxRect field;
    if (GetFieldRect(number, field)) RefreshRect(field);
  }
};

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

// A modal dialog opened inside a run's pump holds the pump for as long as the user takes: the
// controller leaves that time out of the pump's cost.
class TModalHook : public wxModalDialogHook {
 public:
  explicit TModalHook(MainController& controller) : controller_(controller) { Register(); }
  ~TModalHook() override { Unregister(); }

 protected:
  int Enter(wxDialog*) override {
    controller_.ModalStarted();
    return wxID_NONE;
  }
  void Exit(wxDialog*) override { controller_.ModalEnded(); }

 private:
  MainController& controller_;
};

}  // namespace

TMainForm::TMainForm()
    : wxFrame(nullptr, wxID_ANY, FormCaption, wxDefaultPosition, wxDefaultSize,
              wxCAPTION | wxSYSTEM_MENU | wxMINIMIZE_BOX | wxCLOSE_BOX | wxCLIP_CHILDREN) {
  CreateComponents();
  Bind(wxEVT_CLOSE_WINDOW, &TMainForm::FormClose, this);
  modalHook_ = std::make_unique<TModalHook>(Controller);
  FormCreate();
}

TMainForm::~TMainForm() {
  // The list outlives the controller its rows are spoken from.
  LBMain->SpokenRow = nullptr;
  LBMain->SpokenRowDetails = nullptr;
}

void TMainForm::CreateComponents() {
  SetFont(FormFont());
  SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));

  wxIconBundle icons;
  icons.AddIcon(wxIcon(norvale16_xpm));
  icons.AddIcon(wxIcon(norvale32_xpm));
  icons.AddIcon(wxIcon(norvale64_xpm));
  SetIcons(icons);

  // The layout is in pixels at 96 dpi, for 8-point text; where the desktop sets its text larger
  // than that (GNOME's large text), the layout grows with it, so that no caption is cut.
  const double textScale = DesktopTextScale();
  const auto px = [this, textScale](int designed) {
    return FromDIP(static_cast<int>(std::lround(designed * textScale)));
  };
  const wxSize client(px(MainFormRect.width), px(MainFormRect.height));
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

  const auto at = [&px](const FormRect& r) { return wxPoint(px(r.left), px(r.top)); };
  const auto size = [&px](const FormRect& r) { return wxSize(px(r.width), px(r.height)); };

  Button1 =
      new wxButton(form, wxID_ANY, Mnemonic(DecodeCaption), at(Button1Rect), size(Button1Rect));
  // Rows of the designed height, or of the text's where the font is taller.
  const int itemHeight = std::max(px(LBMainItemHeight), GetCharHeight() + 2);
  LBMain = new TQueueListBox(form, wxID_ANY, at(LBMainRect), size(LBMainRect), itemHeight,
                             wxLB_SINGLE | wxBORDER_NONE);
  // GTK frames only the lists it draws itself; the form draws this one's frame just outside it,
  // in the selection colour while the list has the focus (also when no row is selected).
  // The handlers hold the list itself: its focus goes while the form is taken apart.
  TQueueListBox* list = LBMain;
  form->Bind(wxEVT_PAINT, [list, form](wxPaintEvent&) {
    wxPaintDC dc(form);
    dc.SetPen(wxPen(wxSystemSettings::GetColour(list->HasFocus() ? wxSYS_COLOUR_HIGHLIGHT
                                                                 : wxSYS_COLOUR_BTNSHADOW)));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(list->GetRect().Inflate(1));
  });
  const auto listFocus = [list, form](wxFocusEvent& event) {
    event.Skip();
    if (!form->IsBeingDeleted()) form->RefreshRect(list->GetRect().Inflate(1));
  };
  LBMain->Bind(wxEVT_SET_FOCUS, listFocus);
  LBMain->Bind(wxEVT_KILL_FOCUS, listFocus);
  Button2 =
      new wxButton(form, wxID_ANY, Mnemonic(SelectCaption), at(Button2Rect), size(Button2Rect));
  Button3 =
      new wxButton(form, wxID_ANY, Mnemonic(ClearCaption), at(Button3Rect), size(Button3Rect));

  SBar = new TStatusBar(form, wxID_ANY, wxFULL_REPAINT_ON_RESIZE);
  wxFont barFont = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  // GTK's GUI font is taller than the 19-pixel bar was drawn for, and the contact line wider than
  // its panel; there it drops to 8 points.
  int textWidth = 0, textHeight = 0;
  GetTextExtent(FromUtf8(ContactLine()), &textWidth, &textHeight, nullptr, nullptr, &barFont);
  if (textHeight > px(SBarRect.height) - 4 || textWidth > px(SBarPanelWidths[StatusPanelIndex]) - 8)
    barFont.SetPointSize(FormFontPoints);
  SBar->SetFont(barFont);
  constexpr int panels = static_cast<int>(std::size(SBarPanelWidths));
  int widths[panels];
  for (int i = 0; i < panels; ++i)
    widths[i] = SBarPanelWidths[i] < 0 ? SBarPanelWidths[i] : px(SBarPanelWidths[i]);
  SBar->SetFieldsCount(panels, widths);
  SBar->SetSize(wxRect(at(SBarRect), size(SBarRect)));
  AccessibleContent barContent;
  barContent.name = [this] {
    wxString texts;
    for (int i = 0; i < SBar->GetFieldsCount(); ++i) {
      const wxString text = SBar->GetStatusText(i);
      if (text.empty()) continue;
      if (!texts.empty()) texts += ", ";
      texts += text;
    }
    return texts;
  };
  sbarAccessible_ = std::make_unique<TAccessible>(*SBar, AccessibleRole::StatusBar, barContent);

  Panel1 = new TBannerPanel(form, wxID_ANY, at(Panel1Rect), size(Panel1Rect), wxBORDER_NONE);
  Panel1->SetBackgroundColour(*wxWHITE);
  // The banner is white in every theme, so its text is black in every theme too.
  Panel1->SetForegroundColour(*wxBLACK);
  Panel1->Bind(wxEVT_PAINT, &TMainForm::Panel1Paint, this);
  // The 64-pixel drawing serves scale factors above 100%, instead of a blocky upscale.
  wxBitmapBundle picture =
      wxBitmapBundle::FromBitmaps(wxBitmap(norvale32_xpm), wxBitmap(norvale64_xpm));
  if (textScale > 1.0) {
    // Large text grows the picture with its place, drawn from the larger drawing.
    const double screenScale = GetDPIScaleFactor();
    wxBitmap grown = picture.GetBitmap(size(Image1Rect) * screenScale);
    grown.SetScaleFactor(screenScale);
    picture = wxBitmapBundle(grown);
  }
  Image1 = new wxStaticBitmap(Panel1, wxID_ANY, picture, at(Image1Rect), size(Image1Rect));
  L1 = new wxStaticText(Panel1, wxID_ANY, wxEmptyString, at(L1Rect));
  Label2 = new wxStaticText(Panel1, wxID_ANY, Label2Notice, at(Label2Rect), size(Label2Rect),
                            wxST_NO_AUTORESIZE);
  L1->SetForegroundColour(*wxBLACK);
  Label2->SetForegroundColour(*wxBLACK);

  Button2->Bind(wxEVT_BUTTON, &TMainForm::Button2Click, this);
  Button3->Bind(wxEVT_BUTTON, &TMainForm::Button3Click, this);
  Button1->Bind(wxEVT_BUTTON, &TMainForm::Button1Click, this);
  LBMain->SpokenName = ListSpokenName;
  LBMain->EmptyText = EmptyListText;
  LBMain->SpokenRow = [this](unsigned n) { return FromUtf8(Controller.ItemSpoken(n)); };
  LBMain->SpokenRowDetails = [this](unsigned n) { return FromUtf8(Controller.ItemTip(n)); };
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
  sbarAccessible_->NameChanged();
}

void TMainForm::Button2Click(wxCommandEvent&) {
  Controller.Select();
}

void TMainForm::Button3Click(wxCommandEvent&) {
  Controller.Clear();
}

void TMainForm::Button1Click(wxCommandEvent&) {
  Controller.Decode();
}

void TMainForm::FormClose(wxCloseEvent& event) {
  // During a run the controller closes the window once the run has stopped.
  Controller.RequestClose(!event.CanVeto());
  if (Controller.IsRunning() && event.CanVeto()) event.Veto();
}

bool TMainForm::LBMainDropFiles(const wxArrayString& paths) {
  std::vector<std::string> names;
  for (const wxString& path : paths) names.push_back(path.utf8_string());
  return Controller.Drop(names);
}

void TMainForm::LBMainDblClick(wxCommandEvent& event) {
  ShowDetails(event.GetSelection());
}

wxWindow* TMainForm::ShowDetails(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= Controller.Count()) return nullptr;
  const std::string path(TrimItem(Controller.Item(static_cast<std::size_t>(index))));
  auto* details = new TDetailsForm(this, path, Controller.UsualSize());
  // A child of this window, it goes before the controller does.
  details->OnRebuilt = [this, index](const FileOutcome& outcome) {
    Controller.TakeRebuild(static_cast<std::size_t>(index), outcome);
  };
  details->Show();
  return details;
}

void TMainForm::LBMainKeyDown(wxKeyEvent& event) {
  const int key = event.GetKeyCode();
  if ((key == WXK_RETURN || key == WXK_NUMPAD_ENTER) && !event.HasAnyModifiers()) {
    ShowDetails(LBMain->GetSelection());
    return;
  }
  // GTK's own key for a context menu never reaches a list drawn by wx.
  if ((key == WXK_MENU && !event.HasAnyModifiers()) ||
      (key == WXK_F10 && event.GetModifiers() == wxMOD_SHIFT)) {
    const int row = std::max(LBMain->GetSelection(), 0);
    OpenListMenu(Controller.Count() > 0 ? LBMain->GetItemRect(row).GetBottomLeft() : wxPoint());
    return;
  }
  if ((key != WXK_DELETE && key != WXK_NUMPAD_DELETE) || event.HasAnyModifiers()) {
    event.Skip();
    return;
  }
  if (LBMain->GetSelection() != wxNOT_FOUND)
    Controller.Delete(static_cast<std::size_t>(LBMain->GetSelection()));
}

void TMainForm::FormCharHook(wxKeyEvent& event) {
  if (event.GetModifiers() == wxMOD_CONTROL && (event.GetKeyCode() == 'O')) {
    wxCommandEvent click(wxEVT_BUTTON, Button2->GetId());
    Button2Click(click);
    return;
  }
  if (event.GetModifiers() == wxMOD_CONTROL && event.GetKeyCode() == 'Z' && Controller.Undo())
    return;
  if (event.GetKeyCode() == WXK_ESCAPE && !event.HasAnyModifiers() && Controller.Escape()) return;
  event.Skip();
}

void TMainForm::LBMainMotion(wxMouseEvent& event) {
  event.Skip();
  const int index = LBMain->HitTest(event.GetPosition());
  const wxString tip =
      index < 0 ? wxString() : FromUtf8(Controller.ItemTip(static_cast<std::size_t>(index)));
  if (tip.empty()) {
    LBMain->UnsetToolTip();
  } else if (!LBMain->GetToolTip() || LBMain->GetToolTipText() != tip) {
    LBMain->SetToolTip(tip);
  }
}

void TMainForm::LBMainContextMenu(wxContextMenuEvent&) {
  OpenListMenu(wxDefaultPosition);
}

void TMainForm::OpenListMenu(const wxPoint& at) {
  // A row's tooltip left standing would cover the menu; the next move over a row brings it back.
  LBMain->UnsetToolTip();
  ListMenu(LBMain, Controller, at);
}

void TMainForm::setItems(const std::vector<std::string>& paths) {
  wxArrayString items;
  for (const std::string& path : paths) items.push_back(FromUtf8(path));
  LBMain->Set(items);
  LBMain->UnsetToolTip();
}

void TMainForm::appendItems(const std::vector<std::string>& paths) {
  wxArrayString items;
  for (const std::string& path : paths) items.push_back(FromUtf8(path));
  LBMain->Append(items);
}

void TMainForm::removeItem(std::size_t index) {
  LBMain->Delete(static_cast<unsigned>(index));
}

void TMainForm::setItemMark(std::size_t index, ItemMark mark) {
  LBMain->SetMark(static_cast<unsigned>(index), mark);
}

void TMainForm::selectItem(std::size_t index) {
  LBMain->SetSelection(static_cast<int>(index));
  LBMain->EnsureVisible(static_cast<int>(index));
}

void TMainForm::setPanelText(int panel, const std::string& text) {
  SBar->SetStatusText(FromUtf8(text), panel);
  sbarAccessible_->NameChanged();
}

bool TMainForm::panelFits(int panel, std::string_view text) const {
  wxRect field;
  if (!SBar->GetFieldRect(panel, field)) return true;
  return SBar->GetTextExtent(FromUtf8(std::string(text))).GetWidth() <=
         field.GetWidth() - 2 * CounterTextMargin;
}

void TMainForm::showMessage(const std::string& text, MessageKind kind) {
  const long icon = kind == MessageKind::Error     ? wxICON_ERROR
                    : kind == MessageKind::Warning ? wxICON_WARNING
                                                   : wxICON_NONE;
  MessageBox(FromUtf8(text), wxTheApp->GetAppDisplayName(), icon);
}

void TMainForm::showReport(const std::string& headline, const std::string& details,
                           const std::vector<std::string>& folders) {
  ReportBox(FromUtf8(headline), FromUtf8(details), folders, wxTheApp->GetAppDisplayName());
}

bool TMainForm::askQuestion(const std::string& text) {
  return Ask(FromUtf8(text), wxTheApp->GetAppDisplayName());
}

void TMainForm::focusList() {
  LBMain->SetFocus();
}

void TMainForm::closeWindow() {
  Destroy();
  // The deletion waits for the next idle time, which without a mouse move or a key would never
  // come: the closed window would stay on screen.
  wxWakeUpIdle();
}

bool TMainForm::showOpenDialog(OpenRequest& request) {
  OpenDialogState state;
  state.filter = DialogCrwFilter;
  state.folder = FromUtf8(request.folder);
  state.filterIndex = request.filterIndex;
  state.fileName = FromUtf8(request.fileName);
  state.multiple = request.multiple;
  state.title = FromUtf8(request.title);
  // GTK's dialog has no buffer limit: every confirmed selection is taken, however large.
  if (!DOpen(this, state)) return false;
  request.filterIndex = state.filterIndex;
  request.paths.clear();
  for (const wxString& path : state.paths) request.paths.push_back(path.utf8_string());
  return true;
}

void TMainForm::enableListCommands(bool enabled) {
  Button2->Enable(enabled);
  Button3->Enable(enabled);
}

void TMainForm::setTitle(const std::string& title) {
  SetTitle(FromUtf8(title));
}

void TMainForm::showBusy(bool busy) {
  if (!busy) {
    wxEndBusyCursor();
    return;
  }
  wxBeginBusyCursor();
  // No event is handled until the files are in, so the status line is painted now.
  SBar->Update();
}

void TMainForm::pumpEvents() {
  // Paints the new status text and handles the clicks queued so far, Close included.
  wxTheApp->Yield();
}

}  // namespace norvale
