#pragma once

// The main window on Windows, on the system's own controls.
#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/FormLayout.h"
#include "ui/MainController.h"
#include "ui/win32/DetailsForm.h"
#include "ui/win32/OpenDialog.h"
#include "ui/win32/QueueListAccessible.h"
#include "ui/win32/ReportBox.h"
#include "ui/win32/ScopedWin.h"
#include "ui/win32/TaskbarProgress.h"
#include "ui/win32/WinGui.h"

namespace norvale {

// The main window: banner, queue of CRW files, Select / Clear / Decode and a three-panel status
// bar. What it does is the controller's; the window creates, lays out and paints its controls,
// routes the keys and shows what the controller tells it.
class TMainForm : public wingui::Wnd, public MainView {
 public:
  TMainForm();
  ~TMainForm() override;

  wingui::Button Button1;  // Decode
  wingui::ListBox LBMain;
  wingui::Button Button2;  // Select
  wingui::Button Button3;  // Clear
  wingui::StatusBar SBar;
  wingui::BevelPanel Panel1;
  OpenDialogFunction DOpen = ShowOpenDialog;
  FolderDialogFunction DFolder = ShowFolderDialog;
  wingui::IconImage Image1;
  wingui::Label L1;
  wingui::Label Label2;

  // Replaceable so that tests can answer message boxes without a modal loop.
  MessageBoxFunction MessageBox = ShowMessageBox;
  QuestionFunction AskQuestion = AskYesNo;
  ReportBoxFunction ReportBox = ShowReportBox;
  // The full path of the item under the mouse, and its outcome once a run has looked at it.
  wingui::ToolTip LBMainTip;
  // The list's name and each row's name and outcome, for screen readers.
  QueueListAccessible LBMainAccessible;
  // The program ends its event loop when this window is gone.
  bool QuitOnDestroy = false;

  MainController Controller{*this};
  TaskbarProgress Taskbar;

  void Button2Click();
  void Button3Click();
  void Button1Click();
  void FormCreate();

  // Enter opens the selected item's details; Delete removes it.
  bool LBMainKeyDown(WPARAM key);
  // Opens the details window of item `index`, also during a run; null for no item.
  TDetailsForm* ShowDetails(int index);
  // The details windows still open.
  std::vector<TDetailsForm*> DetailsForms() const;
  // Ctrl+O opens Select, Ctrl+Z undoes and Ctrl+R recovers from a card, wherever the focus is;
  // Escape during a run asks whether to stop.
  bool PreTranslateMessage(MSG& msg) override;
  // The list's context menu at `screen`: the controller's commands.
  void LBMainContextMenu(POINT screen);
  // The system menu's "About Norvale": the name, version and maker in a message box.
  void ShowAbout();

  void Show(int command = SW_SHOWNORMAL);
  // The monitor's DPI.
  UINT Dpi() const { return dpi_; }
  // The DPI the layout and the form's font are scaled for: the monitor's, grown by the desktop's
  // text size, since text that grows in a fixed layout would be cut.
  UINT LayoutDpi() const { return layoutDpi_; }

  // MainView
  void setItems(const std::vector<std::string>& paths) override;
  void appendItems(const std::vector<std::string>& paths) override;
  void removeItem(std::size_t index) override;
  void setItemMark(std::size_t index, ItemMark mark) override;
  void selectItem(std::size_t index) override;
  void setPanelText(int panel, const std::string& text) override;
  bool panelFits(int panel, std::string_view text) const override;
  void showMessage(const std::string& text, MessageKind kind) override;
  void showReport(const std::string& headline, const std::string& details,
                  const std::vector<std::string>& folders) override;
  bool askQuestion(const std::string& text) override;
  void focusList() override;
  void closeWindow() override;
  bool showOpenDialog(OpenRequest& request) override;
  bool showFolderDialog(const std::string& title, std::string& folder) override;
  void pumpEvents() override;
  void showRunProgress(std::size_t done, std::size_t total) override;
  void showRunFailed() override;
  void enableListCommands(bool enabled) override;
  void setTitle(const std::string& title) override;
  void showBusy(bool busy) override;

 protected:
  LRESULT WndProc(UINT msg, WPARAM wp, LPARAM lp) override;

 private:
  void CreateComponents();
  // Places and sizes everything for `dpi`, with fonts and icon to match.
  void Layout(UINT dpi);

  UINT dpi_ = 96;
  UINT layoutDpi_ = 96;
  wingui::ScopedFont formFont_;
  wingui::ScopedFont statusFont_;
  HWND lastFocus_ = nullptr;
  // Items with a mark; while there is none, the texts start at the list's left edge.
  std::size_t marked_ = 0;
  // The list's rows as it holds them. A row painted or marked reads them here: wine answered each
  // message to the list, subclassed then, with trips to its server, and over a run's pumps those
  // trips took more time than the painting.
  struct Row {
    std::string text;
    ItemMark mark = ItemMark::None;
  };
  std::vector<Row> rows_;
  // The list's paint count when the whole list was last made to repaint: until it paints, a row
  // changed needs no repaint of its own.
  std::optional<std::size_t> wholeListAt_;
  // Owned here and let go once their windows are closed.
  std::vector<std::unique_ptr<TDetailsForm>> details_;
};

}  // namespace norvale
