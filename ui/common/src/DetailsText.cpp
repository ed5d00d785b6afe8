#include "ui/DetailsText.h"

#include <algorithm>
#include <cstdio>
#include <exception>

#include "ciff/CiffFile.h"
#include "ciff/Jpeg.h"
#include "io/Utf8Path.h"
#include "raw/Raw.h"
#include "trim/Inspect.h"
#include "ui/RawPicture.h"

namespace norvale {
namespace {

std::string Verdict(const ciff::FileCheck& check) {
  return check.tree.sound() ? std::string(DetailsSoundText) : check.tree.problem;
}

std::string Grouped(std::uint64_t count) {
  std::string digits = std::to_string(count);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

}  // namespace

const char* PictureChoiceCaption(PictureKind kind) {
  return kind == PictureKind::Raw ? DetailsRawChoice : DetailsEmbeddedChoice;
}

const char* PictureNoteOf(PictureKind kind, bool band) {
  if (kind != PictureKind::Raw) return nullptr;
  return band ? DetailsRawBandText : DetailsRawPictureText;
}

PictureSize FitPicture(int width, int height, int boxWidth, int boxHeight) {
  if (width <= 0 || height <= 0) return {};
  const double scale = std::min({1.0, double(boxWidth) / width, double(boxHeight) / height});
  return {std::max(1, static_cast<int>(width * scale + 0.5)),
          std::max(1, static_cast<int>(height * scale + 0.5))};
}

std::string GroupedBytes(std::uint64_t count) {
  return Grouped(count) + " bytes";
}

std::string RowsInWords(std::uint32_t rowsIntact, std::uint32_t rowsTotal) {
  if (rowsIntact >= rowsTotal) {
    return Grouped(rowsTotal) + " of " + Grouped(rowsTotal) + " rows of the picture are intact";
  }
  if (rowsIntact == 0) {
    return "None of the " + Grouped(rowsTotal) + " rows came back; the picture is lost";
  }
  return "The top " + Grouped(rowsIntact) + " of " + Grouped(rowsTotal) +
         " rows came back; the rest of the picture is lost";
}

std::string RowsOfFile(const std::filesystem::path& path) {
  try {
    const ciff::FileCheck check = ciff::CheckFile(path);
    ciff::FileSource source(path);
    const auto layout = raw::FindRawLayout(source, check.tree);
    if (!layout) return {};
    const raw::RowsResult rows = raw::CountIntactRows(source, *layout);
    return RowsInWords(rows.rowsIntact, rows.rowsTotal);
  } catch (const std::exception&) {
    return {};
  }
}

std::string SizeInWords(std::uint64_t bytes) {
  const auto scaled = [bytes](double unit, const char* name) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", static_cast<double>(bytes) / unit, name);
    return std::string(text);
  };
  if (bytes >= 999'950'000) return scaled(1e9, "GB");
  if (bytes >= 999'950) return scaled(1e6, "MB");
  if (bytes >= 1000) return std::to_string((bytes + 500) / 1000) + " KB";
  return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

std::string SummaryText(const FileState& state, std::optional<std::uint64_t> usualSize) {
  if (!state.crw) return "This is not a CRW file: there is nothing here to trim.";
  std::string text;
  if (!state.end) {
    text = "This file ends early (" + SizeInWords(state.size);
    // Only a whole shot larger than this one says how much is missing.
    if (usualSize && *usualSize > state.size) text += " of about " + SizeInWords(*usualSize);
    text += "): trimming cannot repair it.";
  } else if (!state.cutSound) {
    text = "This file looks cut short or damaged: trimming cannot repair it.";
  } else {
    // A structure that checks out around raw data that stops decoding: a carve that took a wrong
    // piece, or a shot written over another. No trim mends the picture.
    const bool pictureDamaged = state.rowsIntact < state.rowsTotal;
    const std::string damage = "its picture is damaged: only the top " +
                               Grouped(state.rowsIntact) + " of " + Grouped(state.rowsTotal) +
                               " rows are intact, the rest holds bytes of something else.";
    if (*state.end < state.size) {
      text = "This file has " + SizeInWords(state.size - *state.end) +
             " of surplus data after its end: Decode writes a copy without it.";
      return pictureDamaged ? text + " But " + damage : text;
    }
    return pictureDamaged ? "This file is whole, but " + damage + " Trimming cannot repair that."
                          : "This file is whole: there is nothing to trim.";
  }
  return text +
         " A rebuild with a reference (another shot from the same camera) makes a copy that opens:"
         " what survived is kept and the rest of the picture is lost.";
}

FileDetails ReadFileDetails(const std::filesystem::path& path,
                            std::optional<std::uint64_t> usualSize) {
  FileDetails details;
  details.title = Utf8FromPath(path.filename());
  try {
    const Inspection in = InspectFile(path);
    // The camera, date and picture come from the cut when there is one: that is the copy kept.
    const ciff::FileCheck& kept = in.after ? *in.after : in.before;
    const ciff::Facts& facts = kept.facts;
    details.picture = ciff::ReadPicture(path, facts);
    // A crafted frame size would freeze the window and take gigabytes while it decodes.
    if (!ciff::IsDecodablePicture(ByteView(details.picture.data(), details.picture.size()))) {
      details.picture.clear();
    }
    std::string rowsText;
    std::uint32_t rowsIntact = 0, rowsTotal = 0;
    {
      ciff::FileSource source(path);
      if (auto drawn = DrawRawPicture(source, kept.tree)) {
        rowsIntact = drawn->rowsIntact;
        rowsTotal = drawn->rowsTotal;
        rowsText = RowsInWords(rowsIntact, rowsTotal);
        details.rawPicture = std::move(drawn->picture);
        details.bandShown = drawn->band;
        // The raw data tells what the picture is now; the camera's preview shows the shot as it
        // was taken, which a file that lost rows, or a copy rebuilt from it, no longer holds.
        if (!facts.preview || details.picture.empty() || rowsIntact < rowsTotal)
          details.shown = PictureKind::Raw;
      }
    }
    DetailsValues v;
    const std::string camera = ciff::CameraName(facts);
    v.camera = camera.empty() ? DetailsUnknownText : camera;
    v.taken = facts.timestamp ? ciff::FormatTimestamp(*facts.timestamp) : DetailsUnknownText;
    v.size = GroupedBytes(in.before.size);
    v.end = in.end ? GroupedBytes(*in.end) : DetailsNoEndText;
    v.surplus = in.end ? GroupedBytes(in.before.size - *in.end) : DetailsNoCutText;
    v.before = Verdict(in.before);
    // A newer shot written over the start of an older one checks out at both ends.
    v.after = in.after ? Verdict(*in.after) + TwoEndsText(in.earlierEnd) : DetailsNoCutText;
    v.rows = std::move(rowsText);
    details.values = std::move(v);
    // As the run with a reference decides; a file without a CIFF header is no CRW to rebuild.
    details.offersRebuild =
        in.before.tree.headerLength != 0 && (!in.after || !in.after->tree.sound());
    details.summary = SummaryText({.crw = in.before.tree.headerLength != 0,
                                   .size = in.before.size,
                                   .end = in.end,
                                   .cutSound = in.after && in.after->tree.sound(),
                                   .rowsIntact = rowsIntact,
                                   .rowsTotal = rowsTotal},
                                  usualSize);
  } catch (const std::exception& e) {
    details.picture.clear();
    details.rawPicture = {};
    details.shown = PictureKind::Embedded;
    details.error = e.what();
  }
  return details;
}

}  // namespace norvale
