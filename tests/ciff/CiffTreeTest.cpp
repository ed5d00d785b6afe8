/*
 * Builds small CIFF files in memory and checks what the reader makes of them. ReadTree turns a
 * MemorySource into a tree of entries and a problem text that stays empty for a sound file;
 * ReadFacts then takes the same source and tree and pulls out camera name, time and picture
 * locations. One table plants a fault in each malformed file and expects a matching message, and
 * another test cuts a file at each length to show that reads stay inside the cut. The last part
 * feeds hand-made JPEG headers to the frame-size reader and to the test that decides whether a
 * picture may be decoded.
 */
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "HeapBuilder.h"
#include "ciff/Ciff.h"
#include "ciff/Jpeg.h"

namespace norvale::test {
namespace {

using ciff::MemorySource;
using ciff::ReadTree;

// The source ends with this function, so it suits tests that look at the tree alone. A test that
// goes on to ReadFacts keeps its own source, since that call reads from it again.
ciff::Tree Read(const Bytes& file) {
  MemorySource source(ByteView(file.data(), file.size()));
  return ReadTree(source);
}

TEST(CiffTree, TypicalFileIsSoundInBothOrders) {
  for (const ByteOrder order : BothOrders) {
    const Bytes file = CrwFile(TypicalRoot(), order);
    MemorySource source(ByteView(file.data(), file.size()));
    const ciff::Tree tree = ReadTree(source);
    EXPECT_EQ(tree.problem, "");
    EXPECT_EQ(tree.order, order);
    EXPECT_EQ(tree.headerLength, 26u);
    // thumbnail, image properties, then their time stamp, camera heap, its name, record id
    ASSERT_EQ(tree.entries.size(), 6u);
    // Entries come depth first, a sub-heap's own entry before its contents: the name at index 4
    // follows its camera heap at index 3. Depth counts from 0 in the root, so root, properties,
    // camera gives 2.
    EXPECT_EQ(tree.entries[4].id(), ciff::TagMakeModel);
    EXPECT_EQ(tree.entries[4].depth, 2);
    EXPECT_TRUE(tree.entries[5].inRecord());
    // An in-record value takes the place of the record's size and offset fields, 4 + 4 bytes.
    EXPECT_EQ(tree.entries[5].dataLength, 8u);

    const ciff::Facts facts = ciff::ReadFacts(source, tree);
    EXPECT_EQ(facts.make, "Canon");
    EXPECT_EQ(facts.model, "Canon T");
    EXPECT_EQ(ciff::CameraName(facts), "Canon T");
    ASSERT_TRUE(facts.timestamp);
    EXPECT_EQ(ciff::FormatTimestamp(*facts.timestamp), "2018-01-01 13:03:32");
    ASSERT_TRUE(facts.thumbnail);
    // Locations count from the start of the file, not of the heap: the thumbnail is the first data
    // in the root heap, right behind the 26-byte header.
    EXPECT_EQ(facts.thumbnail->offset, 26u);
    EXPECT_EQ(facts.thumbnail->length, 10u);
    EXPECT_FALSE(facts.preview);
  }
}

// Wraps a one-record heap in `levels` parents, so the result has `levels` sub-heaps below its
// root; 0 gives the plain heap. Each pass can overwrite `heap` because sub() stores a copy of it.
Heap Nested(int levels) {
  Heap heap;
  heap.inRecord(0x1804, 1, 2);
  for (int i = 0; i < levels; ++i) {
    Heap outer;
    outer.sub(0x300A, heap);
    heap = outer;
  }
  return heap;
}

// A root directory of `outer` records whose first is a sub-heap of `inner` records: the file's
// entries split over two levels.
Heap Split(std::size_t outer, std::size_t inner) {
  Heap child;
  for (std::size_t i = 0; i < inner; ++i) child.inRecord(0x1804, 1, 2);
  Heap root;
  // This entry counts as one of the `outer` records, so the loop below starts at 1 and the file
  // holds outer + inner entries. `outer` must be at least 1.
  root.sub(0x300A, child);
  for (std::size_t i = 1; i < outer; ++i) root.inRecord(0x1804, 1, 2);
  return root;
}

struct FaultCase {
  const char* name;
  Bytes file;
  // A part of the one-line problem; empty for a sound file.
  std::string problem;
  // Makes a failing case print its name instead of the raw bytes of the struct.
  friend void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }
};

std::vector<FaultCase> FaultCases() {
  // 140 bytes: the 26-byte header and a root heap of 114, made of a 10-byte thumbnail, 78 bytes of
  // properties and a 26-byte directory with its closing offset. The numbers in the messages below
  // depend on this layout.
  const Bytes sound = CrwFile(TypicalRoot());
  Bytes wrongOrder = sound;
  wrongOrder[1] = 'M';
  Bytes noSignature = sound;
  // The last byte of the signature, which fills bytes 6 to 13.
  noSignature[13] = 'X';
  Bytes longHeader = sound;
  PutU32(longHeader, 2, static_cast<std::uint32_t>(sound.size() + 1), ByteOrder::Little);
  Bytes shortHeader = sound;
  PutU32(shortHeader, 2, 13, ByteOrder::Little);
  Bytes surplus = sound;
  // The file's last 4 bytes are now 00 01 02 03, read as directory offset 0x03020100, far past the
  // 117-byte heap.
  surplus.insert(surplus.end(), {1, 2, 3});

  // A heap with one raw record is 2 + 10 + 4 = 16 bytes, so offset 17 lies outside it. In the
  // wrapping cases size plus offset is exactly 2^32, which a 32-bit sum would turn into 0 and
  // accept. A gap after the directory is a fault in the root but allowed in a sub-heap. The budget
  // pair holds 65536 and 65537 entries, split because a 16-bit count cannot reach either in one
  // directory.
  return {
      {"Typical", sound, ""},
      {"MaximumNesting", CrwFile(Nested(ciff::MaxNesting)), ""},
      {"SubHeapDirectoryBeforeItsEnd", CrwFile(Heap().sub(0x300A, Heap().gap(6))), ""},
      {"ShorterThanAHeader", Bytes(sound.begin(), sound.begin() + 13),
       "too short for a CRW header"},
      {"MixedByteOrder", wrongOrder, "neither \"II\" nor \"MM\""},
      {"NoSignature", noSignature, "\"HEAPCCDR\" signature is missing"},
      {"HeaderPastTheEnd", longHeader,
       "header length 141 runs past the end of the file (140 bytes)"},
      {"HeaderShorterThanItself", shortHeader, "header length 13 is shorter"},
      {"RootHeapTooShort", Bytes(sound.begin(), sound.begin() + 29), "too short to locate"},
      {"SurplusAfterTheRoot", surplus, "puts its directory at offset"},
      {"RootDirectoryLeavesAGap", CrwFile(TypicalRoot().gap(10)),
       "root directory at byte 114 ends 10 bytes before the file's last 4 bytes"},
      {"DirectoryOffsetPastTheHeap", CrwFile(Heap().directoryOffset(0xFFFFFFFE)),
       "puts its directory at offset 4294967294, past its end"},
      {"OffsetPastTheHeap", CrwFile(Heap().raw(0x2007, 1, 17)),
       "1 bytes at offset 17, past its heap"},
      {"SizeThatWraps", CrwFile(Heap().raw(0x2007, 0xFFFFFFF8, 8)),
       "4294967288 bytes at offset 8, past its heap"},
      {"SubHeapSizeThatWraps", CrwFile(Heap().raw(0x300A, 0xFFFFFFFF, 1)), "past its heap"},
      {"SubHeapContainsItself", CrwFile(Heap().itself(0x300A)), "a sub-heap that contains itself"},
      {"NestingBeyondTheLimit", CrwFile(Nested(ciff::MaxNesting + 1)), "deeper than 16 levels"},
      {"CountRunsPastTheHeap", CrwFile(Heap().inRecord(0x1804, 0, 0).entryCount(2)),
       "holds 2 entries, which run past its heap"},
      {"SubHeapCountRunsPastIt", CrwFile(Heap().sub(0x300A, Heap().entryCount(0xFFFF))),
       "holds 65535 entries"},
      // The budget is the file's, not each directory's: nesting must not multiply it.
      {"EntriesOverLevelsUpToTheBudget", CrwFile(Split(32'768, 32'768)), ""},
      {"EntriesOverLevelsPastTheBudget", CrwFile(Split(32'768, 32'769)),
       "brings the file to more than 65536 entries"},
      {"SubHeapTooShort", CrwFile(Heap().raw(0x2804, 3, 0)), "3 bytes long, too short"},
      {"DirectoryReachedTwice", CrwFile(Heap().sub(0x300A, Heap()).again()), "a second time"},
      {"UnknownStorageKind", CrwFile(Heap().raw(0x8001, 0, 0)), "unknown storage kind"},
  };
}

class CiffFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(CiffFaults, FirstProblemInOneLine) {
  const ciff::Tree tree = Read(GetParam().file);
  // Sound cases need an exact comparison: searching for an empty text succeeds in any message.
  if (GetParam().problem.empty()) {
    EXPECT_EQ(tree.problem, "");
  } else {
    SCOPED_TRACE(tree.problem);
    EXPECT_NE(tree.problem.find(GetParam().problem), std::string::npos) << tree.problem;
    EXPECT_EQ(tree.problem.find('\n'), std::string::npos);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CiffFaults, ::testing::ValuesIn(FaultCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Reading a cut looks only at the bytes before it, wherever the cut falls.
TEST(CiffTree, EveryCutBelowTheEndIsUnsoundAndStaysInside) {
  Bytes file = CrwFile(TypicalRoot());
  const std::size_t end = file.size();
  // With the cut past the true end, the closing offset takes in at least one 0xEE as its high
  // byte, giving 0xEE000000 or more, so no longer cut can pass as sound.
  file.insert(file.end(), 40, 0xEE);
  for (std::size_t cut = 0; cut <= file.size(); ++cut) {
    SCOPED_TRACE(cut);
    // An exact-size copy, so a read past the cut shows under AddressSanitizer.
    const Bytes prefix(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
    MemorySource source(ByteView(prefix.data(), prefix.size()));
    const ciff::Tree tree = ReadTree(source, cut);
    EXPECT_EQ(tree.sound(), cut == end) << tree.problem;
    // Holds for unsound trees too: entries gathered before the problem was met must already lie
    // inside the cut.
    for (const auto& e : tree.entries) EXPECT_LE(e.dataStart + e.dataLength, cut);
  }
}

TEST(CiffTree, FactsAreLeftOutWhenMissingOrMalformed) {
  Heap root;
  // The name has no zero byte to part make from model, so all of it becomes the make, with the
  // newline shown as '?'.
  root.value(0x2007, {0x00, 0xD8, 0xFF})  // not a JPEG
      .value(0x080A, {'O', 'd', 'd', '\n', 'M', 'a', 'k', 'e'})
      .value(0x180E, {1, 2});  // too short for a time
  const Bytes file = CrwFile(root);
  MemorySource source(ByteView(file.data(), file.size()));
  const ciff::Tree tree = ReadTree(source);
  // Malformed values do not make the structure unsound; the facts below are missing because of
  // their contents alone.
  ASSERT_TRUE(tree.sound()) << tree.problem;
  const ciff::Facts facts = ciff::ReadFacts(source, tree);
  EXPECT_EQ(facts.make, "Odd?Make");
  EXPECT_EQ(facts.model, "");
  // With no model the make stands in; in the typical file the model is used by itself.
  EXPECT_EQ(ciff::CameraName(facts), "Odd?Make");
  EXPECT_FALSE(facts.timestamp);
  EXPECT_FALSE(facts.preview);
}

TEST(CiffTree, TimestampsAcrossTheCalendar) {
  // Seconds are unsigned, so the largest value is in 2106 and not before 1970. That case also
  // depends on 2100 having no leap day: counting one would give 2106-02-06.
  const std::pair<std::uint32_t, const char*> cases[] = {
      {0, "1970-01-01 00:00:00"},
      {951'782'400, "2000-02-29 00:00:00"},
      {1'514'811'812, "2018-01-01 13:03:32"},
      {4'107'542'399u, "2100-02-28 23:59:59"},
      {0xFFFFFFFFu, "2106-02-07 06:28:15"},
  };
  for (const auto& [seconds, text] : cases) EXPECT_EQ(ciff::FormatTimestamp(seconds), text);
}

}  // namespace
}  // namespace norvale::test

namespace norvale::test {
namespace {

// A JPEG of the given frame size: SOI, an APP0 segment, then SOF0 (or the marker given).
Bytes Jpeg(std::uint16_t width, std::uint16_t height, std::uint8_t frameMarker = 0xC0) {
  Bytes jpeg = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 'J', 'F'};
  // The length 0x000B counts itself: 2 bytes, then precision 1, height 2, width 2, component count
  // 1 and 3 for the one component. Height comes before width, both high byte first.
  const Bytes frame = {0xFF,
                       frameMarker,
                       0x00,
                       0x0B,
                       8,
                       static_cast<std::uint8_t>(height >> 8),
                       static_cast<std::uint8_t>(height),
                       static_cast<std::uint8_t>(width >> 8),
                       static_cast<std::uint8_t>(width),
                       1,
                       1,
                       0x11,
                       0};
  jpeg.insert(jpeg.end(), frame.begin(), frame.end());
  return jpeg;
}

// The details view decodes a preview only when its frame header tells a sane size: a crafted
// 26,000 x 26,000 frame in a small file would freeze the window for seconds and take gigabytes.
TEST(JpegFrame, SizeIsReadBeforeAnythingDecodes) {
  struct Case {
    const char* what;
    Bytes bytes;
    std::optional<ciff::JpegSize> size;
    bool decodable;
  };
  Bytes cut = Jpeg(1536, 1024);
  // Leaves 7 of the frame's 13 bytes, ending right after the height, so the width is missing.
  cut.resize(cut.size() - 6);
  Bytes scanFirst = {0xFF, 0xD8, 0xFF, 0xDA, 0x00, 0x02};
  // A segment length includes its own 2 bytes; stepping ahead by 1 would land inside the length
  // field.
  Bytes badLength = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01, 0, 0};
  // Size and decodability are separate answers: the huge and the zero-width frames still report
  // the size their header states, yet are refused for decoding.
  const Case cases[] = {
      {"a camera's preview", Jpeg(1536, 1024), ciff::JpegSize{1536, 1024}, true},
      {"a progressive frame", Jpeg(160, 120, 0xC2), ciff::JpegSize{160, 120}, true},
      {"a crafted huge frame", Jpeg(26000, 26000), ciff::JpegSize{26000, 26000}, false},
      {"no pixels", Jpeg(0, 1024), ciff::JpegSize{0, 1024}, false},
      {"cut inside the frame header", cut, std::nullopt, false},
      {"picture data before any frame", scanFirst, std::nullopt, false},
      {"a segment shorter than its length field", badLength, std::nullopt, false},
      {"no JPEG", Bytes{'I', 'I', 0x1A, 0}, std::nullopt, false},
      {"empty", Bytes{}, std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ByteView view(c.bytes.data(), c.bytes.size());
    const auto size = ciff::JpegFrameSize(view);
    // Must stop the test on a mismatch, because c.size is dereferenced below whenever `size` is
    // set.
    ASSERT_EQ(size.has_value(), c.size.has_value());
    if (size) {
      EXPECT_EQ(size->width, c.size->width);
      EXPECT_EQ(size->height, c.size->height);
    }
    EXPECT_EQ(ciff::IsDecodablePicture(view), c.decodable);
  }
}

}  // namespace
}  // namespace norvale::test
