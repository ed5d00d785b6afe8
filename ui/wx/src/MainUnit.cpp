#include "ui/wx/MainUnit.h"

#include <wx/bmpbndl.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/dnd.h>
#include <wx/iconbndl.h>
#include <wx/modalhook.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/statusbr.h>
#include <wx/tooltip.h>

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

// The layout is in pixels at 96 dpi, for 8-point text; where the desktop's font is larger than
// that, or its text scaled up (GNOME's large text), the layout grows with it, so that no caption
// is cut.
struct TMainForm::Scale {
  const wxWindow& window;
  double text = FormTextScale();

  int px(int designed) const {
    return window.FromDIP(static_cast<int>(std::lround(designed * text)));
  }
  wxPoint at(const FormRect& r) const { return wxPoint(px(r.left), px(r.top)); }
  wxSize size(const FormRect& r) const { return wxSize(px(r.width), px(r.height)); }
};

void TMainForm::CreateComponents() {
  // The desktop's own font, as in every other window there.
  SetFont(DesktopFont());
  SetBackgroundColour(wxSystemSettings::GetColour(wxSYS_COLOUR_BTNFACE));
  wxIconBundle icons;
  icons.AddIcon(wxIcon(norvale16_xpm));
  icons.AddIcon(wxIcon(norvale32_xpm));
  icons.AddIcon(wxIcon(norvale64_xpm));
  SetIcons(icons);

  const Scale scale{*this};
  const wxSize client = PlaceForm(scale);
  // One panel fills the client area so that Tab moves between the controls; its children are
  // created in tab order (Decode, list, Select, Clear).
  auto* form = new wxPanel(this, wxID_ANY, wxPoint(0, 0), client, wxTAB_TRAVERSAL);
  CreateCommands(*form, scale);
  CreateSBar(*form, scale);
  CreateBanner(*form, scale);
  BindHandlers();
  Button1->SetFocus();
}

wxSize TMainForm::PlaceForm(const Scale& scale) {
  const wxSize client(scale.px(MainFormRect.width), scale.px(MainFormRect.height));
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
  return client;
}

void TMainForm::CreateCommands(wxPanel& form, const Scale& scale) {
  Button1 = new wxButton(&form, wxID_ANY, Mnemonic(DecodeCaption), scale.at(Button1Rect),
                         scale.size(Button1Rect));
  // Rows of the designed height, or of the text's where the font is taller.
  const int itemHeight = std::max(scale.px(LBMainItemHeight), GetCharHeight() + 2);
  LBMain = new TQueueListBox(&form, wxID_ANY, scale.at(LBMainRect), scale.size(LBMainRect),
                             itemHeight, wxLB_SINGLE | wxBORDER_NONE);
  // GTK frames only the lists it draws itself; the form draws this one's frame just outside it,
  // in the selection colour while the list has the focus (also when no row is selected).
  // The handlers hold the list itself: its focus goes while the form is taken apart.
  TQueueListBox* list = LBMain;
  wxPanel* panel = &form;
  form.Bind(wxEVT_PAINT, [list, panel](wxPaintEvent&) {
    wxPaintDC dc(panel);
    dc.SetPen(wxPen(wxSystemSettings::GetColour(list->HasFocus() ? wxSYS_COLOUR_HIGHLIGHT
                                                                 : wxSYS_COLOUR_BTNSHADOW)));
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(list->GetRect().Inflate(1));
  });
  const auto listFocus = [list, panel](wxFocusEvent& event) {
    event.Skip();
    if (!panel->IsBeingDeleted()) panel->RefreshRect(list->GetRect().Inflate(1));
  };
  LBMain->Bind(wxEVT_SET_FOCUS, listFocus);
  LBMain->Bind(wxEVT_KILL_FOCUS, listFocus);
  Button2 = new wxButton(&form, wxID_ANY, Mnemonic(SelectCaption), scale.at(Button2Rect),
                         scale.size(Button2Rect));
  Button3 = new wxButton(&form, wxID_ANY, Mnemonic(ClearCaption), scale.at(Button3Rect),
                         scale.size(Button3Rect));
}

void TMainForm::CreateSBar(wxPanel& form, const Scale& scale) {
  SBar = new TStatusBar(&form, wxID_ANY, wxFULL_REPAINT_ON_RESIZE);
  wxFont barFont = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  // GTK's GUI font is taller than the 19-pixel bar was drawn for, and the contact line wider than
  // its panel; there it drops to 8 points.
  int textWidth = 0, textHeight = 0;
  GetTextExtent(FromUtf8(ContactLine()), &textWidth, &textHeight, nullptr, nullptr, &barFont);
  if (textHeight > scale.px(SBarRect.height) - 4 ||
      textWidth > scale.px(SBarPanelWidths[StatusPanelIndex]) - 8)
    barFont.SetPointSize(FormFontPoints);
  SBar->SetFont(barFont);
  constexpr int panels = static_cast<int>(std::size(SBarPanelWidths));
  int widths[panels];
  for (int i = 0; i < panels; ++i)
    widths[i] = SBarPanelWidths[i] < 0 ? SBarPanelWidths[i] : scale.px(SBarPanelWidths[i]);
  SBar->SetFieldsCount(panels, widths);
  SBar->SetSize(wxRect(scale.at(SBarRect), scale.size(SBarRect)));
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
}

void TMainForm::CreateBanner(wxPanel& form, const Scale& scale) {
  Panel1 = new TBannerPanel(&form, wxID_ANY, scale.at(Panel1Rect), scale.size(Panel1Rect),
                            wxBORDER_NONE);
  Panel1->SetBackgroundColour(*wxWHITE);
  // The banner is white in every theme, so its text is black in every theme too.
  Panel1->SetForegroundColour(*wxBLACK);
  Panel1->Bind(wxEVT_PAINT, &TMainForm::Panel1Paint, this);
  // The 64-pixel drawing serves scale factors above 100%, instead of a blocky upscale.
  wxBitmapBundle picture =
      wxBitmapBundle::FromBitmaps(wxBitmap(norvale32_xpm), wxBitmap(norvale64_xpm));
  if (scale.text > 1.0) {
    // Large text grows the picture with its place, drawn from the larger drawing.
    const double screenScale = GetDPIScaleFactor();
    wxBitmap grown = picture.GetBitmap(scale.size(Image1Rect) * screenScale);
    grown.SetScaleFactor(screenScale);
    picture = wxBitmapBundle(grown);
  }
  Image1 =
      new wxStaticBitmap(Panel1, wxID_ANY, picture, scale.at(Image1Rect), scale.size(Image1Rect));
  L1 = new wxStaticText(Panel1, wxID_ANY, wxEmptyString, scale.at(L1Rect));
  Label2 = new wxStaticText(Panel1, wxID_ANY, Label2Notice, scale.at(Label2Rect),
                            scale.size(Label2Rect), wxST_NO_AUTORESIZE);
  L1->SetForegroundColour(*wxBLACK);
  Label2->SetForegroundColour(*wxBLACK);
}

void TMainForm::BindHandlers() {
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
  if (event.GetModifiers() == wxMOD_CONTROL && event.GetKeyCode() == 'R') {
    Controller.RecoverFromCard();
    return;
  }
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

}  // namespace norvale
