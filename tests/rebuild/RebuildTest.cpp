#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "HeapBuilder.h"
#include "RebuildSupport.h"
#include "ciff/CiffFile.h"
#include "trim/Inspect.h"
#include "raw/Raw.h"
#include "rebuild/Rebuild.h"

namespace norvale::test {
namespace {

namespace fs = std::filesystem;
using rebuild::RebuildDetails;
using rebuild::RebuildError;
using rebuild::RebuildFailure;
using rebuild::RebuildFile;

bool Contains(const Bytes& haystack, std::uint64_t from, const Bytes& needle) {
  return std::search(haystack.begin() + static_cast<std::ptrdiff_t>(from), haystack.end(),
                     needle.begin(), needle.end()) != haystack.end();
}

Bytes Le32(std::uint32_t v) {
  Bytes out(4);
  PutU32(out, 0, v, ByteOrder::Little);
  return out;
}

// The decoder table a file's properties name (0x1835).
std::uint32_t TableOf(const Bytes& file) {
  for (const ciff::Entry& e : TreeOf(file).entries)
    if (e.id() == 0x1835) return ByteView(file.data(), file.size()).loadLE32(e.dataStart);
  return ~0u;
}

struct SampleCut {
  const char* damaged;
  const char* reference;
  CutIn where;
  // What of the damaged file survives whole.
  bool rawWhole, preview, thumbnail, properties;
};

class RebuildSamples : public ::testing::TestWithParam<SampleCut> {};

TEST_P(RebuildSamples, KeepsWhatSurvivedAndTakesOnlyTheCameraFromTheReference) {
  const SampleCut& c = GetParam();
  TempDir dir;
  const Bytes original = ReadFile(Samples / c.damaged);
  const Bytes reference = ReadFile(Samples / c.reference);
  const std::uint64_t cut = CutPoint(original, c.where);
  WriteFile(dir / "cut.crw", Prefix(original, cut));

  const RebuildDetails details =
      RebuildFile(dir / "cut.crw", Samples / c.reference, dir / "out.crw");
  ASSERT_TRUE(details.written);
  const Bytes out = ReadFile(dir / "out.crw");
  EXPECT_EQ(out.size(), details.outputSize);
  const ciff::Tree tree = TreeOf(out);
  ASSERT_TRUE(tree.sound()) << tree.problem;
  EXPECT_EQ(ciff::CameraName(FactsOf(out)), "Canon PowerShot S40");

  const ciff::Tree before = TreeOf(original);
  const RootRecord raw = *FindRoot(before, 0x2005);
  const RootRecord rawOut = *FindRoot(tree, 0x2005);
  // A cut raw record keeps its bytes up to the block where its first lost row starts.
  if (c.rawWhole) {
    EXPECT_EQ(details.rawKept, raw.length);
  } else {
    EXPECT_LE(details.rawKept, cut - raw.start);
    EXPECT_GT(details.rawKept, (cut - raw.start) * 9 / 10);
  }
  EXPECT_EQ(
      Bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(raw.start + details.rawKept)),
      Prefix(original, raw.start + details.rawKept))
      << "the header and the raw data kept come first, unchanged";
  if (c.rawWhole) {
    EXPECT_EQ(rawOut.length, raw.length);
  } else {
    EXPECT_GT(rawOut.length, details.rawKept) << "the lost rows are coded after the kept bytes";
    EXPECT_TRUE(details.flatValue);
  }
  // The copy names the table the shot was coded with, whichever properties it carries.
  EXPECT_EQ(details.decoderTable, TableOf(original));
  EXPECT_EQ(TableOf(out), TableOf(original));
  EXPECT_EQ(details.tableFromData, !c.properties);

  const std::pair<std::uint16_t, bool> kept[] = {
      {0x2007, c.preview}, {0x2008, c.thumbnail}, {0x300A, c.properties}};
  for (const auto& [id, whole] : kept) {
    SCOPED_TRACE(id);
    const auto got = FindRoot(tree, id);
    if (whole) {
      ASSERT_TRUE(got);
      EXPECT_EQ(got->bytes(out), FindRoot(before, id)->bytes(original));
    } else if (id != 0x300A) {
      EXPECT_FALSE(got) << "a picture cut short is left out";
    }
  }
  EXPECT_EQ(details.previewKept, c.preview);
  EXPECT_EQ(details.thumbnailKept, c.thumbnail);
  EXPECT_EQ(details.propertiesKept, c.properties);

  // The date is the damaged file's own or none; the reference's never shows, in any form.
  const auto theirs = FactsOf(reference).timestamp;
  const auto ours = FactsOf(out).timestamp;
  ASSERT_TRUE(theirs);
  if (c.properties) {
    EXPECT_EQ(ours, FactsOf(original).timestamp);
  } else {
    EXPECT_FALSE(ours);
  }
  EXPECT_FALSE(Contains(out, rawOut.start + rawOut.length, Le32(*theirs)));
  const std::string note = rebuild::NoteText(c.reference, details);
  EXPECT_TRUE(Contains(out, 0, Bytes(note.begin(), note.end())));
  EXPECT_NE(note.find("raw data bytes kept: " + std::to_string(details.rawKept)),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Cuts, RebuildSamples,
                         ::testing::Values(SampleCut{"powershot-s40-a.crw", "powershot-s40-b.crw",
                                                     CutIn::RawData, false, false, false, false},
                                           SampleCut{"powershot-s40-a.crw", "powershot-s40-b.crw",
                                                     CutIn::RawEnd, true, false, false, false},
                                           SampleCut{"powershot-s40-a.crw", "powershot-s40-b.crw",
                                                     CutIn::Preview, true, false, false, false},
                                           SampleCut{"powershot-s40-a.crw", "powershot-s40-b.crw",
                                                     CutIn::Thumbnail, true, true, false, false},
                                           SampleCut{"powershot-s40-a.crw", "powershot-s40-b.crw",
                                                     CutIn::Properties, true, true, true, false},
                                           SampleCut{"powershot-s40-a.crw", "powershot-s40-b.crw",
                                                     CutIn::RootDirectory, true, true, true, true},
                                           SampleCut{"powershot-s40-b.crw", "powershot-s40-a.crw",
                                                     CutIn::RawData, false, false, false, false},
                                           SampleCut{"powershot-s40-b.crw", "powershot-s40-a.crw",
                                                     CutIn::RawEnd, true, false, false, false},
                                           SampleCut{"powershot-s40-b.crw", "powershot-s40-a.crw",
                                                     CutIn::Preview, true, false, false, false},
                                           SampleCut{"powershot-s40-b.crw", "powershot-s40-a.crw",
                                                     CutIn::Properties, true, true, true, false},
                                           SampleCut{"powershot-s40-b.crw", "powershot-s40-a.crw",
                                                     CutIn::RootDirectory, true, true, true, true}),
                         [](const auto& info) {
                           return std::string(info.param.damaged[14] == 'a' ? "A" : "B") + "From" +
                                  (info.param.reference[14] == 'a' ? "A" : "B") + "CutIn" +
                                  Name(info.param.where);
                         });

TEST(Rebuild, TakesTheCameraPropertiesWithoutTheShotsOwnRecords) {
  TempDir dir;
  const Bytes original = ReadFile(Samples / "powershot-s40-a.crw");
  WriteFile(dir / "cut.crw", Prefix(original, CutPoint(original, CutIn::RawData)));
  RebuildFile(dir / "cut.crw", Samples / "powershot-s40-b.crw", dir / "out.crw");
  std::vector<std::uint16_t> ids;
  for (const ciff::Entry& e : TreeOf(ReadFile(dir / "out.crw")).entries) ids.push_back(e.id());
  // Decoding needs the model, the sensor, the decoder table and the colour data.
  for (const std::uint16_t id : {0x080A, 0x1031, 0x1835, 0x102C, 0x0032, 0x1810}) {
    EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << std::hex << id;
  }
  // Date, file number, owner, serial, file names, and the shot's exposure.
  for (const std::uint16_t id : {0x180E, 0x1817, 0x0810, 0x180B, 0x0816, 0x0817, 0x102A, 0x1030}) {
    EXPECT_EQ(std::find(ids.begin(), ids.end(), id), ids.end()) << std::hex << id;
  }
}

// A small CRW as the cameras lay it out: raw data (514 bytes, then a 64 x 32 picture coded with
// table 1 and closed by FF D9), the preview, the properties heap with the camera, a date, the
// sensor's size and the decoder table.
// `extra`: more records in its properties, all naming one value.
Bytes SmallShot(ByteOrder order, std::uint32_t date, std::uint32_t seed, std::size_t extra = 0,
                bool withPreview = true) {
  Bytes raw(514, 0);
  raw::RowEncoder encoder(1);
  for (std::uint32_t y = 0; y < 32; ++y) {
    std::uint16_t row[64];
    for (std::uint32_t x = 0; x < 64; ++x) {
      row[x] = static_cast<std::uint16_t>(200 + (x * 5 + y * 3 + seed) % 23);
      encoder.put(row[x], x, x >= 2 ? row[x - 2] : 0);
    }
  }
  const Bytes stream = encoder.finish();
  raw.insert(raw.end(), stream.begin(), stream.end());
  raw.insert(raw.end(), {0xFF, 0xD9});
  const Bytes preview = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x04, 1,    2, 0xFF, 0xDA, 0x00,
                         0x02, 7,    0xFF, 0x00, 9,    0xFF, 0xD0, 5, 0xFF, 0xD9, 0x00};
  Heap camera;
  camera.value(0x080A, Bytes{'C', 'a', 'n', 'o', 'n', 0, 'C', 'a', 'n', 'o', 'n', ' ', 'T', 0});
  Bytes sensor(6, 0);
  PutU16(sensor, 2, 64, order);
  PutU16(sensor, 4, 32, order);
  Heap exif;
  exif.value(0x1031, sensor);
  Bytes table(4, 0);
  PutU32(table, 0, 1, order);
  exif.value(0x1835, table);
  Heap props;
  props.words(0x180E, {date, 0, 0}).sub(0x2807, camera).sub(0x300B, exif).inRecord(0x1817, 7, 0);
  for (std::size_t i = 0; i < extra; ++i) props.raw(0x0032, 4, 0);
  Heap root;
  root.value(0x2005, raw);
  if (withPreview) root.value(0x2007, preview);
  root.sub(0x300A, props);
  return CrwFile(root, order);
}

class RebuildOrders : public ::testing::TestWithParam<ByteOrder> {};

TEST_P(RebuildOrders, KeepsTheDamagedFilesByteOrderAndRecords) {
  const ByteOrder order = GetParam();
  TempDir dir;
  const Bytes shot = SmallShot(order, 1'500'000'000, 1);
  WriteFile(dir / "ref.crw", SmallShot(order, 1'600'000'000, 2));
  const ciff::Tree before = TreeOf(shot);
  ASSERT_TRUE(before.sound()) << before.problem;
  const RootRecord raw = *FindRoot(before, 0x2005), preview = *FindRoot(before, 0x2007);
  struct Case {
    std::uint64_t cut;
    bool previewKept, propertiesKept;
  };
  // Three quarters of the stream: the rows it holds decode under table 1 only.
  for (const Case c : {Case{raw.start + 514 + (raw.length - 514) * 3 / 4, false, false},
                       Case{preview.start + preview.length + 10, true, false},
                       Case{shot.size() - 3, true, true}}) {
    SCOPED_TRACE(c.cut);
    WriteFile(dir / "cut.crw", Prefix(shot, c.cut));
    const RebuildDetails details = RebuildFile(dir / "cut.crw", dir / "ref.crw", dir / "out.crw");
    const Bytes out = ReadFile(dir / "out.crw");
    const ciff::Tree tree = TreeOf(out);
    ASSERT_TRUE(tree.sound()) << tree.problem;
    EXPECT_EQ(tree.order, order);
    EXPECT_EQ(details.previewKept, c.previewKept);
    EXPECT_EQ(details.propertiesKept, c.propertiesKept);
    EXPECT_EQ(ciff::CameraName(FactsOf(out)), "Canon T");
    EXPECT_EQ(FactsOf(out).timestamp,
              c.propertiesKept ? std::optional<std::uint32_t>(1'500'000'000) : std::nullopt);
    if (c.previewKept) {
      EXPECT_EQ(FindRoot(tree, 0x2007)->bytes(out), preview.bytes(shot));
    }
    EXPECT_EQ(details.decoderTable, 1);
    EXPECT_EQ(details.tableFromData, !c.propertiesKept);
    EXPECT_EQ(details.rowsTotal, 32u);
    if (c.previewKept) {
      EXPECT_EQ(FindRoot(tree, 0x2005)->length, raw.length);
      EXPECT_EQ(details.rowsIntact, 32u);
    } else {
      EXPECT_GE(details.rowsIntact, 20u);
      EXPECT_LT(details.rowsIntact, 32u);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothOrders, RebuildOrders, ::testing::ValuesIn(BothOrders),
                         [](const auto& info) {
                           return info.param == ByteOrder::Big ? "BigEndian" : "LittleEndian";
                         });

TEST(Rebuild, RefusesWithACodeAndWritesNothing) {
  TempDir dir;
  const Bytes a = ReadFile(Samples / "powershot-s40-a.crw");
  const Bytes d30 = ReadFile(Samples / "eos-d30.crw");
  WriteFile(dir / "cut.crw", Prefix(a, CutPoint(a, CutIn::Properties)));
  WriteFile(dir / "half.crw", Prefix(a, a.size() / 2));
  WriteFile(dir / "noise.crw", RandomBytes(5000, 3));
  WriteFile(dir / "d30-cut.crw", Prefix(d30, d30.size() - 20));
  WriteFile(dir / "big-endian.crw", Prefix(SmallShot(ByteOrder::Big, 1, 1), 1000));
  // Half the raw data kept, its bytes noise: no table decodes it.
  Bytes noise = Prefix(a, CutPoint(a, CutIn::RawData));
  const Bytes random = RandomBytes(noise.size() - 26 - 514, 4);
  std::copy(random.begin(), random.end(), noise.begin() + 26 + 514);
  WriteFile(dir / "noise-raw.crw", noise);
  // A sound reference whose properties fill the file to the most entries a file may hold: with
  // the copy's own records they would be more.
  const Bytes small = SmallShot(ByteOrder::Little, 1'500'000'000, 1);
  const RootRecord preview = *FindRoot(TreeOf(small), 0x2007);
  WriteFile(dir / "small-cut.crw", Prefix(small, preview.start + preview.length + 10));
  WriteFile(dir / "crowded.crw",
            SmallShot(ByteOrder::Little, 1'600'000'000, 2, ciff::MaxEntries - 9, false));
  ASSERT_TRUE(TreeOf(ReadFile(dir / "crowded.crw")).sound());
  const fs::path b = Samples / "powershot-s40-b.crw";
  struct Case {
    fs::path damaged, reference;
    RebuildFailure code;
  };
  for (const Case& c : {Case{dir / "cut.crw", dir / "half.crw", RebuildFailure::ReferenceUnsound},
                        Case{dir / "cut.crw", dir / "noise.crw", RebuildFailure::ReferenceUnsound},
                        Case{dir / "noise.crw", b, RebuildFailure::DamagedNotCrw},
                        Case{dir / "d30-cut.crw", b, RebuildFailure::CameraMismatch},
                        Case{dir / "big-endian.crw", b, RebuildFailure::ByteOrderMismatch},
                        Case{dir / "noise-raw.crw", b, RebuildFailure::NoTableFits},
                        Case{dir / "small-cut.crw", dir / "crowded.crw", RebuildFailure::CopyUnsound}}) {
    SCOPED_TRACE(c.damaged.filename().string() + " from " + c.reference.filename().string());
    try {
      RebuildFile(c.damaged, c.reference, dir / "out.crw");
      ADD_FAILURE() << "rebuilt";
    } catch (const RebuildError& e) {
      EXPECT_EQ(e.code(), c.code) << e.what();
    }
    EXPECT_FALSE(fs::exists(dir / "out.crw"));
  }
  EXPECT_THROW(rebuild::LoadReference(dir / "half.crw"), RebuildError);
  EXPECT_NO_THROW(rebuild::LoadReference(b));
}

TEST(Rebuild, DryRunTellsWhatWouldBeKeptAndWritesNothing) {
  TempDir dir;
  const Bytes a = ReadFile(Samples / "powershot-s40-a.crw");
  WriteFile(dir / "cut.crw", Prefix(a, CutPoint(a, CutIn::Thumbnail)));
  const RebuildDetails details =
      RebuildFile(dir / "cut.crw", Samples / "powershot-s40-b.crw", dir / "out.crw",
                  {.dryRun = true, .protectedInputs = {}, .outputRoot = {}});
  EXPECT_FALSE(details.written);
  EXPECT_TRUE(details.previewKept);
  EXPECT_EQ(details.fromReference(), "properties");
  EXPECT_FALSE(fs::exists(dir / "out.crw"));
}

// References as a hostile or careless user hands them over: each is refused in words, or used as
// a camera would have written it, and none costs more than its own few kilobytes.
TEST(Reference, IsLoadedOnceAsItsCutAndRefusedWhereItCannotServe) {
  TempDir dir;
  const Bytes b = ReadFile(Samples / "powershot-s40-b.crw");
  Bytes padded = b;
  padded.resize(b.size() + 4096, 0xFF);
  WriteFile(dir / "padded.crw", padded);
  const rebuild::Reference reference = rebuild::LoadReference(dir / "padded.crw");
  EXPECT_EQ(reference.cutAt, b.size());
  EXPECT_EQ(ciff::CameraName(reference.facts), "Canon PowerShot S40");
  EXPECT_TRUE(reference.identity);
  EXPECT_EQ(rebuild::LoadReference(Samples / "powershot-s40-b.crw").cutAt, std::nullopt);

  // 2,000 records of one 100 KB value: 200 MB if each were copied.
  Heap props;
  props.value(0x0032, Bytes(100'000, 7));
  for (int i = 1; i < 2000; ++i) props.raw(0x0032, 100'000, 0);
  Heap root;
  root.value(0x2005, Bytes(600, 0)).sub(0x300A, props);
  WriteFile(dir / "bomb.crw", CrwFile(root, ByteOrder::Little));
  ASSERT_TRUE(TreeOf(ReadFile(dir / "bomb.crw")).sound());
  WriteFile(dir / "text.crw", Bytes{'h', 'e', 'l', 'l', 'o'});

  struct Case {
    const char* file;
    RebuildFailure code;
    const char* words;
  };
  for (const Case& c : {Case{"bomb.crw", RebuildFailure::ReferenceTooLarge, "more than 4 MiB"},
                        Case{"text.crw", RebuildFailure::ReferenceUnsound, "not a CRW raw file"}}) {
    SCOPED_TRACE(c.file);
    try {
      rebuild::LoadReference(dir / c.file);
      ADD_FAILURE() << "loaded";
    } catch (const RebuildError& e) {
      EXPECT_EQ(e.code(), c.code);
      EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
    }
  }
}

// Bytes after the preview laid out so that tens of thousands of lengths each pass for a heap of
// 60,000 entries: the search gives up within its budget and the properties come from the
// reference, instead of reading a billion entries.
TEST(Rebuild, TheSearchForTheDamagedFilesPropertiesEndsWithinItsBudget) {
  TempDir dir;
  const Bytes a = ReadFile(Samples / "powershot-s40-a.crw");
  Bytes damaged = Prefix(a, FindRoot(TreeOf(a), 0x300A)->start);
  const std::size_t heap = damaged.size();
  constexpr std::uint32_t Count = 60'000, Candidates = 60'000;
  // A directory of Count entries at every fourth byte, each closed by its offset at its end.
  damaged.resize(heap + 6 + 10 * Count + 4 * Candidates, 0);
  for (std::uint32_t i = 0; i < Candidates; ++i) {
    const std::uint32_t directory = 4 * i;
    PutU16(damaged, heap + directory, static_cast<std::uint16_t>(Count), ByteOrder::Little);
    PutU32(damaged, heap + directory + 2 + 10 * Count, directory, ByteOrder::Little);
  }
  WriteFile(dir / "cut.crw", damaged);
  const RebuildDetails details =
      RebuildFile(dir / "cut.crw", Samples / "powershot-s40-b.crw", dir / "out.crw");
  EXPECT_TRUE(details.previewKept);
  EXPECT_FALSE(details.propertiesKept);
  EXPECT_TRUE(TreeOf(ReadFile(dir / "out.crw")).sound());
}

// A newer shot written over the start of a larger, older one, as a carver brings it back: the
// search takes the old end, and the new shot's end below it checks out as well.
TEST(TwoEnds, TheInspectionNamesTheEarlierEndOnlyWhereThereIsOne) {
  TempDir dir;
  const Bytes a = ReadFile(Samples / "powershot-s40-a.crw");
  const Bytes b = ReadFile(Samples / "powershot-s40-b.crw");
  Bytes overwritten = a;
  overwritten.insert(overwritten.end(), b.begin() + static_cast<std::ptrdiff_t>(a.size()), b.end());
  WriteFile(dir / "f1.crw", overwritten);
  const Inspection two = InspectFile(dir / "f1.crw");
  EXPECT_EQ(two.end, b.size());
  EXPECT_EQ(two.earlierEnd, a.size());
  EXPECT_EQ(InspectFile(Samples / "powershot-s40-b.crw").earlierEnd, std::nullopt);
  // Only the new shot's end is left when the old tail is cut below the old end.
  WriteFile(dir / "f2.crw", Prefix(overwritten, b.size() - 10));
  EXPECT_EQ(InspectFile(dir / "f2.crw").earlierEnd, std::nullopt);
  EXPECT_EQ(InspectFile(dir / "f2.crw").end, a.size());
}

}  // namespace
}  // namespace norvale::test
