// The main window's side of MainView: what the controller tells it to show, and the boxes and
// dialog it asks for.
#include <windows.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "ui/win32/MainUnit.h"

namespace norvale {
namespace {

// Adds the items with one redraw for them all: a list that redraws and grows its storage for each
// item takes seconds over a dropped card.
void AddItems(wingui::ListBox& list, const std::vector<std::string>& paths) {
  if (paths.empty()) return;
  std::size_t characters = 0;
  for (const std::string& path : paths) characters += path.size() + 1;
  SendMessageW(list.hwnd, WM_SETREDRAW, FALSE, 0);
  SendMessageW(list.hwnd, LB_INITSTORAGE, paths.size(),
               static_cast<LPARAM>(characters * sizeof(wchar_t)));
  for (const std::string& path : paths) list.Add(path);
  SendMessageW(list.hwnd, WM_SETREDRAW, TRUE, 0);
  InvalidateRect(list.hwnd, nullptr, TRUE);
}

}  // namespace

void TMainForm::setItems(const std::vector<std::string>& paths) {
  LBMain.Clear();
  rows_.clear();
  marked_ = 0;
  appendItems(paths);
}

void TMainForm::appendItems(const std::vector<std::string>& paths) {
  rows_.reserve(rows_.size() + paths.size());
  for (const std::string& path : paths) rows_.push_back({path, ItemMark::None});
  AddItems(LBMain, paths);
}

void TMainForm::removeItem(std::size_t index) {
  if (index >= rows_.size()) return;
  if (rows_[index].mark != ItemMark::None) --marked_;
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(index));
  LBMain.Delete(static_cast<int>(index));
}

void TMainForm::setItemMark(std::size_t index, ItemMark mark) {
  if (index >= rows_.size()) return;
  const int item = static_cast<int>(index);
  const bool before = rows_[index].mark != ItemMark::None, after = mark != ItemMark::None;
  rows_[index].mark = mark;
  LBMain.SetItemData(item, static_cast<LPARAM>(mark));
  if (after && !before) ++marked_;
  if (before && !after) --marked_;
  // The first mark and the last one move every text; otherwise only this item changes.
  if (before != after && marked_ == (after ? 1u : 0u)) {
    InvalidateRect(LBMain.hwnd, nullptr, TRUE);
    wholeListAt_ = LBMain.Paints();
  } else if (wholeListAt_ != LBMain.Paints()) {
    LBMain.RedrawItem(item);
  }
  LBMainAccessible.NameChanged(item);
}

void TMainForm::selectItem(std::size_t index) {
  // LB_SETCURSEL scrolls the item into view. Left to paint, the list repaints the rows it touches
  // at once, one by one, and scrolls its window: under wine that is dozens of trips to its server
  // in every pump of a run. Not painting, it only moves; the next paint shows all of it at once.
  SendMessageW(LBMain.hwnd, WM_SETREDRAW, FALSE, 0);
  LBMain.SetSelection(static_cast<int>(index));
  SendMessageW(LBMain.hwnd, WM_SETREDRAW, TRUE, 0);
  // Every row redraws its whole rectangle, and rows only move when they fill the list.
  InvalidateRect(LBMain.hwnd, nullptr, FALSE);
  wholeListAt_ = LBMain.Paints();
}

void TMainForm::setPanelText(int panel, const std::string& text) {
  SBar.SetPanelText(panel, text);
}

bool TMainForm::panelFits(int panel, std::string_view text) const {
  return SBar.TextFits(panel, text);
}

void TMainForm::showMessage(const std::string& text, MessageKind kind) {
  MessageBox(text, wingui::ApplicationTitle(),
             kind == MessageKind::Error     ? MB_ICONERROR
             : kind == MessageKind::Warning ? MB_ICONWARNING
                                            : 0u);
}

void TMainForm::showReport(const std::string& headline, const std::string& details,
                           const std::vector<std::string>& folders) {
  ReportBox(details.empty() ? headline : headline + "\n" + details, wingui::ApplicationTitle(),
            folders);
}

void TMainForm::enableListCommands(bool enabled) {
  EnableWindow(Button2.hwnd, enabled);
  EnableWindow(Button3.hwnd, enabled);
}

void TMainForm::setTitle(const std::string& title) {
  SetWindowTextW(hwnd, wingui::Widen(title).c_str());
}

bool TMainForm::askQuestion(const std::string& text) {
  return AskQuestion(text, wingui::ApplicationTitle());
}

void TMainForm::focusList() {
  // The window takes no activation back from another program, and gets the list when it is
  // activated.
  lastFocus_ = LBMain.hwnd;
  if (GetActiveWindow() == hwnd) LBMain.Focus();
}

void TMainForm::closeWindow() {
  if (hwnd) DestroyWindow(hwnd);
}

bool TMainForm::showOpenDialog(OpenRequest& request) {
  OpenDialogState state;
  state.filter = request.kind == OpenKind::CardImage ? CardImageFilter : CrwFilter;
  state.filterIndex = request.filterIndex;
  state.fileName = request.fileName;
  state.folder = request.folder;
  state.multiple = request.multiple;
  state.title = request.title;
  state.drives = request.kind == OpenKind::CardImage;
  if (!DOpen(hwnd, state)) return false;
  request.filterIndex = state.filterIndex;
  request.paths = std::move(state.paths);
  return true;
}

bool TMainForm::showFolderDialog(const std::string& title, std::string& folder) {
  return DFolder(hwnd, title, folder);
}

void TMainForm::showBusy(bool busy) {
  // No message is handled until the files are in, so the cursor and the status line change now;
  // the list's own cursor is the arrow.
  SetCursor(LoadCursorW(nullptr, busy ? IDC_WAIT : IDC_ARROW));
  if (busy) UpdateWindow(SBar.hwnd);
}

void TMainForm::pumpEvents() {
  // Paints the new status text and handles the clicks queued so far, a close included.
  wingui::PumpPendingMessages(hwnd);
}

void TMainForm::showRunProgress(std::size_t done, std::size_t total) {
  Taskbar.Show(hwnd, done, total);
}

void TMainForm::showRunFailed() {
  Taskbar.ShowFailed(hwnd);
}

}  // namespace norvale
