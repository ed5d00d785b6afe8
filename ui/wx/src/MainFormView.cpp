// The main window's side of MainView: what the controller tells it to show, and the boxes and
// dialog it asks for.
#include <wx/app.h>
#include <wx/button.h>
#include <wx/statusbr.h>
#include <wx/utils.h>

#include <string>
#include <vector>

#include "ui/wx/MainUnit.h"

namespace norvale {
namespace {

// The status bar keeps a few pixels of margin on each side of a field's text.
constexpr int CounterTextMargin = 4;

wxString FromUtf8(const std::string& text) {
  return wxString::FromUTF8(text.data(), text.size());
}

}  // namespace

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
  state.filter = request.kind == OpenKind::CardImage ? DialogCardFilter : DialogCrwFilter;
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

bool TMainForm::showFolderDialog(const std::string& title, std::string& folder) {
  wxString chosen = FromUtf8(folder);
  if (!DFolder(this, FromUtf8(title), chosen)) return false;
  folder = chosen.utf8_string();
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
