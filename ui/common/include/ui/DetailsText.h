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
inline constexpr const char* DetailsRowsLabel = "Picture rows:";
// The row shown while a rebuild runs.
inline constexpr const char* DetailsRebuildingLabel = "Rebuilding:";
inline constexpr const char* DetailsRebuildingText = "making the copy\u2026";
// The one row of a file that could not be read.
inline constexpr const char* DetailsErrorLabel = "Error:";
inline constexpr const char* DetailsCloseCaption = "Close";

inline constexpr const char* DetailsNoPictureText = "No embedded picture";
// Under a picture drawn from the raw data, which shows where the file's own preview cannot.
inline constexpr const char* DetailsRawPictureText = "Drawn from the raw data, in grey";
inline constexpr const char* DetailsRawBandText =
    "Drawn from the raw data, in grey; the striped band is the part of the picture that is lost";
// The choice above the picture of a file that holds both its camera's preview and raw data to
// draw; '&' marks the mnemonic.
inline constexpr const char* DetailsEmbeddedChoice = "&Embedded preview";
inline constexpr const char* DetailsRawChoice = "Picture from the &raw data";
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
  // The sensor rows that decode as the camera wrote them, of all; 0 of 0 where that is unknown.
  std::uint32_t rowsIntact = 0;
  std::uint32_t rowsTotal = 0;
};

// The file's state in a photographer's words: what is wrong, whether trimming mends it and, for a
// file cut short, what a rebuild from a reference gives. `usualSize`, the size of a whole shot from
// the same card when one is known, tells how much is missing.
std::string SummaryText(const FileState& state, std::optional<std::uint64_t> usualSize);

// How much of the picture came back, in a photographer's words: "1,728 of 1,728 rows of the
// picture are intact", "The top 941 of 1,728 rows came back; the rest of the picture is lost".
std::string RowsInWords(std::uint32_t rowsIntact, std::uint32_t rowsTotal);
// RowsInWords of the raw picture of the whole file at `path` (a rebuilt copy); empty when it holds
// no raw data to decode or cannot be read.
std::string RowsOfFile(const std::filesystem::path& path);

// The two pictures of a file: the camera's own, embedded in the file, and the one drawn from its
// raw data.
enum class PictureKind { Embedded, Raw };

// The caption of the choice of `kind`.
const char* PictureChoiceCaption(PictureKind kind);
// The note under a picture of `kind`: what a picture drawn from the raw data is, and what its band
// means when it has one (`band`); null under the camera's own.
const char* PictureNoteOf(PictureKind kind, bool band);

// A picture as rows of 8-bit RGB pixels from the top, handed to the window as it is: encoding it
// into a file format only for the window to decode would take longer than drawing it.
struct RgbPicture {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgb;  // 3 bytes a pixel
  bool empty() const { return rgb.empty(); }
};

// The values of the rows, in their order. `rows` is empty for a file with no raw data to decode.
struct DetailsValues {
  std::string camera, taken, size, end, surplus, before, after, rows;
};

// One file as the details window shows it. Only the bytes shown are read.
struct FileDetails {
  std::string title;                    // the file's name, UTF-8
  std::string summary;                  // SummaryText; empty when the file could not be read
  std::optional<DetailsValues> values;  // none when the file could not be read
  std::string error;                    // why it could not be read
  // The embedded JPEG (preview, else thumbnail); empty when there is none that can be shown.
  std::vector<std::uint8_t> picture;
  // The picture drawn from the raw data, about twice the box wide so that it scales down sharply;
  // empty when there is no raw data to decode.
  RgbPicture rawPicture;
  bool bandShown = false;  // rawPicture has the band of lost rows
  // The picture the window opens on: the one drawn from the raw data when the file has no whole
  // preview or its raw data does not decode to the last row, else the camera's own.
  PictureKind shown = PictureKind::Embedded;
  // Both pictures are there: the window offers the choice.
  bool offersPictureChoice() const { return !picture.empty() && !rawPicture.empty(); }
  // A CRW with no tail, or whose cut is not sound: the window offers to rebuild it.
  bool offersRebuild = false;
};
// Takes a while for a large file with no end (the search walks it all): windows call it off their
// own thread.
FileDetails ReadFileDetails(const std::filesystem::path& path,
                            std::optional<std::uint64_t> usualSize = std::nullopt);

}  // namespace norvale
