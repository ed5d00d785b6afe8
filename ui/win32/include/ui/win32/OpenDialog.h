#pragma once

// The system's open dialog for several files, with a name buffer that grows to hold any selection.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace norvale {

// What the open dialog is shown with and, once confirmed, what it hands back (UTF-8).
struct OpenDialogState {
  std::string filter;              // pairs of description and pattern, separated by "|"
  int filterIndex = 0;             // in: the filter shown; out: the filter in use when confirmed
  std::string fileName;            // in: the text of the name box
  std::string folder;              // in: the folder shown first; empty for the system's choice
  std::vector<std::string> paths;  // out: the chosen full paths, in the dialog's order
  bool multiple = true;            // in: several files may be chosen
  std::string title;               // in: the dialog's title; empty for the system's own
  // in: a card reader's drive may be chosen instead, before any file ("\\.\E:" comes back).
  bool drives = false;
};

// Shows the open dialog; true when the user confirmed a selection. With `drives`, and a removable
// drive there, the card chooser first: a drive chosen there is the selection.
using OpenDialogFunction = std::function<bool(HWND parent, OpenDialogState& state)>;
bool ShowOpenDialog(HWND parent, OpenDialogState& state);
// Shows the folder chooser with `title` over its tree, on `folder` (UTF-8); true, with `folder` the
// chosen one, when the user confirmed.
using FolderDialogFunction =
    std::function<bool(HWND parent, const std::string& title, std::string& folder)>;
bool ShowFolderDialog(HWND parent, const std::string& title, std::string& folder);

// The name buffer the dialog is first shown with, in characters; more than most selections need.
inline constexpr std::size_t InitialOpenDialogChars = 256 * 1024;
// Past this the dialog is not shown again: a selection that large is refused like a cancel.
inline constexpr std::size_t MaxOpenDialogChars = 64 * 1024 * 1024;

// The filter in the dialog's form: every part terminated, the whole list terminated once more.
std::wstring DialogFilter(std::string_view filter);

// The size to show the dialog again with after it reported FNERR_BUFFERTOOSMALL for a buffer of
// `current` characters, whose first WORD then holds the size needed; 0 when it should give up.
// That WORD cannot hold sizes above 65,535, so a size no larger than the current one is doubled.
std::size_t GrownOpenDialogBuffer(std::size_t current, std::uint16_t reported);

// The full paths of a confirmed selection: one full path, or the folder followed by the names,
// each terminated and the whole list terminated once more. `fileOffset` is nFileOffset.
std::vector<std::wstring> SelectedPaths(std::wstring_view buffer, std::size_t fileOffset);

// The card chooser: each removable drive, the last one chosen first in line, or an image file.
enum class CardChoice : std::uint8_t { Drive, ImageFile, Cancel };
// With Drive, `device` is the drive's device ("\\.\E:"); it comes in as the last one chosen.
CardChoice ChooseCardDrive(HWND parent, const std::string& title, std::string& device);
// The chooser for `drives` as given; straight to the image file when there is none.
CardChoice ChooseCardDrive(HWND parent, const std::string& title, const std::vector<char>& drives,
                           std::string& device);

// The removable drives among `mask` (GetLogicalDrives' bits, A: first), as `typeOf` (GetDriveTypeW
// on the drive's root, E:\ for E:) tells them: a card reader's slots are removable, disks fixed.
std::vector<char> RemovableDrives(DWORD mask,
                                  const std::function<UINT(const std::wstring& root)>& typeOf);
// The chooser's button for a drive: "Card reader E:", with the volume's label where it has one.
std::string CardDriveText(char letter, const std::string& label);
inline constexpr const char* CardImageFileChoice = "A card image file\u2026";
inline constexpr const char* CardChooserText = "The card is read directly, never written to.";

}  // namespace norvale
