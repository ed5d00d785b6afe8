#pragma once

#include <wx/arrstr.h>
#include <wx/frame.h>
#include <wx/string.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/FormLayout.h"
#include "ui/MainController.h"
#include "ui/wx/Accessible.h"
#include "ui/wx/Dialogs.h"
#include "ui/wx/QueueListBox.h"

class wxButton;
class wxKeyEvent;
class wxModalDialogHook;
class wxPanel;
class wxStaticBitmap;
class wxStaticText;
class wxStatusBar;

namespace norvale {

// The main window: banner, queue of CRW files, Select / Clear / Decode and a three-field status
// bar. What it does is the controller's; the window creates, lays out and paints its controls,
// routes the keys and shows what the controller tells it.
class TMainForm : public wxFrame, public MainView {
 public:
  TMainForm();
  ~TMainForm() override;

  wxButton* Button1 = nullptr;  // Decode
  TQueueListBox* LBMain = nullptr;
  wxButton* Button2 = nullptr;  // Select
  wxButton* Button3 = nullptr;  // Clear
  wxStatusBar* SBar = nullptr;
  wxPanel* Panel1 = nullptr;
  OpenDialogFunction DOpen = ShowOpenDialog;
  FolderDialogFunction DFolder = ShowFolderDialog;
  wxStaticBitmap* Image1 = nullptr;
  wxStaticText* L1 = nullptr;
  wxStaticText* Label2 = nullptr;

  // Replaceable so that tests can answer message boxes without a modal loop.
  MessageBoxFunction MessageBox = ShowMessageBox;
  QuestionFunction Ask = AskQuestion;
  ReportBoxFunction ReportBox = ShowReportBox;
  ListMenuFunction ListMenu = ShowListMenu;

  MainController Controller{*this};

  void Button2Click(wxCommandEvent& event);
  void Button3Click(wxCommandEvent& event);
  void Button1Click(wxCommandEvent& event);
  void FormCreate();

  // Files and folders dropped onto the list; true when anything was queued.
  bool LBMainDropFiles(const wxArrayString& paths);
  // Enter opens the selected item's details; Delete removes it; Shift+F10 and the Menu key open
  // the context menu at the selected item.
  void LBMainKeyDown(wxKeyEvent& event);
  // A double-click on a queued item opens its details window (also during a run).
  void LBMainDblClick(wxCommandEvent& event);
  // Opens the details window of item `index`; null when there is no such item.
  wxWindow* ShowDetails(int index);
  // Ctrl+O opens Select, Ctrl+Z undoes and Ctrl+R recovers from a card, wherever the focus is;
  // Escape during a run asks whether to stop.
  void FormCharHook(wxKeyEvent& event);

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
  void enableListCommands(bool enabled) override;
  void setTitle(const std::string& title) override;
  void showBusy(bool busy) override;

 private:
  struct Scale;
  // The controls in tab order, then the handlers.
  void CreateComponents();
  // Sizes the window for the layout and keeps it on the work area; returns its client size.
  wxSize PlaceForm(const Scale& scale);
  // Decode, the list in its frame, Select and Clear.
  void CreateCommands(wxPanel& form, const Scale& scale);
  void CreateSBar(wxPanel& form, const Scale& scale);
  // The white banner: the icon, the name and the notice.
  void CreateBanner(wxPanel& form, const Scale& scale);
  void BindHandlers();
  void FormClose(wxCloseEvent& event);
  void Panel1Paint(wxPaintEvent& event);
  void LBMainMotion(wxMouseEvent& event);
  void LBMainContextMenu(wxContextMenuEvent& event);
  void OpenListMenu(const wxPoint& at);

  // The status bar as screen readers hear it: its panels' texts.
  std::unique_ptr<TAccessible> sbarAccessible_;
  // Tells the controller of every modal dialog wx runs, the details window's included.
  std::unique_ptr<wxModalDialogHook> modalHook_;
};

}  // namespace norvale
