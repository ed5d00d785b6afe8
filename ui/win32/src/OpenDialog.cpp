/*
 * Asks the user for what to open: a removable drive, one or more files, or a folder.
 * ShowOpenDialog takes the longest path: with `drives` set it first goes through ChooseCardDrive,
 * and on the image-file answer it runs the system's file dialog, reopening it with a larger buffer
 * while the selection does not fit. SelectedPaths then splits that buffer into full paths. Answers
 * go back through the caller's own state, device or folder, which also supplies the starting
 * point; a cancelled dialog leaves them as they were.
 */
#include "ui/win32/OpenDialog.h"

#include <cderr.h>
#include <commctrl.h>
#include <commdlg.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>

#include "io/Device.h"
#include "ui/win32/ScopedWin.h"
#include "ui/win32/WinGui.h"

namespace norvale {
namespace {

// The chooser opens on the folder given, once its tree is there.
int CALLBACK FolderDialogOpened(HWND dialog, UINT message, LPARAM, LPARAM folder) {
  // TRUE marks the last argument as a path string, not an item id list. It points into
  // ShowFolderDialog's `start`, which outlives the dialog.
  if (message == BFFM_INITIALIZED && folder != 0)
    SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, folder);
  return 0;
}

// The chooser's button ids: the image file's, then one per drive in the order listed.
constexpr int ImageFileButton = 100;
// Drive i gets 101 + i. ImageFileButton and IDCANCEL (2) must stay below this range, so that
// neither is taken for a drive.
constexpr int FirstDriveButton = 101;

// The volume's label; empty when it has none, or no file system the system knows (a damaged card).
std::string VolumeLabel(char letter) {
  const std::wstring root = {static_cast<wchar_t>(letter), L':', L'\\'};
  std::vector<wchar_t> label(MAX_PATH + 1, L'\0');
  // A slot without a card fails quietly, not with the system's "insert a disk" box.
  DWORD errorMode = 0;
  // Set for this thread alone, so calls on other threads keep their own error handling.
  SetThreadErrorMode(SEM_FAILCRITICALERRORS, &errorMode);
  const bool known = GetVolumeInformationW(root.c_str(), label.data(),
                                           static_cast<DWORD>(label.size()), nullptr, nullptr,
                                           nullptr, nullptr, 0) != FALSE;
  // Put back before returning, or later disk errors on this thread would go unreported too.
  SetThreadErrorMode(errorMode, nullptr);
  return known ? wingui::Narrow(label.data()) : std::string();
}

}  // namespace

// Bit 0 of the mask stands for A: and bit 25 for Z:, so the letters come out in order. A mask of
// 20 (bits 2 and 4) has C: and E: looked up; if only E: is removable, the result is {'E'}.
std::vector<char> RemovableDrives(DWORD mask,
                                  const std::function<UINT(const std::wstring& root)>& typeOf) {
  std::vector<char> drives;
  for (int i = 0; i < 26; ++i) {
    const wchar_t letter = static_cast<wchar_t>(L'A' + i);
    if ((mask & (DWORD{1} << i)) != 0 && typeOf({letter, L':', L'\\'}) == DRIVE_REMOVABLE)
      drives.push_back(static_cast<char>('A' + i));
  }
  return drives;
}

// With the letter E and the label PHOTOS this gives "Card reader E: (PHOTOS)"; without a label it
// ends at the colon.
std::string CardDriveText(char letter, const std::string& label) {
  std::string text = std::string("Card reader ") + letter + ":";
  return label.empty() ? text : text + " (" + label + ")";
}

CardChoice ChooseCardDrive(HWND parent, const std::string& title, std::string& device) {
  const std::vector<char> drives = RemovableDrives(
      GetLogicalDrives(), [](const std::wstring& root) { return GetDriveTypeW(root.c_str()); });
  return ChooseCardDrive(parent, title, drives, device);
}

// `device` goes in as the last choice, to preselect its button, and is written only when Drive is
// returned. With no drives there is nothing to choose, so the answer is ImageFile without a
// dialog.
CardChoice ChooseCardDrive(HWND parent, const std::string& title, const std::vector<char>& drives,
                           std::string& device) {
  if (drives.empty()) return CardChoice::ImageFile;
  const auto last = WindowsDeviceOf(device);
  std::vector<std::wstring> texts;
  std::vector<TASKDIALOG_BUTTON> buttons;
  int preferred = FirstDriveButton;
  for (std::size_t i = 0; i < drives.size(); ++i) {
    texts.push_back(wingui::Widen(CardDriveText(drives[i], VolumeLabel(drives[i]))));
    if (last && last->drive == drives[i]) preferred = FirstDriveButton + static_cast<int>(i);
  }
  // A second loop, because the buttons keep pointers into `texts`: a push_back there could move
  // the strings and leave earlier pointers dangling.
  for (std::size_t i = 0; i < drives.size(); ++i)
    buttons.push_back({FirstDriveButton + static_cast<int>(i), texts[i].c_str()});
  const std::wstring fileText = wingui::Widen(CardImageFileChoice);
  buttons.push_back({ImageFileButton, fileText.c_str()});
  const std::wstring caption = wingui::Widen(wingui::ApplicationTitle());
  const std::wstring instruction = wingui::Widen(title);
  const std::wstring content = wingui::Widen(CardChooserText);
  TASKDIALOGCONFIG config{};
  config.cbSize = sizeof config;
  config.hwndParent = parent;
  config.dwFlags =
      TDF_USE_COMMAND_LINKS | TDF_ALLOW_DIALOG_CANCELLATION | TDF_POSITION_RELATIVE_TO_WINDOW;
  config.dwCommonButtons = TDCBF_CANCEL_BUTTON;
  config.pszWindowTitle = caption.c_str();
  config.pszMainInstruction = instruction.c_str();
  config.pszContent = content.c_str();
  config.cButtons = static_cast<UINT>(buttons.size());
  config.pButtons = buttons.data();
  config.nDefaultButton = preferred;
  int chosen = IDCANCEL;
  // If the chooser cannot be shown, the user still gets the file dialog.
  if (FAILED(TaskDialogIndirect(&config, &chosen, nullptr, nullptr))) return CardChoice::ImageFile;
  if (chosen == ImageFileButton) return CardChoice::ImageFile;
  const int index = chosen - FirstDriveButton;
  // Button 103 gives index 2, the third drive; IDCANCEL gives 2 - 101 = -99 and so ends here.
  if (index < 0 || index >= static_cast<int>(drives.size())) return CardChoice::Cancel;
  device = WindowsDeviceOf(std::string(1, drives[static_cast<std::size_t>(index)]) + ":")->path;
  return CardChoice::Drive;
}

// Turns "Images|*.img" into "Images\0*.img\0". The result has nulls inside, so code that copies it
// by its first terminator would lose the patterns.
std::wstring DialogFilter(std::string_view filter) {
  std::wstring wide = wingui::Widen(filter);
  std::replace(wide.begin(), wide.end(), L'|', L'\0');
  wide.push_back(L'\0');
  // c_str() adds the second terminator the list ends with.
  return wide;
}

// Uses the reported size plus one if that is larger than the current one, otherwise doubles: 1000
// with 5000 reported gives 5001, with 800 reported 2000. Zero means the limit is passed and the
// caller must give up.
std::size_t GrownOpenDialogBuffer(std::size_t current, std::uint16_t reported) {
  const std::size_t next = reported > current ? std::size_t{reported} + 1 : current * 2;
  return next > MaxOpenDialogChars ? 0 : next;
}

// "C:\pics", null, "a.img", null, "b.img" with offset 8 is a folder of length 7 and two names.
// "C:\pics\a.img" with the same offset has its first null at 13, so it is one full path.
std::vector<std::wstring> SelectedPaths(std::wstring_view buffer, std::size_t fileOffset) {
  std::vector<std::wstring> paths;
  // Without a terminator find gives npos; min turns that into the end of the buffer.
  const std::size_t first = std::min(buffer.find(L'\0'), buffer.size());
  if (first == 0) return paths;
  // Several files come back as the folder and then the names, the first name right after the
  // folder's terminator; a single file as one full path.
  if (fileOffset != first + 1) {
    paths.emplace_back(buffer.substr(0, first));
    return paths;
  }
  std::wstring folder(buffer.substr(0, first));
  // A drive's root already ends in a backslash and must not get a second one.
  if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
  std::size_t at = first + 1;
  // An empty name, the second of two nulls in a row, ends the list.
  while (at < buffer.size() && buffer[at] != L'\0') {
    const std::size_t end = std::min(buffer.find(L'\0', at), buffer.size());
    paths.push_back(folder + std::wstring(buffer.substr(at, end - at)));
    at = end + 1;
  }
  return paths;
}

bool ShowOpenDialog(HWND parent, OpenDialogState& state) {
  std::string lastName = state.fileName;
  std::string lastFolder = state.folder;
  if (state.drives) {
    std::string device = lastFolder + lastName;
    const CardChoice choice = ChooseCardDrive(parent, state.title, device);
    if (choice == CardChoice::Cancel) return false;
    if (choice == CardChoice::Drive) {
      state.paths = {device};
      return true;
    }
    // A drive chosen before is no file to show the dialog on.
    if (WindowsDeviceOf(lastFolder + lastName)) {
      lastName.clear();
      lastFolder.clear();
    }
  }
  const std::wstring filter = DialogFilter(state.filter);
  const std::wstring initialName = wingui::Widen(lastName);
  const std::wstring folder = wingui::Widen(lastFolder);
  const std::wstring title = wingui::Widen(state.title);
  std::size_t size = InitialOpenDialogChars;
  for (;;) {
    std::vector<wchar_t> buffer(size, L'\0');
    // Filled afresh on each pass, since a failed call overwrites the start of the buffer. One
    // place is kept for the terminator.
    std::copy_n(initialName.begin(), std::min(initialName.size(), size - 1), buffer.begin());

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = parent;
    ofn.lpstrFilter = filter.c_str();
    // The dialog counts filters from 1, the state from 0; the choice is converted back below.
    ofn.nFilterIndex = static_cast<DWORD>(state.filterIndex + 1);
    ofn.lpstrFile = buffer.data();
    ofn.nMaxFile = static_cast<DWORD>(size);
    ofn.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    ofn.lpstrTitle = title.empty() ? nullptr : title.c_str();
    ofn.Flags = OFN_EXPLORER | (state.multiple ? OFN_ALLOWMULTISELECT : 0u) | OFN_FILEMUSTEXIST |
                OFN_HIDEREADONLY | OFN_ENABLESIZING;
    if (GetOpenFileNameW(&ofn)) {
      state.filterIndex = static_cast<int>(ofn.nFilterIndex) - 1;
      state.paths.clear();
      // The view needs its explicit length: made from the pointer alone, it would stop after the
      // folder.
      for (const auto& path : SelectedPaths({buffer.data(), buffer.size()}, ofn.nFileOffset))
        state.paths.push_back(wingui::Narrow(path));
      return true;
    }
    // A plain cancel reports no error and leaves here as well.
    if (CommDlgExtendedError() != FNERR_BUFFERTOOSMALL) return false;
    // The dialog has closed without a selection; it opens again with room for the one just made.
    std::uint16_t reported = 0;
    // On this error the dialog puts the size it needed into the first two bytes of the buffer.
    std::memcpy(&reported, buffer.data(), sizeof reported);
    size = GrownOpenDialogBuffer(size, reported);
    if (size == 0) return false;
  }
}

bool ShowFolderDialog(HWND parent, const std::string& title, std::string& folder) {
  // The resizable chooser with its "Make New Folder" button runs on COM.
  const wingui::ScopedCom com;
  const std::wstring wideTitle = wingui::Widen(title);
  const std::wstring start = wingui::Widen(folder);
  BROWSEINFOW info{};
  info.hwndOwner = parent;
  info.lpszTitle = wideTitle.c_str();
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
  info.lpfn = FolderDialogOpened;
  // Only the pointer is passed, so `start` has to live until the chooser returns.
  info.lParam = start.empty() ? 0 : reinterpret_cast<LPARAM>(start.c_str());
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
  if (chosen == nullptr) return false;
  // Room for long paths, well beyond MAX_PATH.
  std::vector<wchar_t> path(32768, L'\0');
  const bool named = SHGetPathFromIDListEx(chosen, path.data(), static_cast<DWORD>(path.size()),
                                           GPFIDL_DEFAULT) != FALSE;
  // The id list belongs to the caller; freeing it before the test covers both ways out.
  CoTaskMemFree(chosen);
  if (!named) return false;
  folder = wingui::Narrow(path.data());
  return true;
}

}  // namespace norvale
