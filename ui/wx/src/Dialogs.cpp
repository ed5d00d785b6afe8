#include "ui/wx/Dialogs.h"

#include <wx/app.h>
#include <wx/artprov.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dialog.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/listbox.h>
#include <wx/menu.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/utils.h>

#include "ui/FormLayout.h"
#include "ui/MainController.h"

namespace norvale {

bool ShowOpenDialog(wxWindow* parent, OpenDialogState& state) {
  wxFileDialog dialog(parent, state.title.empty() ? wxString(wxFileSelectorPromptStr) : state.title,
                      state.folder, state.fileName, state.filter,
                      wxFD_OPEN | (state.multiple ? wxFD_MULTIPLE : 0) | wxFD_FILE_MUST_EXIST);
  dialog.SetFilterIndex(state.filterIndex);
  if (dialog.ShowModal() != wxID_OK) return false;
  state.filterIndex = dialog.GetFilterIndex();
  state.paths.clear();
  dialog.GetPaths(state.paths);
  return true;
}

bool ShowFolderDialog(wxWindow* parent, const wxString& title, wxString& folder) {
  wxDirDialog dialog(parent, title, folder, wxDD_DEFAULT_STYLE | wxDD_NEW_DIR_BUTTON);
  if (dialog.ShowModal() != wxID_OK) return false;
  folder = dialog.GetPath();
  return true;
}

namespace {

// GTK's own message box is only as wide as its text, and the window manager cuts a longer title
// to fit: "Ready." under the application's title read "Vardex Decoder F...". This box is at least
// as wide as its title and the frame's close button. `buttons` as for wxMessageBox.
int ShowTitledBox(const wxString& text, const wxString& title, long buttons, long icon) {
  // No parent: the box is centred on the screen, not on the window.
  wxDialog dialog(nullptr, wxID_ANY, title);
  auto* message = new wxBoxSizer(wxHORIZONTAL);
  if (icon != wxICON_NONE) {
    message->Add(new wxStaticBitmap(&dialog, wxID_ANY, wxArtProvider::GetMessageBoxIcon(icon)),
                 wxSizerFlags().Border(wxRIGHT));
  }
  message->Add(new wxStaticText(&dialog, wxID_ANY, text), wxSizerFlags(1).Centre());
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(message, wxSizerFlags(1).Expand().DoubleBorder());
  column->Add(dialog.CreateStdDialogButtonSizer(buttons), wxSizerFlags().Expand().Border());
  // Window managers draw titles bold, at about the size of the desktop's font.
  const wxFont titleFont = dialog.GetFont().Bold();
  int titleWidth = 0, titleHeight = 0;
  dialog.GetTextExtent(title, &titleWidth, &titleHeight, nullptr, nullptr, &titleFont);
  column->Add(titleWidth + dialog.FromDIP(96), 0);
  if (buttons & wxYES) {
    dialog.SetAffirmativeId(wxID_YES);
    dialog.SetEscapeId(wxID_NO);
  }
  dialog.SetSizerAndFit(column);
  dialog.Centre(wxBOTH);
  return dialog.ShowModal();
}

}  // namespace

void ShowMessageBox(const wxString& text, const wxString& title, long icon) {
  ShowTitledBox(text, title, wxOK, icon);
}

bool AskQuestion(const wxString& text, const wxString& title) {
  return ShowTitledBox(text, title, wxYES_NO | wxNO_DEFAULT, wxICON_QUESTION) == wxID_YES;
}

bool OpenFolder(const wxString& folder) {
  // The desktop's own handler (xdg-open on Linux), given the folder as an argument of its own.
  if (wxLaunchDefaultApplication(folder)) return true;
  // Without it the button would do nothing at all; the user learns what to install, and where the
  // folder is meanwhile.
  ShowMessageBox(wxString::FromUTF8(NoFileManagerText) + "\n" + folder,
                 wxTheApp->GetAppDisplayName(), wxICON_WARNING);
  return false;
}

void ShowReportBox(const wxString& headline, const wxString& details,
                   const std::vector<std::string>& folders, const wxString& title) {
  ShowReportBoxWith(headline, details, folders, title, OpenFolder);
}

void ShowReportBoxWith(const wxString& headline, const wxString& details,
                       const std::vector<std::string>& folders, const wxString& title,
                       const OpenFolderFunction& openFolder) {
  wxDialog dialog(nullptr, wxID_ANY, title, wxDefaultPosition, wxDefaultSize,
                  wxDEFAULT_DIALOG_STYLE | wxRESIZE_BORDER);
  auto* column = new wxBoxSizer(wxVERTICAL);
  column->Add(new wxStaticText(&dialog, wxID_ANY, headline), wxSizerFlags().Border());
  // Read-only but selectable, so the list can be copied into a mail or a file.
  auto* list = new wxTextCtrl(&dialog, wxID_ANY, details, wxDefaultPosition,
                              dialog.FromDIP(wxSize(560, 120)),
                              wxTE_MULTILINE | wxTE_READONLY | wxTE_DONTWRAP);
  list->Show(!details.empty());
  column->Add(list, wxSizerFlags(1).Expand().Border(wxLEFT | wxRIGHT));
  wxString report = details.empty() ? headline : headline + "\n" + details;
  auto* buttons = new wxBoxSizer(wxHORIZONTAL);
  if (!folders.empty()) {
    report += "\n" + wxString(OutputFoldersHeading);
    wxArrayString names;
    for (const std::string& folder : folders) {
      names.push_back(wxString::FromUTF8(folder));
      report += "\n" + names.back();
    }
    column->Add(new wxStaticText(&dialog, wxID_ANY, OutputFoldersHeading),
                wxSizerFlags().Border(wxLEFT | wxRIGHT | wxTOP));
    auto* places = new wxListBox(&dialog, wxID_ANY, wxDefaultPosition,
                                 dialog.FromDIP(wxSize(560, 60)), names, wxLB_SINGLE);
    places->SetSelection(0);
    column->Add(places, wxSizerFlags().Expand().Border(wxLEFT | wxRIGHT));
    auto* open = new wxButton(&dialog, wxID_OPEN, OpenFolderCaption);
    const auto openSelected = [places, &openFolder](wxCommandEvent&) {
      if (places->GetSelection() != wxNOT_FOUND) openFolder(places->GetStringSelection());
    };
    open->Bind(wxEVT_BUTTON, openSelected);
    places->Bind(wxEVT_LISTBOX_DCLICK, openSelected);
    buttons->Add(open, wxSizerFlags().Border(wxRIGHT));
  }
  auto* copy = new wxButton(&dialog, wxID_COPY, "Copy");
  copy->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
    if (wxTheClipboard->Open()) {
      wxTheClipboard->SetData(new wxTextDataObject(report));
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

void FillListMenu(wxMenu& menu, const std::vector<ListMenuEntry>& entries) {
  // The captions are UTF-8 ("…"); wx would read a plain char string in the C library's locale,
  // which turns such a caption into an empty item.
  for (std::size_t i = 0; i < entries.size(); ++i) {
    menu.Append(static_cast<int>(i) + 1, wxString::FromUTF8(entries[i].caption))
        ->Enable(entries[i].enabled);
  }
}

void ShowListMenu(wxWindow* list, MainController& controller, const wxPoint& at) {
  wxMenu menu;
  const std::vector<ListMenuEntry> entries = controller.ListMenu();
  FillListMenu(menu, entries);
  // Chosen after the menu has closed, so that the list it changes is not under an open menu.
  int chosen = wxID_NONE;
  {
    // The menu's own loop may run inside a run's pump.
    const MainController::ModalScope modal(controller);
    chosen = list->GetPopupMenuSelectionFromUser(menu, at);
  }
  if (chosen >= 1 && static_cast<std::size_t>(chosen) <= entries.size())
    controller.Run(entries[static_cast<std::size_t>(chosen) - 1].command);
}

}  // namespace norvale
