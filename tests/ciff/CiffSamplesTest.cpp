// The reader on real camera files, compared with what exiftool reads from the same files.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>

#include "CiffBuilder.h"
#include "TempDir.h"
#include "ciff/CiffFile.h"
#include "trim/Inspect.h"
#include "io/FileIO.h"

namespace norvale::test {
namespace {

namespace fs = std::filesystem;
using ciff::CheckFile;

const fs::path Samples = NORVALE_SAMPLES_DIR;

std::string Run(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  std::string out;
  char buffer[4096];
  while (pipe) {
    const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe.get());
    if (n == 0) break;
    out.append(buffer, n);
  }
  return out;
}

std::string Quoted(const fs::path& path) {
  return "'" + path.string() + "'";
}

// exiftool's reading of one file: names, date, and the embedded images' bytes.
struct Reference {
  std::string make, model, date;
  std::string preview, thumbnail;
};

Reference ExifTool(const fs::path& file) {
  const auto json = nlohmann::json::parse(
      Run("exiftool -j -d '%Y-%m-%d %H:%M:%S' -Make -Model -DateTimeOriginal " + Quoted(file)));
  Reference ref;
  ref.make = json.at(0).value("Make", "");
  ref.model = json.at(0).value("Model", "");
  ref.date = json.at(0).value("DateTimeOriginal", "");
  ref.preview = Run("exiftool -b -JpgFromRaw " + Quoted(file) + " 2>/dev/null");
  ref.thumbnail = Run("exiftool -b -ThumbnailImage " + Quoted(file) + " 2>/dev/null");
  return ref;
}

std::string Slice(const std::vector<std::uint8_t>& file,
                  const std::optional<ciff::JpegLocation>& jpeg) {
  if (!jpeg) return "";
  return std::string(file.begin() + static_cast<std::ptrdiff_t>(jpeg->offset),
                     file.begin() + static_cast<std::ptrdiff_t>(jpeg->offset + jpeg->length));
}

struct Sample {
  const char* name;
  std::uint64_t ciffEnd;  // where its CIFF structure ends
  friend void PrintTo(const Sample& s, std::ostream* os) { *os << s.name; }
};

class CiffSamples : public ::testing::TestWithParam<Sample> {};

TEST_P(CiffSamples, SoundWithTheNamesDateAndPicturesExifToolReads) {
  const fs::path path = Samples / GetParam().name;
  const auto check = CheckFile(path, GetParam().ciffEnd);
  EXPECT_EQ(check.tree.problem, "");

  const Reference ref = ExifTool(path);
  ASSERT_FALSE(ref.model.empty()) << "exiftool gave no model";
  EXPECT_EQ(check.facts.make, ref.make);
  EXPECT_EQ(check.facts.model, ref.model);
  ASSERT_TRUE(check.facts.timestamp);
  EXPECT_EQ(ciff::FormatTimestamp(*check.facts.timestamp), ref.date);
  // The located ranges hold exactly the pictures exiftool extracts (or none where it has none).
  const auto bytes = ReadFile(path);
  EXPECT_EQ(Slice(bytes, check.facts.preview), ref.preview);
  EXPECT_EQ(Slice(bytes, check.facts.thumbnail), ref.thumbnail);
  EXPECT_EQ(ciff::Describe(check), "sound; " + ref.model + "; " + ref.date);
  const auto picture = ciff::ReadPicture(path, check.facts);
  EXPECT_EQ(std::string(picture.begin(), picture.end()),
            ref.preview.empty() ? ref.thumbnail : ref.preview);
}

INSTANTIATE_TEST_SUITE_P(Real, CiffSamples,
                         ::testing::Values(Sample{"eos-d30.crw", 3'591'114},
                                           Sample{"eos-300d-stripped-vrd.crw", 6'256},
                                           Sample{"small-s40-stripped.crw", 10'078}),
                         [](const auto& info) {
                           std::string name = info.param.name;
                           std::erase_if(name, [](char c) { return !std::isalnum(c); });
                           return name;
                         });

// The edit-recipe trailer after the 300D's structure is surplus as far as CIFF goes.
TEST(CiffSamplesWhole, TrailerAfterTheStructureIsReported) {
  const auto check = CheckFile(Samples / "eos-300d-stripped-vrd.crw");
  EXPECT_FALSE(check.tree.sound());
  EXPECT_EQ(check.facts.model, "Canon EOS DIGITAL REBEL");
}

// The tail search takes a plausible pointer in the surplus; the check says the copy is not sound,
// while the copy cut at the true end is.
TEST(CiffSamplesWhole, DecoyCutIsUnsoundTrueCutIsSound) {
  const auto original = ReadFile(Samples / "eos-d30.crw");
  TempDir dir;
  auto clean = WithSurplus(original, 1000, 11);
  auto decoyed = clean;
  const std::size_t decoy = original.size() + 600;
  PutU32(decoyed, decoy - 4, static_cast<std::uint32_t>(decoy - 62), ByteOrder::Little);
  WriteFile(dir / "clean.crw", clean);
  WriteFile(dir / "decoyed.crw", decoyed);

  for (const char* name : {"clean.crw", "decoyed.crw"}) {
    std::string result;
    PostProcessFile(dir / name, dir / (std::string("cut-") + name), result);
    ASSERT_EQ(result, std::string(SuccessText) + "cut-" + name);
  }
  const auto good = CheckFile(dir / "cut-clean.crw");
  EXPECT_EQ(good.size, original.size());
  EXPECT_TRUE(good.tree.sound()) << good.tree.problem;
  const auto bad = CheckFile(dir / "cut-decoyed.crw");
  EXPECT_EQ(bad.size, decoy);
  EXPECT_FALSE(bad.tree.sound());
  // The decoy's directory is noise: nothing in it names a camera.
  EXPECT_EQ(ciff::Describe(bad), bad.tree.problem);
  // Checked before writing, at the decoy's length, the input tells the same.
  EXPECT_EQ(CheckFile(dir / "decoyed.crw", decoy).tree.problem, bad.tree.problem);

  // The details view: the same search, then the check at the end it finds.
  const auto plain = InspectFile(dir / "clean.crw");
  EXPECT_FALSE(plain.before.tree.sound());
  EXPECT_EQ(plain.before.facts.model, "");
  EXPECT_EQ(plain.end, original.size());
  ASSERT_TRUE(plain.after);
  EXPECT_EQ(ciff::Describe(*plain.after), "sound; Canon EOS D30; 2018-01-01 13:03:32");
  const auto trap = InspectFile(dir / "decoyed.crw");
  EXPECT_EQ(trap.end, decoy);
  ASSERT_TRUE(trap.after);
  EXPECT_EQ(trap.after->tree.problem, bad.tree.problem);
  // Too small for the tail search: no end and no second check.
  const auto small = InspectFile(Samples / "small-s40-stripped.crw");
  EXPECT_TRUE(small.before.tree.sound());
  EXPECT_FALSE(small.end);
  EXPECT_FALSE(small.after);
}

// Malformed files that broke other readers: one line each, and no crash. Two of them keep a
// sound structure (exiftool validates them too): one is an empty CIFF, the other has its damage
// inside the camera name.
TEST(CiffSamplesWhole, CraftedFilesGiveAProblemLine) {
  const std::set<std::string> soundOnes = {"crafted-02.crw", "crafted-05.crw"};
  int seen = 0;
  for (const auto& entry : fs::directory_iterator(Samples / "fuzz")) {
    const auto check = CheckFile(entry.path());
    const std::string line = ciff::Describe(check);
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name + ": " + line);
    EXPECT_EQ(check.tree.sound(), soundOnes.contains(name));
    EXPECT_EQ(line.find('\n'), std::string::npos);
    ++seen;
  }
  EXPECT_EQ(seen, 8);
}

TEST(CiffSamplesWhole, UnreadableFileRaises) {
  TempDir dir;
  EXPECT_THROW(CheckFile(dir / "missing.crw"), TrimError);
  EXPECT_THROW(CheckFile(dir.path()), TrimError);
}

}  // namespace
}  // namespace norvale::test
