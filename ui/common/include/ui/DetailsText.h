#pragma once

// What the details window of a queued file shows, for every front end: the labels, the texts for
// values the file does not have, and the values read from the file and put into words.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace norvale {

inline constexpr const char* DetailsCameraLabel = "Camera:";
inline constexpr const char* DetailsTakenLabel = "Taken:";
inline constexpr const char* DetailsSizeLabel = "Size:";
inline constexpr const char* DetailsEndLabel = "End found:";
inline constexpr const char* DetailsSurplusLabel = "Surplus:";
inline constexpr const char* DetailsBeforeLabel = "Before the cut:";
inline constexpr const char* DetailsAfterLabel = "After the cut:";
// The one row of a file that could not be read.
inline constexpr const char* DetailsErrorLabel = "Error:";
inline constexpr const char* DetailsCloseCaption = "Close";

inline constexpr const char* DetailsNoPictureText = "No embedded picture";
// Shown while the file is read, which takes a while for a large one with no end.
inline constexpr const char* DetailsReadingText = "Reading the file\u2026";
// A camera or date the file does not name.
inline constexpr const char* DetailsUnknownText = "unknown";
inline constexpr const char* DetailsNoEndText = "none: the file would not be cut";
// A value that follows from a cut, for a file without one.
inline constexpr const char* DetailsNoCutText = "-";
inline constexpr const char* DetailsSoundText = "sound";

// The picture area: a picture is scaled down into this box (pixels at 96 dpi), keeping its
// proportions; a smaller one keeps its size.
inline constexpr int DetailsPictureWidth = 360;
inline constexpr int DetailsPictureHeight = 240;

struct PictureSize {
  int width = 0;
  int height = 0;
};
// The size a `width` x `height` picture is shown at in a `boxWidth` x `boxHeight` box.
PictureSize FitPicture(int width, int height, int boxWidth = DetailsPictureWidth,
                       int boxHeight = DetailsPictureHeight);

// "3,591,214 bytes": grouped by threes whatever the locale, as the sizes in the descriptions are.
std::string GroupedBytes(std::uint64_t count);

// "2.0 MB": a size as a photographer reads it, in the decimal units cards and cameras count in.
std::string SizeInWords(std::uint64_t bytes);

// What a look at the file found, for the sentence that heads its details.
struct FileState {
  bool crw = false;  // it starts with a CIFF header
  std::uint64_t size = 0;
  std::optional<std::uint64_t> end;  // where the cut goes
  bool cutSound = false;             // the file as cut at `end` checks out
};

// The file's state in a photographer's words: what is wrong, whether trimming mends it and, for a
// file cut short, what a rebuild from a reference gives. `usualSize`, the size of a whole shot from
// the same card when one is known, tells how much is missing.
std::string SummaryText(const FileState& state, std::optional<std::uint64_t> usualSize);

// The values of the rows, in their order.
struct DetailsValues {
  std::string camera, taken, size, end, surplus, before, after;
};

// One file as the details window shows it. Only the bytes shown are read.
struct FileDetails {
  std::string title;                    // the file's name, UTF-8
  std::string summary;                  // SummaryText; empty when the file could not be read
  std::optional<DetailsValues> values;  // none when the file could not be read
  std::string error;                    // why it could not be read
  std::vector<std::uint8_t> picture;    // the embedded JPEG (preview, else thumbnail); may be empty
  // A CRW with no tail, or whose cut is not sound: the window offers to rebuild it.
  bool offersRebuild = false;
};
// Takes a while for a large file with no end (the search walks it all): windows call it off their
// own thread.
FileDetails ReadFileDetails(const std::filesystem::path& path,
                            std::optional<std::uint64_t> usualSize = std::nullopt);

}  // namespace norvale
