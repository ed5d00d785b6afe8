#pragma once

// What the main window shows and where, for every front end: the texts, the filter of the open
// dialog and the component table in pixels at 96 dpi (positions relative to the parent).
#include <cstddef>
#include <string>
#include <string_view>

namespace norvale {

// The fixed texts of the window.
inline constexpr const char* ProductName = "Spindaro";
inline constexpr const char* BrandName = "Tollmere";
inline constexpr const char* SupportAddress = "support@tollmere.example";
inline constexpr const char* WebAddress = "www.tollmere.example";
// Shown on the taskbar and on every message box.
inline constexpr const char* AppTitle = "Vardex Decoder For Pelloran Pro";
inline constexpr const char* FormCaption = "Norvale";
inline constexpr const char* L1Format = "%s - CRW File Decoder - %s";
inline constexpr const char* ContactFormat = "Contact %s";
inline constexpr const char* WebFormat = "Web %s";
inline constexpr const char* Label2Notice = "Trims surplus bytes off the end of CRW files.";
inline constexpr const char* SelectCaption = "Select";
inline constexpr const char* ClearCaption = "Clear";
inline constexpr const char* DecodeCaption = "Decode";
// Drawn in the empty list: how files get into it.
inline constexpr const char* EmptyListText = "Drop CRW files or folders here, or click Select.";
// The list's context-menu command that keeps only the files the last run did not write.
inline constexpr const char* KeepFailedCaption = "Keep only failed files";
// Keeps what a stopped or failed run left to do: the files failed and the files not reached.
inline constexpr const char* KeepNotWrittenCaption = "Keep files not yet written";
inline constexpr const char* UndoCaption = "Undo\tCtrl+Z";
// On the web line's panel while a run goes on.
// The report box's list of the run's output folders, and its button that opens one.
inline constexpr const char* OutputFoldersHeading = "Output folders:";
inline constexpr const char* OpenFolderCaption = "Open folder";
// When "Open folder" finds nothing to open folders with (Linux without xdg-utils).
inline constexpr const char* NoFileManagerText =
    "No file manager was found to open this folder. Installing the xdg-utils package (sudo apt "
    "install xdg-utils) lets Open folder show it. The folder is:";
inline constexpr const char* StopHintText = "Esc stops after the current file";
// The list's context-menu command that asks for a reference and runs Decode with it.
inline constexpr const char* DecodeWithReferenceCaption = "Decode with a reference\u2026";
// The list's context-menu command that recovers the shots of a card image or a card reader.
inline constexpr const char* RecoverFromCardCaption = "Recover from a card\u2026\tCtrl+R";
// Pairs of description and pattern, separated by "|".
inline constexpr const char* CrwFilter = "CRW Files (*.CRW)|*.CRW|All Files (*.*)|*.*";
// The card chooser's: the names imaging tools give a card's copy, and every file (a device too).
inline constexpr const char* CardImageFilter =
    "Card images (*.img, *.dd, *.bin, *.raw)|*.img;*.dd;*.bin;*.raw|All Files (*.*)|*.*";
// Windows' classic open dialog returned a multiple selection in a buffer of this many characters
// (folder and every name, each terminated); the native Windows window grows its buffer beyond it,
// and GTK's dialog has no such limit.
inline constexpr std::size_t OpenDialogBufferChars = 65'519;

// The designed font: Tahoma at 8 points (height -11 at 96 dpi).
inline constexpr const char* FormFontFace = "Tahoma";
inline constexpr int FormFontPoints = 8;
inline constexpr int DesignDpi = 96;

struct FormRect {
  int left, top, width, height;
};

// The window: its position on the screen and the size of its client area.
inline constexpr FormRect MainFormRect{210, 179, 506, 407};
inline constexpr FormRect Panel1Rect{0, 0, 506, 49};
inline constexpr FormRect Image1Rect{8, 8, 32, 32};  // in Panel1
// In Panel1; the label keeps its corner and grows to the right to fit its caption.
inline constexpr FormRect L1Rect{264, 8, 183, 13};
inline constexpr FormRect Label2Rect{168, 32, 332, 13};  // in Panel1
inline constexpr FormRect LBMainRect{8, 56, 409, 321};
inline constexpr int LBMainItemHeight = 13;
inline constexpr FormRect Button2Rect{424, 56, 75, 25};   // Select
inline constexpr FormRect Button3Rect{424, 85, 75, 25};   // Clear
inline constexpr FormRect Button1Rect{424, 112, 75, 25};  // Decode
inline constexpr FormRect SBarRect{0, 388, 506, 19};
// Widths of the status-bar panels; the last one (-1) runs on to the right edge.
inline constexpr int SBarPanelWidths[] = {50, 200, -1};
// The panel the batch run writes to; start-up puts the contact line there, the web line beside it.
inline constexpr int StatusPanelIndex = 1;
inline constexpr int WebPanelIndex = 2;
// The panel nothing else writes to counts "n / N" during a run.
inline constexpr int CounterPanelIndex = 0;

// Fills the one "%s" of `format` with `value`.
inline std::string FillFormat(std::string_view format, std::string_view value) {
  std::string text(format);
  const std::size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, value);
  return text;
}

inline std::string L1Caption() {
  const std::string withProduct = FillFormat(L1Format, ProductName);
  return FillFormat(withProduct, BrandName);
}
inline std::string ContactLine() {
  return FillFormat(ContactFormat, SupportAddress);
}
inline std::string WebLine() {
  return FillFormat(WebFormat, WebAddress);
}

}  // namespace norvale
