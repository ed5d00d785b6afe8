#include "ui/wx/Dialogs.h"

#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/dialog.h>
#include <wx/filedlg.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

namespace norvale {

bool ShowOpenDialog(wxWindow* parent, OpenDialogState& state) {
  wxFileDialog dialog(parent, wxFileSelectorPromptStr, state.folder, state.fileName, state.filter,
                      wxFD_OPEN | (state.multiple ? wxFD_MULTIPLE : 0) | wxFD_FILE_MUST_EXIST);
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

}  // namespace norvale
