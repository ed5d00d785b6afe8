// Which picture the details window shows and which it offers beside it, without a window: the
// camera's preview, the picture drawn from the raw data, or both, on cuts and splices of the real
// S40 samples; and the one decode that gives the picture and its rows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "TempDir.h"
#include "batch/BatchPaths.h"
#include "ciff/CiffFile.h"
#include "io/Utf8Path.h"
#include "ui/DetailsText.h"
#include "ui/RawPicture.h"
#include "ui/RebuildText.h"

namespace norvale {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::TempDir;
using test::WriteFile;

const fs::path SampleA = fs::path(NORVALE_SAMPLES_DIR) / "powershot-s40-a.crw";
const fs::path SampleB = fs::path(NORVALE_SAMPLES_DIR) / "powershot-s40-b.crw";

// Sample A with 64 KiB of sample B's raw data halfway into its own: the structure checks out.
fs::path Spliced(const TempDir& dir) {
  auto bytes = ReadFile(SampleA);
  const auto other = ReadFile(SampleB);
  std::copy_n(other.begin() + 1'500'000, 65'536, bytes.begin() + 1'500'000);
  WriteFile(dir / "spliced.crw", bytes);
  return dir / "spliced.crw";
}

// A note as text: pointers to the same words differ between files.
std::string Words(const char* note) {
  return note ? note : "<none>";
}

bool IsJpeg(const std::vector<std::uint8_t>& bytes) {
  return bytes.size() > 2 && bytes[0] == 0xFF && bytes[1] == 0xD8;
}

// The sensor's 2376 x 1728 pixels in bins of 2 x 2.
bool IsRawPicture(const RgbPicture& picture) {
  return picture.width == 1188 && picture.height == 864 && picture.rgb.size() == 1188u * 864 * 3;
}

// A whole shot opens on its own preview and offers the raw picture; a spliced one opens on the
// raw picture, its lost rows banded, and still offers the preview as the shot was taken. A file
// cut short has neither (its rebuild is offered), and its rebuilt copy, which kept no preview,
// shows the raw picture alone.
TEST(DetailsPictureTest, ShownAndOffered) {
  TempDir dir;
  auto cut = ReadFile(SampleA);
  cut.resize(1'500'000);
  WriteFile(dir / "cut.crw", cut);
  const RebuildAttempt rebuild =
      RebuildWithReference(Utf8FromPath(dir / "cut.crw"), Utf8FromPath(SampleB));
  ASSERT_TRUE(rebuild.outcome);
  const struct {
    const char* what;
    fs::path file;
    bool embedded, raw;  // the pictures the file holds
    PictureKind shown;
    bool band;
    const char* note;  // under the picture shown
  } cases[] = {
      {"whole", SampleA, true, true, PictureKind::Embedded, false, nullptr},
      {"spliced", Spliced(dir), true, true, PictureKind::Raw, true, DetailsRawBandText},
      {"cut short", dir / "cut.crw", false, false, PictureKind::Embedded, false, nullptr},
      {"rebuilt", PathFromUtf8(rebuild.outcome->output), false, true, PictureKind::Raw, true,
       DetailsRawBandText},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const FileDetails d = ReadFileDetails(c.file);
    EXPECT_EQ(IsJpeg(d.picture), c.embedded);
    EXPECT_EQ(d.picture.empty(), !c.embedded);
    EXPECT_EQ(IsRawPicture(d.rawPicture), c.raw);
    EXPECT_EQ(d.rawPicture.empty(), !c.raw);
    EXPECT_EQ(d.offersPictureChoice(), c.embedded && c.raw);
    EXPECT_EQ(d.shown, c.shown);
    EXPECT_EQ(d.bandShown, c.band);
    EXPECT_EQ(Words(PictureNoteOf(d.shown, d.bandShown)), Words(c.note));
  }
  EXPECT_EQ(Words(PictureNoteOf(PictureKind::Raw, false)), DetailsRawPictureText);
  EXPECT_EQ(PictureNoteOf(PictureKind::Embedded, true), nullptr);
  EXPECT_EQ(Words(PictureChoiceCaption(PictureKind::Embedded)), "&Embedded preview");
  EXPECT_EQ(Words(PictureChoiceCaption(PictureKind::Raw)), "Picture from the &raw data");
}

// Counts the bytes read through it.
class CountingSource final : public ciff::ByteSource {
 public:
  explicit CountingSource(ciff::ByteSource& inner) : inner_(inner) {}
  std::uint64_t size() const override { return inner_.size(); }
  ByteView read(std::uint64_t offset, std::size_t length) override {
    read_ += length;
    return inner_.read(offset, length);
  }
  std::uint64_t bytesRead() const { return read_; }

 private:
  ciff::ByteSource& inner_;
  std::uint64_t read_ = 0;
};

// The picture and its rows come from one pass over the raw data, which fills most of the file:
// a second decode would read it twice. The rows are those the count alone finds.
TEST(DetailsPictureTest, OneDecodeGivesThePictureAndItsRows) {
  TempDir dir;
  for (const fs::path& file : {SampleA, Spliced(dir)}) {
    SCOPED_TRACE(file.filename().string());
    const std::vector<std::uint8_t> bytes = ReadFile(file);
    ciff::MemorySource memory(ByteView(bytes.data(), bytes.size()));
    CountingSource source(memory);
    const auto drawn = DrawRawPicture(source, ciff::CheckFile(file).tree);
    ASSERT_TRUE(drawn);
    EXPECT_LT(source.bytesRead(), bytes.size());
    EXPECT_GT(source.bytesRead(), bytes.size() / 4);
    EXPECT_EQ(RowsInWords(drawn->rowsIntact, drawn->rowsTotal), RowsOfFile(file));
    EXPECT_EQ(drawn->band, drawn->rowsIntact < drawn->rowsTotal);
  }
}

}  // namespace
}  // namespace norvale
