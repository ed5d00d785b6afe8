#include "ui/win32/OpenDialog.h"

#include <cderr.h>
#include <commdlg.h>
#include <shlobj.h>

#include <algorithm>
#include <cstring>

#include "ui/win32/ScopedWin.h"
#include "ui/win32/WinGui.h"

namespace norvale {
namespace {

// The chooser opens on the folder given, once its tree is there.
int CALLBACK FolderDialogOpened(HWND dialog, UINT message, LPARAM, LPARAM folder) {
  if (message == BFFM_INITIALIZED && folder != 0)
    SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, folder);
  return 0;
}

}  // namespace

std::wstring DialogFilter(std::string_view filter) {
  std::wstring wide = wingui::Widen(filter);
  std::replace(wide.begin(), wide.end(), L'|', L'\0');
  wide.push_back(L'\0');
  // c_str() adds the second terminator the list ends with.
  return wide;
}

std::size_t GrownOpenDialogBuffer(std::size_t current, std::uint16_t reported) {
  const std::size_t next = reported > current ? std::size_t{reported} + 1 : current * 2;
  return next > MaxOpenDialogChars ? 0 : next;
}

std::vector<std::wstring> SelectedPaths(std::wstring_view buffer, std::size_t fileOffset) {
  std::vector<std::wstring> paths;
  const std::size_t first = std::min(buffer.find(L'\0'), buffer.size());
  if (first == 0) return paths;
  // Several files come back as the folder and then the names, the first name right after the
  // folder's terminator; a single file as one full path.
  if (fileOffset != first + 1) {
    paths.emplace_back(buffer.substr(0, first));
    return paths;
  }
  std::wstring folder(buffer.substr(0, first));
  if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
  std::size_t at = first + 1;
  while (at < buffer.size() && buffer[at] != L'\0') {
    const std::size_t end = std::min(buffer.find(L'\0', at), buffer.size());
    paths.push_back(folder + std::wstring(buffer.substr(at, end - at)));
    at = end + 1;
  }
  return paths;
}

bool ShowOpenDialog(HWND parent, OpenDialogState& state) {
  const std::wstring filter = DialogFilter(state.filter);
  const std::wstring initialName = wingui::Widen(state.fileName);
  const std::wstring folder = wingui::Widen(state.folder);
  const std::wstring title = wingui::Widen(state.title);
  std::size_t size = InitialOpenDialogChars;
  for (;;) {
    std::vector<wchar_t> buffer(size, L'\0');
    std::copy_n(initialName.begin(), std::min(initialName.size(), size - 1), buffer.begin());

    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = parent;
    ofn.lpstrFilter = filter.c_str();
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
      for (const auto& path : SelectedPaths({buffer.data(), buffer.size()}, ofn.nFileOffset))
        state.paths.push_back(wingui::Narrow(path));
      return true;
    }
    if (CommDlgExtendedError() != FNERR_BUFFERTOOSMALL) return false;
    // The dialog has closed without a selection; it opens again with room for the one just made.
    std::uint16_t reported = 0;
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
  info.lParam = start.empty() ? 0 : reinterpret_cast<LPARAM>(start.c_str());
  PIDLIST_ABSOLUTE chosen = SHBrowseForFolderW(&info);
  if (chosen == nullptr) return false;
  std::vector<wchar_t> path(32768, L'\0');
  const bool named = SHGetPathFromIDListEx(chosen, path.data(), static_cast<DWORD>(path.size()),
                                           GPFIDL_DEFAULT) != FALSE;
  CoTaskMemFree(chosen);
  if (!named) return false;
  folder = wingui::Narrow(path.data());
  return true;
}

}  // namespace norvale
