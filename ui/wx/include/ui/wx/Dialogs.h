#pragma once

// The boxes and the open dialog of the wx window, each behind a function the window holds as a
// replaceable member, so that tests answer them without a modal loop.
#include <wx/arrstr.h>
#include <wx/string.h>

#include <functional>
#include <string>
#include <vector>

class wxPoint;
class wxMenu;
class wxWindow;

namespace norvale {

// What the open dialog is shown with and, once confirmed, what it hands back.
struct OpenDialogState {
  wxString filter;
  wxString folder;       // in: the folder the dialog opens on; empty for the working directory
  int filterIndex = 0;   // in: the filter shown; out: the filter in use when confirmed
  wxString fileName;     // in: the text of the name box
  wxArrayString paths;   // out: the chosen full paths, in the dialog's order
  bool multiple = true;  // in: several files may be chosen
  wxString title;        // in: empty for the toolkit's own
};

// Shows the open dialog; true when the user confirmed a selection.
using OpenDialogFunction = std::function<bool(wxWindow* parent, OpenDialogState& state)>;
// Shows a modal message box with an OK button, titled `title`, centred on the screen; `icon` is
// wxICON_NONE, wxICON_WARNING or wxICON_ERROR.
using MessageBoxFunction =
    std::function<void(const wxString& text, const wxString& title, long icon)>;
// Asks a yes-or-no question titled `title`; true for yes.
using QuestionFunction = std::function<bool(const wxString& text, const wxString& title)>;
// Opens a folder in the desktop's file manager; false, after a box that says what to install,
// when there is none.
using OpenFolderFunction = std::function<bool(const wxString& folder)>;
bool OpenFolder(const wxString& folder);
// Shows the report of a run: the headline, the list of files not written with their reasons in a
// form the user can copy, and the run's output folders, each of which "Open folder" opens.
using ReportBoxFunction =
    std::function<void(const wxString& headline, const wxString& details,
                       const std::vector<std::string>& folders, const wxString& title)>;

// Shows the folder chooser titled `title` on `folder`; true, with `folder` the chosen one, when the
// user confirmed.
using FolderDialogFunction =
    std::function<bool(wxWindow* parent, const wxString& title, wxString& folder)>;

bool ShowOpenDialog(wxWindow* parent, OpenDialogState& state);
bool ShowFolderDialog(wxWindow* parent, const wxString& title, wxString& folder);
void ShowMessageBox(const wxString& text, const wxString& title, long icon);
bool AskQuestion(const wxString& text, const wxString& title);
void ShowReportBox(const wxString& headline, const wxString& details,
                   const std::vector<std::string>& folders, const wxString& title);
// The same box, opening folders with `openFolder`.
void ShowReportBoxWith(const wxString& headline, const wxString& details,
                       const std::vector<std::string>& folders, const wxString& title,
                       const OpenFolderFunction& openFolder);

class MainController;
struct ListMenuEntry;
// The entries as the queue's context menu holds them, item i + 1 for entry i.
void FillListMenu(wxMenu& menu, const std::vector<ListMenuEntry>& entries);
// The queue's context menu at `at` in `list`'s coordinates (wxDefaultPosition: at the pointer).
void ShowListMenu(wxWindow* list, MainController& controller, const wxPoint& at);
using ListMenuFunction =
    std::function<void(wxWindow* list, MainController& controller, const wxPoint& at)>;

// The filter the open dialog is given: the labels of CrwFilter, with patterns that match ".crw"
// in any case (GTK's patterns are case-sensitive) and every file for "All Files" ("*.*" would hide
// names without an extension, which recovery tools leave).
inline constexpr const char* DialogCrwFilter = "CRW Files (*.CRW)|*.[cC][rR][wW]|All Files (*.*)|*";
// The card chooser's, as CardImageFilter; a device (/dev/sdb) is typed into the name box.
inline constexpr const char* DialogCardFilter =
    "Card images (*.img, *.dd, *.bin, *.raw)|*.[iI][mM][gG];*.[dD][dD];*.[bB][iI][nN];*.[rR][aA][wW]|"
    "All Files (*.*)|*";

}  // namespace norvale
