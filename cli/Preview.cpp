#include "cli/Preview.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <vector>

#include "ciff/CiffFile.h"
#include "cli/ConsoleSink.h"
#include "cli/QuoteName.h"
#include "io/FileError.h"
#include "io/FileIO.h"
#include "io/Utf8Path.h"
#include "raw/Picture.h"
#include "RawRows.h"

namespace norvale {
namespace {

// Half the sensor's width (2 x 2 bins), but no wider than this: a crafted sensor size must not
// make a picture of gigabytes.
constexpr std::uint32_t WidestPreview = 2048;

raw::Picture DrawFile(const std::filesystem::path& path) {
  const ciff::FileCheck check = ciff::CheckFile(path);
  if (check.tree.headerLength == 0) throw std::runtime_error("not a CRW file");
  ciff::FileSource source(path);
  const auto layout = raw::FindRawLayout(source, check.tree);
  if (!layout) {
    if (!check.tree.sound()) {
      throw std::runtime_error(check.tree.problem +
                               "; its raw picture cannot be found: rebuild it with --reference "
                               "and draw the copy");
    }
    throw std::runtime_error("no raw picture to draw");
  }
  return raw::DrawPicture(source, *layout,
                          raw::BinFor(*layout, std::min(layout->width / 2, WidestPreview)));
}

}  // namespace

int WritePreview(const std::string& png, const std::string& file, std::FILE* out, std::FILE* err) {
  try {
    const std::filesystem::path input = PathFromUtf8(file);
    raw::Picture picture;
    try {
      picture = DrawFile(input);
    } catch (const std::exception& e) {
      throw std::runtime_error(file + ": " + CauseAbout(input, e));
    }
    const std::vector<std::uint8_t> bytes = raw::EncodePng(picture);
    // The input is never replaced by its picture, whatever name the output is given.
    std::vector<FileIdentity> inputs;
    if (const auto identity = IdentifyFile(input)) inputs.push_back(*identity);
    OutputSettings settings;
    settings.protectedEntries = inputs;
    AtomicOutputFile output(PathFromUtf8(png), settings);
    output.write(ByteView(bytes.data(), bytes.size()));
    output.commit();
    WriteText(out, QuoteName(png) + ": " + std::to_string(picture.width) + " x " +
                       std::to_string(picture.height) + " pixels; " + RowsFigure(picture.rows) +
                       (picture.bandTop < picture.height ? ", the lost rows marked" : "") + "\n");
    return 0;
  } catch (const std::exception& e) {
    WriteText(err, "norvale-cli: " + QuoteName(e.what()) + "\n");
    return 1;
  }
}

}  // namespace norvale
