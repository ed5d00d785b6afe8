// The raw decoder against LibRaw on the real samples, and on cases built from them in code: the
// other byte order, a low-bits block, cuts, splices of one shot into another, the table choice.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "HeapBuilder.h"
#include "Huffman.h"
#include "TempDir.h"
#include "ciff/Ciff.h"
#include "raw/Raw.h"

namespace norvale::test {
namespace {

namespace fs = std::filesystem;
using raw::RawLayout;
using raw::RowFault;

const fs::path Samples = NORVALE_SAMPLES_DIR;

using Picture = std::vector<std::vector<std::uint16_t>>;

struct Decoded {
  Picture rows;
  RowFault fault = RowFault::None;
};

Decoded DecodeAll(ciff::ByteSource& source, const RawLayout& layout) {
  Decoded out;
  raw::RowDecoder decoder(source, layout);
  std::vector<std::uint16_t> row(layout.width);
  while (decoder.next(row)) out.rows.push_back(row);
  out.fault = decoder.fault();
  return out;
}

std::optional<RawLayout> LayoutOf(const Bytes& file) {
  ciff::MemorySource source(ByteView(file.data(), file.size()));
  return raw::FindRawLayout(source, ciff::ReadTree(source));
}

struct Sample {
  Bytes file;
  RawLayout layout;
  Picture picture;  // our decoding, which the first test holds equal to LibRaw's
};

// Each sample is read and decoded once for the whole suite.
const Sample& Load(const std::string& name) {
  static std::map<std::string, Sample> cache;
  auto it = cache.find(name);
  if (it == cache.end()) {
    Sample s;
    s.file = ReadFile(Samples / name);
    s.layout = LayoutOf(s.file).value();
    ciff::MemorySource source(ByteView(s.file.data(), s.file.size()));
    s.picture = DecodeAll(source, s.layout).rows;
    it = cache.emplace(name, std::move(s)).first;
  }
  return it->second;
}

#ifdef NORVALE_HAVE_LIBRAW_TOOL
bool HaveUnprocessedRaw() {
  return std::system("command -v unprocessed_raw >/dev/null 2>&1") == 0;
}

// LibRaw's whole raw image (the sensor, borders included) as unprocessed_raw writes it: a 16-bit PGM.
std::optional<Picture> LibRawPicture(const Bytes& file) {
  TempDir dir;
  const fs::path crw = dir / "in.crw";
  WriteFile(crw, file);
  const std::string command = "unprocessed_raw -q '" + crw.string() + "' >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return std::nullopt;
  std::ifstream in(crw.string() + ".pgm", std::ios::binary);
  std::string magic;
  std::uint32_t width = 0, height = 0, top = 0;
  in >> magic >> width >> height >> top;
  in.get();
  if (!in || magic != "P5") return std::nullopt;
  Picture picture(height, std::vector<std::uint16_t>(width));
  std::vector<unsigned char> bytes(std::size_t{width} * 2);
  for (auto& row : picture) {
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    for (std::uint32_t x = 0; x < width; ++x) {
      row[x] = static_cast<std::uint16_t>(bytes[2 * x] << 8 | bytes[2 * x + 1]);
    }
  }
  return picture;
}
#endif

const char* const RealSamples[] = {"eos-d30.crw", "powershot-s40-a.crw", "powershot-s40-b.crw"};

TEST(RawSamples, EveryPixelEqualsLibRaws) {
#ifndef NORVALE_HAVE_LIBRAW_TOOL
  GTEST_SKIP() << "LibRaw's tools are not part of this platform's test runs";
#else
  if (!HaveUnprocessedRaw()) GTEST_SKIP() << "unprocessed_raw (libraw-bin) is not installed";
  for (const char* name : RealSamples) {
    SCOPED_TRACE(name);
    const Sample& s = Load(name);
    const auto truth = LibRawPicture(s.file);
    ASSERT_TRUE(truth.has_value());
    // LibRaw's raw image is the whole sensor, as ours is: no crop to compare through.
    ASSERT_EQ(truth->size(), s.layout.height);
    ASSERT_EQ((*truth)[0].size(), s.layout.width);
    ASSERT_EQ(s.picture.size(), s.layout.height);
    for (std::size_t r = 0; r < truth->size(); ++r) {
      ASSERT_EQ(s.picture[r], (*truth)[r]) << "row " << r;
    }
  }
#endif
}

TEST(RawSamples, LayoutsAndRowsOfTheRealFiles) {
  struct Expected {
    const char* name;
    std::uint32_t width, height;
    int table;
    bool lowBits;
  };
  for (const Expected& e : {Expected{"eos-d30.crw", 2224, 1456, 1, true},
                            Expected{"powershot-s40-a.crw", 2376, 1728, 1, false},
                            Expected{"powershot-s40-b.crw", 2376, 1728, 0, false}}) {
    SCOPED_TRACE(e.name);
    const Sample& s = Load(e.name);
    EXPECT_EQ(s.layout.width, e.width);
    EXPECT_EQ(s.layout.height, e.height);
    EXPECT_EQ(s.layout.table, e.table);
    EXPECT_EQ(s.layout.lowBits, e.lowBits);
    ciff::MemorySource source(ByteView(s.file.data(), s.file.size()));
    const raw::RowsResult rows = raw::CountIntactRows(source, s.layout);
    EXPECT_EQ(rows.rowsIntact, e.height);
    EXPECT_FALSE(rows.firstBadRow.has_value()) << raw::FaultName(rows.reason);
    // The camera's table, chosen from the data alone.
    RawLayout unknown = s.layout;
    unknown.table = -1;
    EXPECT_EQ(raw::ChooseTable(source, unknown).table, e.table);
  }
  // A file stripped of its picture has no raw layout.
  EXPECT_FALSE(LayoutOf(ReadFile(Samples / "small-s40-stripped.crw")).has_value());
}

// A CRW holding one raw record and the two properties the decoder reads, in either byte order.
Bytes BuildCrw(const Bytes& record, std::uint32_t width, std::uint32_t height, int table,
               ByteOrder order) {
  Bytes sensor(34, 0);
  PutU16(sensor, 0, 34, order);
  PutU16(sensor, 2, static_cast<std::uint16_t>(width), order);
  PutU16(sensor, 4, static_cast<std::uint16_t>(height), order);
  Heap props;
  props.value(raw::TagSensorInfo, sensor)
      .words(raw::TagDecoderTable, {static_cast<std::uint32_t>(table), 0, 514, 0});
  Heap root;
  root.value(raw::TagRawData, record).sub(0x300A, props);
  return CrwFile(root, order);
}

Bytes RecordOf(const Sample& s) {
  return Bytes(s.file.begin() + static_cast<std::ptrdiff_t>(s.layout.rawStart),
               s.file.begin() + static_cast<std::ptrdiff_t>(s.layout.rawStart + s.layout.rawLength));
}

// The same rows from a file built around a sample's raw data, to the row the data lasts.
TEST(RawBuilt, RecordsInOtherFilesDecodeTheSame) {
  const Sample& s40 = Load("powershot-s40-a.crw");
  const Sample& d30 = Load("eos-d30.crw");
  Bytes s40Record = RecordOf(s40);
  // A low-bits block of noise put in front of the S40's stream: its bits join each pixel.
  Bytes low = RandomBytes(std::size_t{s40.layout.width} * s40.layout.height / 4, 7);
  Bytes withLow = low;
  withLow.insert(withLow.end(), s40Record.begin(), s40Record.end());
  struct Case {
    const char* what;
    Bytes file;
    const Sample& from;
    bool lowBits;
    bool addedLow;  // the rows are the sample's shifted, with `low` in their two low bits
  };
  const Case cases[] = {
      {"S40 big-endian", BuildCrw(s40Record, 2376, 1728, 1, ByteOrder::Big), s40, false, false},
      {"D30 big-endian, its low bits kept", BuildCrw(RecordOf(d30), 2224, 1456, 1, ByteOrder::Big),
       d30, true, false},
      {"S40 with a low-bits block added", BuildCrw(withLow, 2376, 1728, 1, ByteOrder::Little), s40,
       true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto layout = LayoutOf(c.file);
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->lowBits, c.lowBits);
    ciff::MemorySource source(ByteView(c.file.data(), c.file.size()));
    const Decoded d = DecodeAll(source, *layout);
    ASSERT_EQ(d.rows.size(), c.from.picture.size()) << raw::FaultName(d.fault);
    for (std::size_t r = 0; r < d.rows.size(); r += 97) {
      std::vector<std::uint16_t> expected = c.from.picture[r];
      if (c.addedLow) {
        for (std::size_t x = 0; x < expected.size(); ++x) {
          const std::uint8_t byte = low[r * expected.size() / 4 + x / 4];
          expected[x] = static_cast<std::uint16_t>(expected[x] << 2 | (byte >> (2 * (x % 4)) & 3));
        }
      }
      ASSERT_EQ(d.rows[r], expected) << "row " << r;
    }
  }
}

// Where the stream is cut, or where 64 KiB of the other S40 shot (the other table) overwrite it:
// the rows before the damage decode as the original's, and the damage is found within a few rows.
TEST(RawBuilt, CutsAndSplicesAreFoundWhereTheyStart) {
  const Sample& a = Load("powershot-s40-a.crw");
  const Sample& b = Load("powershot-s40-b.crw");
  const std::uint64_t stream = a.layout.streamStart();
  const std::uint64_t length = a.layout.rawStart + a.layout.rawLength - stream;
  // The row each stream byte lies under, roughly: the stream spends its bytes about evenly.
  struct Case {
    const char* what;
    double at;  // where the damage starts, as a fraction of the stream
    bool cut;
  };
  for (const Case c : {Case{"cut early", 0.05, true}, Case{"cut late", 0.9, true},
                       Case{"splice early", 0.02, false}, Case{"splice mid", 0.5, false},
                       Case{"splice late", 0.95, false}}) {
    SCOPED_TRACE(c.what);
    const auto start = stream + static_cast<std::uint64_t>(c.at * static_cast<double>(length));
    Bytes file = a.file;
    RawLayout layout = a.layout;
    if (c.cut) {
      layout.rawLength = start - layout.rawStart;
    } else {
      const std::size_t from = static_cast<std::size_t>(b.layout.streamStart() + 100'000);
      std::copy(b.file.begin() + static_cast<std::ptrdiff_t>(from),
                b.file.begin() + static_cast<std::ptrdiff_t>(from + 65'536),
                file.begin() + static_cast<std::ptrdiff_t>(start));
    }
    ciff::MemorySource source(ByteView(file.data(), file.size()));
    const Decoded d = DecodeAll(source, layout);
    // The first row that differs from the original's, by our decoding.
    std::uint32_t changed = 0;
    while (changed < d.rows.size() && d.rows[changed] == a.picture[changed]) ++changed;
    const raw::RowsResult rows = raw::CountIntactRows(source, layout);
    ASSERT_TRUE(rows.firstBadRow.has_value());
    EXPECT_LE(rows.rowsIntact, changed);
    EXPECT_GE(rows.rowsIntact + 8, changed) << raw::FaultName(rows.reason);
    if (c.cut) {
      EXPECT_EQ(rows.reason, RowFault::DataEnded);
    }
#ifdef NORVALE_HAVE_LIBRAW_TOOL
    // LibRaw's first changed row, where the tool is at hand and the splice leaves a whole file.
    if (!c.cut && HaveUnprocessedRaw()) {
      const auto truth = LibRawPicture(file);
      ASSERT_TRUE(truth.has_value());
      std::uint32_t first = 0;
      while (first < truth->size() && (*truth)[first] == a.picture[first]) ++first;
      EXPECT_LE(rows.rowsIntact, first);
      EXPECT_GE(rows.rowsIntact + 8, first);
    }
#endif
  }
}

// Codes a picture's first rows as a camera would with `table`: the test's own encoder, so that every
// table meets LibRaw on real picture content, not just the two the samples use.
Bytes Encode(const Picture& picture, std::size_t rows, int table) {
  const raw::detail::DecoderTable& t = raw::detail::Tables[table];
  struct Code {
    std::uint32_t bits = 0;
    int length = 0;
  };
  auto codes = [](const raw::detail::CodeSet& set) {
    std::vector<Code> out(256);
    std::uint32_t code = 0;
    std::size_t index = 0;
    for (int length = 1; length <= 16; ++length, code <<= 1) {
      for (int k = 0; k < set.counts[static_cast<std::size_t>(length - 1)]; ++k) {
        out[set.symbols[index++]] = {code++, length};
      }
    }
    return out;
  };
  const std::vector<Code> first = codes(t.first), rest = codes(t.rest);
  Bytes out;
  std::uint64_t acc = 0;
  int count = 0;
  auto put = [&](std::uint32_t bits, int length) {
    acc = acc << length | bits;
    count += length;
    while (count >= 8) {
      const auto byte = static_cast<std::uint8_t>(acc >> (count - 8));
      out.push_back(byte);
      if (byte == 0xFF) out.push_back(0);
      count -= 8;
    }
  };
  auto size = [](std::int32_t v) {
    int n = 0;
    for (std::uint32_t a = static_cast<std::uint32_t>(v < 0 ? -v : v); a != 0; a >>= 1) ++n;
    return n;
  };
  auto extra = [](std::int32_t v, int n) {
    return static_cast<std::uint32_t>(v < 0 ? v + (1 << n) - 1 : v);
  };
  const std::size_t width = picture[0].size();
  std::vector<std::int32_t> diffs;
  for (std::size_t r = 0; r < rows; ++r) {
    std::int32_t base[2] = {512, 512};
    for (std::size_t x = 0; x < width; ++x) {
      diffs.push_back(picture[r][x] - base[x & 1]);
      base[x & 1] = picture[r][x];
    }
  }
  std::int32_t carry = 0;
  for (std::size_t b = 0; b + 64 <= diffs.size(); b += 64) {
    const std::int32_t dc = diffs[b] - carry;
    carry = diffs[b];
    const Code& head = first[static_cast<std::size_t>(size(dc))];
    put(head.bits, head.length);
    put(extra(dc, size(dc)), size(dc));
    int last = 0;
    for (int i = 1; i < 64; ++i) {
      const std::int32_t v = diffs[b + static_cast<std::size_t>(i)];
      if (v == 0) continue;
      int run = i - last - 1;
      for (; run > 15; run -= 16) put(rest[0xF0].bits, rest[0xF0].length);
      const auto symbol = static_cast<std::size_t>(run << 4 | size(v));
      put(rest[symbol].bits, rest[symbol].length);
      put(extra(v, size(v)), size(v));
      last = i;
    }
    if (last < 63) put(rest[0].bits, rest[0].length);
  }
  if (count > 0) put(0, 8 - count);
  return out;
}

TEST(RawBuilt, EveryTableDecodesAsLibRawDoes) {
  const Sample& s = Load("powershot-s40-a.crw");
  // 64 rows of 2376 pixels are whole blocks, so the stream ends with the rows.
  constexpr std::size_t Rows = 64;
  ciff::MemorySource original(ByteView(s.file.data(), s.file.size()));
  const ciff::Tree tree = ciff::ReadTree(original);
  const ciff::Entry* tableEntry = tree.find(raw::TagDecoderTable);
  ASSERT_NE(tableEntry, nullptr);
  for (int table = 0; table < raw::TableCount; ++table) {
    SCOPED_TRACE(table);
    Bytes file = s.file;
    const Bytes stream = Encode(s.picture, Rows, table);
    std::copy(stream.begin(), stream.end(),
              file.begin() + static_cast<std::ptrdiff_t>(s.layout.streamStart()));
    PutU32(file, static_cast<std::size_t>(tableEntry->dataStart),
           static_cast<std::uint32_t>(table), ByteOrder::Little);
    const auto layout = LayoutOf(file);
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->table, table);
    ciff::MemorySource source(ByteView(file.data(), file.size()));
    const Decoded d = DecodeAll(source, *layout);
    ASSERT_GE(d.rows.size(), Rows);
    for (std::size_t r = 0; r < Rows; ++r) ASSERT_EQ(d.rows[r], s.picture[r]) << "row " << r;
#ifdef NORVALE_HAVE_LIBRAW_TOOL
    if (HaveUnprocessedRaw()) {
      const auto truth = LibRawPicture(file);
      ASSERT_TRUE(truth.has_value());
      for (std::size_t r = 0; r < Rows; ++r) ASSERT_EQ((*truth)[r], s.picture[r]) << "row " << r;
    }
#endif
  }
}

TEST(RawBuilt, NoTableWithoutAMargin) {
  // Pure noise decodes a row or so under any table: none is chosen.
  const Bytes noise = RandomBytes(200'000, 3);
  RawLayout layout;
  layout.width = 640;
  layout.height = 480;
  layout.rawLength = noise.size();
  ciff::MemorySource source(ByteView(noise.data(), noise.size()));
  const raw::TableChoice choice = raw::ChooseTable(source, layout);
  EXPECT_FALSE(choice.table.has_value());
  for (const auto& rows : choice.rows) EXPECT_LT(rows.rowsIntact, raw::TableMargin);
}

TEST(RawBuilt, DecoderRefusesWhatItCannotDecode) {
  const Sample& s = Load("powershot-s40-a.crw");
  ciff::MemorySource source(ByteView(s.file.data(), s.file.size()));
  RawLayout noTable = s.layout;
  noTable.table = -1;
  std::vector<std::uint16_t> row(s.layout.width);
  raw::RowDecoder decoder(source, noTable);
  EXPECT_FALSE(decoder.next(row));
  EXPECT_EQ(decoder.fault(), RowFault::BadTable);
  // A row too short for the picture is refused before anything is read.
  raw::RowDecoder fine(source, s.layout);
  std::vector<std::uint16_t> shortRow(s.layout.width - 1);
  EXPECT_FALSE(fine.next(shortRow));
  EXPECT_TRUE(fine.next(row));
  EXPECT_EQ(row, s.picture[0]);
}

}  // namespace
}  // namespace norvale::test
