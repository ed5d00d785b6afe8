// Cards made here with mkfs.vfat, mkfs.exfat and mtools from the sample shots, then changed as
// cameras and users change them (deletions, holes filled, quick formats, a broken boot sector);
// every shot must come back byte for byte under the camera's name.
#ifndef _WIN32

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "batch/CardRun.h"
#include "card/Card.h"
#include "ciff/CiffFile.h"
#include "BlockDevices.h"
#include "CiffBuilder.h"
#include "TempDir.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace norvale::card {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;
using test::WriteFile;

bool HaveTools() {
  static const bool have =
      std::system("PATH=$PATH:/sbin:/usr/sbin; { command -v mkfs.vfat && command -v mkfs.exfat && "
                  "command -v mcopy && command -v mdel && command -v mmd; } >/dev/null 2>&1") == 0;
  return have;
}

void Shell(const std::string& command) {
  const std::string full = "PATH=$PATH:/sbin:/usr/sbin MTOOLS_SKIP_CHECK=1 " + command + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(full.c_str()), 0) << command;
}

std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

// The shots: the samples, the S40 shot's own thumbnail as its THM, and a 1 MiB non-shot file.
std::map<std::string, fs::path> Files(const fs::path& folder) {
  std::map<std::string, fs::path> files;
  files["d30"] = fs::path(NORVALE_SAMPLES_DIR) / "eos-d30.crw";
  files["s40a"] = fs::path(NORVALE_SAMPLES_DIR) / "powershot-s40-a.crw";
  files["s40b"] = fs::path(NORVALE_SAMPLES_DIR) / "powershot-s40-b.crw";
  const auto check = ciff::CheckFile(files["s40a"]);
  const auto s40 = ReadFile(files["s40a"]);
  const auto& thumb = *check.facts.thumbnail;
  WriteFile(folder / "s40a.thm",
            std::vector<std::uint8_t>(s40.begin() + static_cast<std::ptrdiff_t>(thumb.offset),
                                      s40.begin() + static_cast<std::ptrdiff_t>(thumb.offset + thumb.length)));
  files["thm"] = folder / "s40a.thm";
  auto filler = test::RandomBytes(1 << 20, 7);
  filler[0] = 0xFF;
  filler[1] = 0xD8;
  WriteFile(folder / "filler.jpg", filler);
  files["jpg"] = folder / "filler.jpg";
  // 256 KiB from the middle of the other S40 shot's raw data: same camera, same kind of stream.
  const auto s40b = ReadFile(files["s40b"]);
  const ByteView slice = ByteView(s40b.data(), s40b.size()).sub(1 << 20, 1 << 18);
  WriteFile(folder / "slice.jpg", std::vector<std::uint8_t>(slice.data(), slice.data() + slice.size()));
  files["slice"] = folder / "slice.jpg";
  return files;
}

enum class Op {
  Copy,
  CopyAroundGap,
  CopyFillers,
  Delete,
  QuickFormat,
  ZeroBoot,
  ZeroFirstFolder,
  ZeroFolders,
  ZeroTailOf,
  IntoPartitionTable,  // the card as a reader's device shows it: a partition table, 1 MiB, then the volume
};
struct Step {
  Op op;
  std::string name;  // the name on the card
  std::string file;  // the file's key in Files()
};
struct Expect {
  std::string name;  // "" for a shot found by its header alone
  std::string file;
  Result result;
  std::size_t pieces;
  std::string thm = {};  // the THM's name beside it, if any
};
enum class Fs { Fat16, Fat32, ExFat };
// What answers the continuation question at each join inside raw data: nothing (the CIFF
// structure alone), a decoder that refuses every join, or the row decoder.
enum class Hook { None, RefuseAll, Decoder };
struct CardCase {
  const char* label;
  Fs fs;
  std::vector<Step> steps;
  std::vector<Expect> expect;
  Hook hook = Hook::None;
};

constexpr const char* Folder = "::DCIM/100CANON/";

const CardCase Cases[] = {
    {"fat16_whole_with_thm",
     Fs::Fat16,
     {{Op::Copy, "CRW_0001.CRW", "d30"}, {Op::Copy, "CRW_0002.CRW", "s40a"},
      {Op::Copy, "CRW_0002.THM", "thm"}, {Op::Copy, "CRW_0003.CRW", "s40b"}},
     {{"CRW_0001.CRW", "d30", Result::Recovered, 1},
      {"CRW_0002.CRW", "s40a", Result::Recovered, 1, "CRW_0002.THM"},
      {"CRW_0003.CRW", "s40b", Result::Recovered, 1}}},
    {"fat16_deleted_shot",
     Fs::Fat16,
     {{Op::Copy, "CRW_0001.CRW", "s40a"}, {Op::Copy, "CRW_0002.CRW", "s40b"},
      {Op::Delete, "CRW_0001.CRW", ""}},
     {{"CRW_0001.CRW", "s40a", Result::Recovered, 1},
      {"CRW_0002.CRW", "s40b", Result::Recovered, 1}}},
    {"fat16_boot_sector_lost",
     Fs::Fat16,
     {{Op::Copy, "CRW_0001.CRW", "s40b"}, {Op::Copy, "CRW_0002.CRW", "d30"},
      {Op::Copy, "CRW_0002.THM", "thm"}, {Op::ZeroBoot, "", ""}},
     {{"CRW_0001.CRW", "s40b", Result::Recovered, 1},
      {"CRW_0002.CRW", "d30", Result::Recovered, 1, "CRW_0002.THM"}}},
    // Only 100CANON is left to place the clusters, by the shots its entries name.
    {"fat16_boot_sector_and_dcim_lost",
     Fs::Fat16,
     {{Op::Copy, "CRW_0001.CRW", "s40b"}, {Op::Copy, "CRW_0002.CRW", "d30"},
      {Op::Copy, "CRW_0002.THM", "thm"}, {Op::ZeroBoot, "", ""}, {Op::ZeroFirstFolder, "", ""}},
     {{"CRW_0001.CRW", "s40b", Result::Recovered, 1},
      {"CRW_0002.CRW", "d30", Result::Recovered, 1, "CRW_0002.THM"}}},
    // The folder's second cluster, taken after the fillers' data, opens with no "." entry.
    {"fat16_quick_format_folder_of_two_clusters",
     Fs::Fat16,
     {{Op::CopyFillers, "", "40"}, {Op::Copy, "CRW_0100.CRW", "d30"},
      {Op::Copy, "CRW_0100.THM", "thm"}, {Op::Copy, "CRW_0101.CRW", "s40a"},
      {Op::QuickFormat, "", ""}},
     {{"CRW_0100.CRW", "d30", Result::Recovered, 1, "CRW_0100.THM"},
      {"CRW_0101.CRW", "s40a", Result::Recovered, 1}}},
    {"fat32_behind_a_partition_table",
     Fs::Fat32,
     {{Op::Copy, "CRW_0001.CRW", "s40a"}, {Op::Copy, "CRW_0002.CRW", "s40b"},
      {Op::Delete, "CRW_0001.CRW", ""}, {Op::Copy, "CRW_0003.CRW", "d30"},
      {Op::IntoPartitionTable, "", ""}},
     {{"CRW_0002.CRW", "s40b", Result::Recovered, 1},
      {"CRW_0003.CRW", "d30", Result::Recovered, 2}}},
    {"fat32_live_chain_in_two_pieces",
     Fs::Fat32,
     {{Op::Copy, "CRW_0001.CRW", "s40a"}, {Op::Copy, "CRW_0002.CRW", "s40b"},
      {Op::Delete, "CRW_0001.CRW", ""}, {Op::Copy, "CRW_0003.CRW", "d30"}},
     {{"CRW_0002.CRW", "s40b", Result::Recovered, 1},
      {"CRW_0003.CRW", "d30", Result::Recovered, 2}}},
    // The live chain says where the pieces join: no decoder is asked, so none can refuse it.
    {"fat32_live_chain_in_two_pieces_not_asked_of_the_decoder",
     Fs::Fat32,
     {{Op::Copy, "CRW_0001.CRW", "s40a"}, {Op::Copy, "CRW_0002.CRW", "s40b"},
      {Op::Delete, "CRW_0001.CRW", ""}, {Op::Copy, "CRW_0003.CRW", "d30"}},
     {{"CRW_0002.CRW", "s40b", Result::Recovered, 1},
      {"CRW_0003.CRW", "d30", Result::Recovered, 2}},
     Hook::RefuseAll},
    {"fat32_quick_format_two_pieces",
     Fs::Fat32,
     {{Op::Copy, "CRW_0001.CRW", "s40a"}, {Op::Copy, "CRW_0002.CRW", "s40b"},
      {Op::Delete, "CRW_0001.CRW", ""}, {Op::Copy, "CRW_0003.CRW", "d30"},
      {Op::QuickFormat, "", ""}},
     {{"CRW_0002.CRW", "s40b", Result::Recovered, 1},
      {"CRW_0003.CRW", "d30", Result::Reassembled, 2}}},
    {"fat32_quick_format_three_pieces",
     Fs::Fat32,
     {{Op::Copy, "IMG_0001.JPG", "jpg"}, {Op::Copy, "CRW_0002.CRW", "s40a"},
      {Op::Copy, "IMG_0003.JPG", "jpg"}, {Op::Copy, "CRW_0004.CRW", "s40b"},
      {Op::Delete, "IMG_0001.JPG", ""}, {Op::Delete, "IMG_0003.JPG", ""},
      {Op::Copy, "CRW_0005.CRW", "d30"}, {Op::QuickFormat, "", ""}},
     {{"CRW_0002.CRW", "s40a", Result::Recovered, 1},
      {"CRW_0004.CRW", "s40b", Result::Recovered, 1},
      {"CRW_0005.CRW", "d30", Result::Reassembled, 3}}},
    // As the console runs it, the decoder asked at each join: both holes and so both joins lie in
    // the S40 shot's raw data, and the gaps between the pieces hold the other two shots.
    {"fat32_quick_format_three_pieces_joins_in_raw_data_decoder",
     Fs::Fat32,
     {{Op::Copy, "IMG_0001.JPG", "jpg"}, {Op::Copy, "CRW_0002.CRW", "d30"},
      {Op::Copy, "IMG_0003.JPG", "jpg"}, {Op::Copy, "CRW_0004.CRW", "s40a"},
      {Op::Delete, "IMG_0001.JPG", ""}, {Op::Delete, "IMG_0003.JPG", ""},
      {Op::Copy, "CRW_0005.CRW", "s40b"}, {Op::QuickFormat, "", ""}},
     {{"CRW_0002.CRW", "d30", Result::Recovered, 1},
      {"CRW_0004.CRW", "s40a", Result::Recovered, 1},
      {"CRW_0005.CRW", "s40b", Result::Reassembled, 3}},
     Hook::Decoder},
    // The live JPG in the gap has no chain after the format: the tail is found by its directory.
    {"fat32_quick_format_gap_holds_other_file",
     Fs::Fat32,
     {{Op::Copy, "CRW_0001.CRW", "s40a"}, {Op::Copy, "IMG_0002.JPG", "jpg"},
      {Op::Copy, "CRW_0003.CRW", "s40b"}, {Op::Delete, "CRW_0001.CRW", ""},
      {Op::Copy, "CRW_0004.CRW", "d30"}, {Op::QuickFormat, "", ""}},
     {{"CRW_0003.CRW", "s40b", Result::Recovered, 1},
      {"CRW_0004.CRW", "d30", Result::Reassembled, 2}}},
    {"fat32_boot_sectors_lost_after_quick_format",
     Fs::Fat32,
     {{Op::Copy, "CRW_0001.CRW", "s40a"}, {Op::Copy, "CRW_0002.CRW", "s40b"},
      {Op::Delete, "CRW_0001.CRW", ""}, {Op::Copy, "CRW_0003.CRW", "d30"},
      {Op::QuickFormat, "", ""}, {Op::ZeroBoot, "", ""}},
     {{"CRW_0002.CRW", "s40b", Result::Recovered, 1},
      {"CRW_0003.CRW", "d30", Result::Reassembled, 2}}},
    {"fat32_folders_lost_shots_found_by_header",
     Fs::Fat32,
     {{Op::Copy, "CRW_0001.CRW", "s40a"}, {Op::Copy, "CRW_0002.CRW", "s40b"},
      {Op::Delete, "CRW_0001.CRW", ""}, {Op::Copy, "CRW_0003.CRW", "d30"},
      {Op::QuickFormat, "", ""}, {Op::ZeroFolders, "", ""}},
     {{"", "s40b", Result::Recovered, 1}, {"", "d30", Result::Reassembled, 2}}},
    {"fat32_tail_overwritten_comes_back_cut_short",
     Fs::Fat32,
     {{Op::Copy, "CRW_0001.CRW", "s40a"}, {Op::Copy, "CRW_0002.CRW", "s40b"},
      {Op::Delete, "CRW_0001.CRW", ""}, {Op::Copy, "CRW_0003.CRW", "d30"},
      {Op::QuickFormat, "", ""}, {Op::ZeroTailOf, "", "d30"}},
     {{"CRW_0002.CRW", "s40b", Result::Recovered, 1},
      {"CRW_0003.CRW", "d30", Result::Incomplete, 1}}},
    {"fat32_joins_refused_by_the_decoder_hook",
     Fs::Fat32,
     {{Op::Copy, "CRW_0001.CRW", "s40a"}, {Op::Copy, "CRW_0002.CRW", "s40b"},
      {Op::Delete, "CRW_0001.CRW", ""}, {Op::Copy, "CRW_0003.CRW", "d30"},
      {Op::QuickFormat, "", ""}},
     {{"CRW_0002.CRW", "s40b", Result::Recovered, 1},
      {"CRW_0003.CRW", "d30", Result::Incomplete, 1}},
     Hook::RefuseAll},
    // exFAT as a camera leaves it: entry sets of files stored in one piece, one of them deleted.
    {"exfat_whole_and_deleted",
     Fs::ExFat,
     {{Op::Copy, "CRW_0001.CRW", "d30"}, {Op::Copy, "CRW_0001.THM", "thm"},
      {Op::Copy, "CRW_0002.CRW", "s40a"}, {Op::Copy, "CRW_0003.CRW", "s40b"},
      {Op::Delete, "CRW_0002.CRW", ""}},
     {{"CRW_0001.CRW", "d30", Result::Recovered, 1, "CRW_0001.THM"},
      {"CRW_0002.CRW", "s40a", Result::Recovered, 1},
      {"CRW_0003.CRW", "s40b", Result::Recovered, 1}}},
    {"exfat_quick_format",
     Fs::ExFat,
     {{Op::Copy, "CRW_0001.CRW", "s40b"}, {Op::Copy, "CRW_0001.THM", "thm"},
      {Op::Copy, "CRW_0002.CRW", "d30"}, {Op::QuickFormat, "", ""}},
     {{"CRW_0001.CRW", "s40b", Result::Recovered, 1, "CRW_0001.THM"},
      {"CRW_0002.CRW", "d30", Result::Recovered, 1}}},
    // A file in two pieces chained in the FAT; once the format resets the FAT, the free gap
    // between the pieces defeats the first free clusters and the tail is found by its directory.
    {"exfat_chain_in_two_pieces",
     Fs::ExFat,
     {{Op::CopyAroundGap, "CRW_0001.CRW", "d30"}, {Op::Copy, "CRW_0002.CRW", "s40a"}},
     {{"CRW_0001.CRW", "d30", Result::Recovered, 2},
      {"CRW_0002.CRW", "s40a", Result::Recovered, 1}}},
    // The structure alone cannot tell where in the raw data the head ends: cut short.
    {"exfat_chain_in_two_pieces_quick_format",
     Fs::ExFat,
     {{Op::CopyAroundGap, "CRW_0001.CRW", "d30"}, {Op::Copy, "CRW_0002.CRW", "s40a"},
      {Op::QuickFormat, "", ""}},
     {{"CRW_0001.CRW", "d30", Result::Incomplete, 1},
      {"CRW_0002.CRW", "s40a", Result::Recovered, 1}}},
    {"exfat_chain_in_two_pieces_quick_format_decoder_settles_the_join",
     Fs::ExFat,
     {{Op::CopyAroundGap, "CRW_0001.CRW", "d30"}, {Op::Copy, "CRW_0002.CRW", "s40a"},
      {Op::QuickFormat, "", ""}},
     {{"CRW_0001.CRW", "d30", Result::Reassembled, 2},
      {"CRW_0002.CRW", "s40a", Result::Recovered, 1}},
     Hook::Decoder},
    // The shot filled a hole and went on past a file holding the other S40 shot's raw data, deleted
    // since: every split of the raw data reads as a sound file, and only the rows tell.
    {"fat32_gap_holds_other_shots_raw_data",
     Fs::Fat32,
     {{Op::Copy, "IMG_0001.JPG", "jpg"}, {Op::Copy, "IMG_0002.JPG", "slice"},
      {Op::Delete, "IMG_0001.JPG", ""}, {Op::Copy, "CRW_0003.CRW", "s40a"},
      {Op::Delete, "IMG_0002.JPG", ""}, {Op::QuickFormat, "", ""}},
     {{"CRW_0003.CRW", "s40a", Result::Incomplete, 1}}},
    {"fat32_gap_holds_other_shots_raw_data_decoder_settles_the_join",
     Fs::Fat32,
     {{Op::Copy, "IMG_0001.JPG", "jpg"}, {Op::Copy, "IMG_0002.JPG", "slice"},
      {Op::Delete, "IMG_0001.JPG", ""}, {Op::Copy, "CRW_0003.CRW", "s40a"},
      {Op::Delete, "IMG_0002.JPG", ""}, {Op::QuickFormat, "", ""}},
     {{"CRW_0003.CRW", "s40a", Result::Reassembled, 2}},
     Hook::Decoder},
};

class CardImage : public ::testing::TestWithParam<CardCase> {};

std::string Format(const fs::path& image, Fs fs) {
  if (fs == Fs::ExFat) return "mkfs.exfat -c 4K -L EOS_DIGITAL " + Quote(image);
  return fs == Fs::Fat32 ? "mkfs.vfat -F 32 -S 512 -s 1 -n EOS_DIGITAL " + Quote(image)
                         : "mkfs.vfat -F 16 -S 512 -s 2 -n EOS_DIGITAL " + Quote(image);
}

void Patch(const fs::path& image, std::uint64_t at, const std::vector<std::uint8_t>& bytes) {
  std::fstream f(image, std::ios::binary | std::ios::in | std::ios::out);
  f.seekp(static_cast<std::streamoff>(at));
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(f.good());
}

// mtools cannot write exFAT and FUSE needs privileges: the entry sets are written here, files in
// one piece ("no FAT chain"), as the camera's own file system code would leave them.
class ExFatWriter {
 public:
  explicit ExFatWriter(const fs::path& image) : image_(image) {
    const auto boot = ReadFile(image);
    const ByteView b(boot.data(), 512);
    sector_ = 1ull << b.byteAt(108);
    cluster_ = sector_ << b.byteAt(109);
    heap_ = b.loadLE32(88) * sector_;
    fat_ = b.loadLE32(80) * sector_;
    const std::uint32_t root = b.loadLE32(96);
    next_ = root + 16;  // past the bitmap, the case table and the root of a fresh format
    const std::uint64_t rootAt = offsetOf(root);
    std::uint64_t slot = 0;
    while (boot[rootAt + slot * 32] != 0) ++slot;
    folders_["::"] = {rootAt, slot};
    mkdir("::", "DCIM");
    mkdir("::DCIM", "100CANON");
  }

  void copy(const fs::path& file, const std::string& name) {
    const auto bytes = ReadFile(file);
    const std::uint32_t first = allocate(bytes.size());
    Patch(image_, offsetOf(first), bytes);
    addSet(Folder, name, 0x20, first, bytes.size(), true);
  }

  // The file in two pieces with `gap` free clusters between them, chained in the FAT.
  void copyAroundGap(const fs::path& file, const std::string& name, std::uint32_t gap) {
    const auto bytes = ReadFile(file);
    const std::uint64_t count = (bytes.size() + cluster_ - 1) / cluster_;
    const std::uint32_t first = allocate(bytes.size() / 2);
    const std::uint64_t head = next_ - first;
    next_ += gap;
    const std::uint32_t second = allocate((count - head) * cluster_);
    Patch(image_, offsetOf(first), {bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(head * cluster_)});
    Patch(image_, offsetOf(second), {bytes.begin() + static_cast<std::ptrdiff_t>(head * cluster_), bytes.end()});
    std::vector<std::uint8_t> fat(count * 4);
    for (std::uint64_t k = 0; k < count; ++k) {
      const std::uint32_t at = static_cast<std::uint32_t>(k < head ? first + k : second + (k - head));
      const std::uint32_t next = k + 1 == count ? 0xFFFFFFFFu
                                 : k + 1 < head ? at + 1
                                 : k + 1 == head ? second
                                                 : at + 1;
      std::vector<std::uint8_t> entry(4);
      test::PutU32(entry, 0, next, ByteOrder::Little);
      Patch(image_, fat_ + at * 4ull, entry);
    }
    addSet(Folder, name, 0x20, first, bytes.size(), false);
  }

  void remove(const std::string& name) {
    const auto& [at, length] = sets_.at(name);
    auto bytes = ReadFile(image_);
    std::vector<std::uint8_t> set(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(at + length));
    for (std::size_t i = 0; i < set.size(); i += 32) set[i] &= 0x7F;
    Patch(image_, at, set);
  }

 private:
  std::uint64_t offsetOf(std::uint32_t cluster) const { return heap_ + (cluster - 2ull) * cluster_; }

  std::uint32_t allocate(std::uint64_t size) {
    const std::uint32_t first = next_;
    next_ += static_cast<std::uint32_t>((size + cluster_ - 1) / cluster_);
    return first;
  }

  void mkdir(const std::string& parent, const std::string& name) {
    const std::uint32_t first = allocate(cluster_);
    Patch(image_, offsetOf(first), std::vector<std::uint8_t>(cluster_, 0));
    addSet(parent, name, 0x10, first, cluster_, true);
    folders_[(parent == "::" ? "::" : parent + "/") + name] = {offsetOf(first), 0};
  }

  void addSet(const std::string& folder, const std::string& name, std::uint16_t attributes,
              std::uint32_t first, std::uint64_t size, bool oneRun) {
    const std::string key = folder.back() == '/' ? folder.substr(0, folder.size() - 1) : folder;
    auto& [at, slot] = folders_.at(key);
    const std::size_t names = (name.size() + 14) / 15;
    std::vector<std::uint8_t> set((2 + names) * 32, 0);
    set[0] = 0x85;
    set[1] = static_cast<std::uint8_t>(1 + names);
    test::PutU16(set, 4, attributes, ByteOrder::Little);
    set[32] = 0xC0;
    set[33] = oneRun ? 0x03 : 0x01;  // allocation possible, and "no FAT chain" for one run
    set[35] = static_cast<std::uint8_t>(name.size());
    test::PutU32(set, 32 + 8, static_cast<std::uint32_t>(size), ByteOrder::Little);
    test::PutU32(set, 32 + 20, first, ByteOrder::Little);
    test::PutU32(set, 32 + 24, static_cast<std::uint32_t>(size), ByteOrder::Little);
    for (std::size_t i = 0; i < name.size(); ++i) {
      set[64 + (i / 15) * 32] = 0xC1;
      set[64 + (i / 15) * 32 + 2 + (i % 15) * 2] = static_cast<std::uint8_t>(name[i]);
    }
    std::uint16_t sum = 0;
    for (std::size_t i = 0; i < set.size(); ++i) {
      if (i == 2 || i == 3) continue;
      sum = static_cast<std::uint16_t>(((sum & 1) ? 0x8000 : 0) + (sum >> 1) + set[i]);
    }
    test::PutU16(set, 2, sum, ByteOrder::Little);
    sets_[name] = {at + slot * 32, set.size()};
    Patch(image_, at + slot * 32, set);
    slot += set.size() / 32;
  }

  fs::path image_;
  std::uint64_t sector_ = 0, cluster_ = 0, heap_ = 0, fat_ = 0;
  std::uint32_t next_ = 0;
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> folders_;  // first entry, slots used
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> sets_;     // offset, length
};

void Apply(const fs::path& image, const CardCase& c, const Step& step,
           const std::map<std::string, fs::path>& files, ExFatWriter* exfat) {
  if (exfat != nullptr && step.op == Op::Copy) return exfat->copy(files.at(step.file), step.name);
  if (exfat != nullptr && step.op == Op::CopyAroundGap)
    return exfat->copyAroundGap(files.at(step.file), step.name, 40);
  if (exfat != nullptr && step.op == Op::Delete) return exfat->remove(step.name);
  switch (step.op) {
    case Op::Copy:
      // A camera takes the first free cluster: point FAT32's hint back at the start each time.
      if (c.fs == Fs::Fat32) Patch(image, 512 + 492, {2, 0, 0, 0});
      Shell("mcopy -i " + Quote(image) + " " + Quote(files.at(step.file)) + " " + Folder + step.name);
      break;
    case Op::CopyAroundGap: FAIL() << "exFAT cards only"; break;
    case Op::CopyFillers: {
      // Small files enough to make the folder outgrow its first cluster, copied in one go.
      std::string names;
      for (int i = 1; i <= std::stoi(step.file); ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "IMG_%04d.JPG", i);
        WriteFile(image.parent_path() / name, std::vector<std::uint8_t>(600, static_cast<std::uint8_t>(i)));
        names += " " + Quote(image.parent_path() / name);
      }
      Shell("mcopy -i " + Quote(image) + names + " " + Folder);
      break;
    }
    case Op::Delete: Shell("mdel -i " + Quote(image) + " " + Folder + step.name); break;
    case Op::QuickFormat: Shell(Format(image, c.fs)); break;
    case Op::ZeroBoot: Patch(image, 0, std::vector<std::uint8_t>(16 * 512, 0)); break;
    case Op::IntoPartitionTable: {
      auto bytes = ReadFile(image);
      std::vector<std::uint8_t> card(1 << 20, 0);
      card[446] = 0x00;
      card[446 + 4] = 0x0C;  // FAT32, addressed by LBA
      test::PutU32(card, 446 + 8, 2048, ByteOrder::Little);
      test::PutU32(card, 446 + 12, static_cast<std::uint32_t>(bytes.size() / 512), ByteOrder::Little);
      card[510] = 0x55;
      card[511] = 0xAA;
      bytes.insert(bytes.begin(), card.begin(), card.end());
      WriteFile(image, bytes);
      break;
    }
    case Op::ZeroFirstFolder:
    case Op::ZeroFolders:
    case Op::ZeroTailOf: {
      auto bytes = ReadFile(image);
      if (step.op != Op::ZeroTailOf) {
        for (std::size_t s = 0; s + 512 <= bytes.size(); s += 512) {
          if (std::memcmp(&bytes[s], ".          ", 11) != 0) continue;
          Patch(image, s, std::vector<std::uint8_t>(512, 0));
          if (step.op == Op::ZeroFirstFolder) break;
        }
      } else {
        const auto shot = ReadFile(files.at(step.file));
        const std::size_t tail = shot.size() % 512 == 0 ? 512 : shot.size() % 512;
        const auto found = std::search(bytes.begin(), bytes.end(), shot.end() - static_cast<std::ptrdiff_t>(tail), shot.end());
        ASSERT_NE(found, bytes.end());
        Patch(image, static_cast<std::uint64_t>(found - bytes.begin()), std::vector<std::uint8_t>(tail, 0));
      }
      break;
    }
  }
}

// The card of a case, made in `dir`; false (with a failure recorded) when a tool failed.
bool MakeCard(const CardCase& c, const fs::path& image, const std::map<std::string, fs::path>& files) {
  std::ofstream(image).close();
  fs::resize_file(image, (c.fs == Fs::Fat32 ? 40u : 32u) << 20);
  Shell(Format(image, c.fs));
  std::optional<ExFatWriter> exfat;
  if (c.fs == Fs::ExFat) {
    exfat.emplace(image);
  } else {
    Shell("mmd -i " + Quote(image) + " ::DCIM ::DCIM/100CANON");
  }
  for (const Step& step : c.steps) {
    Apply(image, c, step, files, exfat ? &*exfat : nullptr);
    if (::testing::Test::HasFatalFailure()) return false;
  }
  return !::testing::Test::HasFatalFailure();
}

TEST_P(CardImage, EveryShotComesBackByteExact) {
  if (!HaveTools()) GTEST_SKIP() << "mkfs.vfat, mkfs.exfat or mtools missing";
  const CardCase& c = GetParam();
  test::TempDir dir;
  const auto files = Files(dir.path());
  const fs::path image = dir / "card.img";
  if (!MakeCard(c, image, files)) return;

  ciff::FileSource source(image);
  CardOptions options;
  if (c.hook == Hook::RefuseAll) options.continuation = [](const Continuation&) { return Plausible::No; };
  if (c.hook == Hook::Decoder) options.continuation = DecodeAcrossJoin;
  const CardScan scan = ScanCard(source, options);
  ASSERT_EQ(scan.shots.size(), c.expect.size());
  for (const Expect& e : c.expect) {
    SCOPED_TRACE(e.name.empty() ? e.file : e.name);
    const auto sample = ReadFile(files.at(e.file));
    const auto shot = std::find_if(scan.shots.begin(), scan.shots.end(), [&](const FoundShot& s) {
      if (!e.name.empty()) return s.crw.cameraName == e.name;
      return s.crw.cameraName.empty() && s.crw.size == sample.size();
    });
    ASSERT_NE(shot, scan.shots.end());
    EXPECT_EQ(shot->crw.result, e.result);
    EXPECT_EQ(shot->crw.pieces.size(), e.pieces);
    if (!e.name.empty()) {
      EXPECT_EQ(shot->crw.name, e.name);
    }
    const fs::path out = dir / ("out-" + shot->crw.name);
    WriteFound(source, shot->crw, out);
    const auto written = ReadFile(out);
    if (e.result == Result::Incomplete) {
      // Cut short, never passed off as whole: a true prefix of the shot, and its rows say so.
      ASSERT_LT(written.size(), sample.size());
      EXPECT_TRUE(std::equal(written.begin(), written.end(), sample.begin()));
      if (shot->rowsTotal) {
        EXPECT_LT(shot->rowsIntact, shot->rowsTotal);
      }
    } else {
      ASSERT_TRUE(shot->rowsTotal.has_value());
      EXPECT_EQ(*shot->rowsTotal, e.file == "d30" ? 1456u : 1728u);
      // Only a live entry's file at its own clusters and size goes undecoded: its file system
      // vouches for it. A deleted one, a found header and a reassembled shot are decoded.
      const bool vouched = e.result == Result::Recovered && !e.name.empty() && !shot->crw.deleted;
      if (vouched) {
        EXPECT_FALSE(shot->rowsIntact.has_value());
      } else {
        EXPECT_EQ(shot->rowsIntact, shot->rowsTotal);
      }
      EXPECT_TRUE(written == sample) << written.size() << " bytes written of " << sample.size();
      EXPECT_EQ(shot->camera, e.file == "d30" ? "Canon EOS D30" : "Canon PowerShot S40");
    }
    ASSERT_EQ(shot->thm.has_value(), !e.thm.empty());
    if (shot->thm) {
      EXPECT_EQ(shot->thm->name, e.thm);
      WriteFound(source, *shot->thm, dir / "out.thm");
      EXPECT_TRUE(ReadFile(dir / "out.thm") == ReadFile(files.at("thm")));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cards, CardImage, ::testing::ValuesIn(Cases),
                         [](const auto& info) { return std::string(info.param.label); });

// The row decoder's answer at a join of the D30 shot in two pieces: its own bytes go on, 64 KiB of
// the S40 shot's raw data put in break the rows, and a join it cannot reach or read is unknown.
TEST(DecodeAcrossJoin, AnswersFromTheRows) {
  const auto d30 = ReadFile(fs::path(NORVALE_SAMPLES_DIR) / "eos-d30.crw");
  const auto s40 = ReadFile(fs::path(NORVALE_SAMPLES_DIR) / "powershot-s40-b.crw");
  std::vector<std::uint8_t> bytes = d30;
  bytes.insert(bytes.end(), s40.begin(), s40.end());
  ciff::MemorySource image(ByteView(bytes.data(), bytes.size()));
  const std::uint64_t size = d30.size();
  const std::uint64_t foreign = size + (1 << 20);  // inside the S40 shot's raw data
  constexpr std::uint64_t Splice = 64 << 10;
  struct Case {
    const char* what;
    std::vector<Extent> pieces;
    std::uint64_t join;
    Plausible answer;
  };
  const std::uint64_t j = 1'500'000;
  const Case cases[] = {
      {"own bytes", {{0, j}, {j, size - j}}, j, Plausible::Yes},
      {"own bytes near the end", {{0, size - 300'000}, {size - 300'000, 300'000}}, size - 300'000, Plausible::Yes},
      {"foreign raw data", {{0, j}, {foreign, Splice}, {j + Splice, size - j - Splice}}, j, Plausible::No},
      {"own bytes a cluster on", {{0, j}, {j + 4096, 100'000}, {j + 100'000, size - j - 100'000}}, j, Plausible::No},
      {"the stream's header", {{0, 100}, {100, size - 100}}, 100, Plausible::Unknown},
      {"a head that breaks first",
       {{0, j - Splice * 4}, {foreign, Splice}, {j - Splice * 3, size - j + Splice * 3}},
       j, Plausible::Unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PiecedSource file(image, c.pieces);
    const ciff::Tree tree = ciff::ReadTree(file);
    ASSERT_TRUE(tree.sound());
    const ciff::Entry* raw = tree.find(0x2005);
    ASSERT_NE(raw, nullptr);
    std::uint64_t work = 0;
    const Continuation q{file, tree, c.join, raw->dataStart, raw->dataLength, &work};
    EXPECT_EQ(DecodeAcrossJoin(q), c.answer);
    // Read no further than a few rows past the join, twice.
    EXPECT_LE(work, 2 * (c.join + 64 * 1024));
  }
}

// The console run on the same cards: its exit status says whether every shot came back whole, and
// a dry run writes nothing.
TEST(CardRun, ExitStatusFollowsTheShots) {
  if (!HaveTools()) GTEST_SKIP() << "mkfs.vfat, mkfs.exfat or mtools missing";
  if (!fs::exists(NORVALE_CLI)) GTEST_SKIP() << "norvale-cli not built";
  test::TempDir dir;
  const auto files = Files(dir.path());
  const std::string cli = Quote(NORVALE_CLI);
  const auto status = [](const std::string& command) {
    const int raw = std::system((command + " 2>/dev/null").c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  };
  const fs::path whole = dir / "whole.img";
  const fs::path cut = dir / "cut.img";
  const auto named = [](std::string_view label) {
    return *std::find_if(std::begin(Cases), std::end(Cases),
                         [&](const CardCase& c) { return c.label == label; });
  };
  ASSERT_TRUE(MakeCard(named("fat32_quick_format_two_pieces"), whole, files));
  ASSERT_TRUE(MakeCard(named("fat32_tail_overwritten_comes_back_cut_short"), cut, files));
  EXPECT_EQ(status(cli + " --card " + Quote(whole)), 2) << "-o is required";
  EXPECT_EQ(status(cli + " --card " + Quote(whole) + " -o " + Quote(dir / "o") + " --report xml"), 2);
  EXPECT_EQ(status(cli + " --card " + Quote(whole) + " -n -o " + Quote(dir / "dry") + " >/dev/null"), 0);
  EXPECT_FALSE(fs::exists(dir / "dry"));
  EXPECT_EQ(status(cli + " --card " + Quote(whole) + " -q -o " + Quote(dir / "w")), 0);
  EXPECT_TRUE(ReadFile(dir / "w" / "CRW_0003.CRW") == ReadFile(files.at("d30")));
  EXPECT_EQ(status(cli + " --card " + Quote(cut) + " -q --report tsv -o " + Quote(dir / "c") + " > " +
                   Quote(dir / "c.tsv")),
            1);
  const auto report = ReadFile(dir / "c.tsv");
  const std::string text(report.begin(), report.end());
  EXPECT_NE(text.find("\tCRW_0003.CRW\t"), std::string::npos) << text;
  EXPECT_NE(text.find("\tincomplete\t"), std::string::npos) << text;
  // No sensor size survives the lost tail: the rows are unknown, not zero.
  EXPECT_NE(text.find("\tincomplete\t-\t-\t"), std::string::npos) << text;
  EXPECT_NE(text.find("rows_intact\trows_total"), std::string::npos) << text;
  // The whole card's JSON report: every row of the reassembled D30 shot.
  ASSERT_EQ(status(cli + " --card " + Quote(whole) + " -q --report json -o " + Quote(dir / "j") +
                   " > " + Quote(dir / "j.json")),
            0);
  const auto json = ReadFile(dir / "j.json");
  const std::string lines(json.begin(), json.end());
  EXPECT_NE(lines.find(R"("result":"reassembled","rows_intact":1456,"rows_total":1456)"), std::string::npos)
      << lines;
  // The live entry's shot in one piece is not decoded, and the report says so rather than a count.
  EXPECT_NE(lines.find(R"("result":"recovered","rows_intact":null,"rows_total":1728)"), std::string::npos)
      << lines;
}

// The exit status of a shell command.
int Status(const std::string& command) {
  const int raw = std::system(command.c_str());
  return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
}

// The card is only read: recovering from an image made read-only, and immutable where the file
// system allows it (as root only the immutable flag stops an open for writing), leaves its bytes
// and its modification time as they were.
TEST(CardRun, NeverWritesTheImage) {
  if (!HaveTools()) GTEST_SKIP() << "mkfs.vfat, mkfs.exfat or mtools missing";
  if (!fs::exists(NORVALE_CLI)) GTEST_SKIP() << "norvale-cli not built";
  test::TempDir dir;
  const auto files = Files(dir.path());
  const fs::path image = dir / "card.img";
  const CardCase& card = *std::find_if(std::begin(Cases), std::end(Cases), [](const CardCase& c) {
    return std::string_view(c.label) == "fat32_quick_format_two_pieces";
  });
  ASSERT_TRUE(MakeCard(card, image, files));
  const auto before = ReadFile(image);
  const auto written = fs::last_write_time(image);
  fs::permissions(image, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  // Taken off again before the folder is removed, whatever the test found.
  struct Immutable {
    fs::path path;
    bool set = false;
    ~Immutable() {
      // Nothing to do if it fails: the folder's removal then says so.
      if (set && std::system(("chattr -i " + Quote(path) + " 2>/dev/null").c_str()) != 0) return;
    }
  } immutable{image};
  immutable.set = Status("chattr +i " + Quote(image) + " 2>/dev/null") == 0;
  if (!immutable.set) std::printf("chattr +i is not available here: the image is read-only only\n");
  EXPECT_EQ(Status(Quote(NORVALE_CLI) + " --card " + Quote(image) + " -q -o " + Quote(dir / "out") +
                   " >/dev/null 2>&1"),
            0);
  EXPECT_TRUE(ReadFile(dir / "out" / "CRW_0003.CRW") == ReadFile(files.at("d30")));
  EXPECT_TRUE(ReadFile(image) == before);
  EXPECT_EQ(fs::last_write_time(image), written);
}

// An output folder on the card being read is refused before anything is read or made. Without a
// card to mount, the device is the one the test's own folder lies on, given as the card: when its
// node is there (and the disk's, when that folder lies on a partition), both must be refused.
TEST(CardRun, RefusesAnOutputOnTheCardsDevice) {
  if (!fs::exists(NORVALE_CLI)) GTEST_SKIP() << "norvale-cli not built";
  test::TempDir dir;
  const std::vector<fs::path> devices = test::BlockDevicesOf(dir.path());
  if (devices.empty()) GTEST_SKIP() << "the test folder lies on no block device";
  for (const fs::path& device : devices) {
    SCOPED_TRACE(device.string());
    const fs::path errors = dir / "errors.txt";
    EXPECT_EQ(Status(Quote(NORVALE_CLI) + " --card " + Quote(device) + " -n -o " + Quote(dir / "out") +
                     " >/dev/null 2>" + Quote(errors)),
              2);
    const auto text = ReadFile(errors);
    EXPECT_NE(std::string(text.begin(), text.end()).find("lies on the card being recovered"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir / "out"));
  }
}

// A card run's events, and a stop asked after `stopAfter` shots (0: at the scan's first word).
struct RunRecorder final : CardRunSink {
  std::optional<std::size_t> stopAfter;
  std::vector<ScanProgress::Step> steps;
  std::optional<CardScanned> scannedWith;
  std::size_t started = 0;
  std::vector<FileOutcome> outcomes;
  std::optional<RunReport> report;

  void scanning(const ScanProgress& progress) override { steps.push_back(progress.step); }
  void scanned(const CardScanned& scanned) override { scannedWith = scanned; }
  void nothingQueued() override { ADD_FAILURE() << "a card run has no queue"; }
  void fileStarting(const FileStart&) override { ++started; }
  void fileFinished(const FileOutcome& outcome) override { outcomes.push_back(outcome); }
  bool stopRequested() const override { return stopAfter && outcomes.size() >= *stopAfter; }
  void runFinished(const RunReport& finished) override { report = finished; }
};

// The names in a folder, temporaries included; empty when there is no folder.
std::vector<std::string> Entries(const fs::path& folder) {
  std::vector<std::string> names;
  if (!fs::exists(folder)) return names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

const CardCase& Named(std::string_view label) {
  return *std::find_if(std::begin(Cases), std::end(Cases),
                       [&](const CardCase& c) { return c.label == label; });
}

// The card run as a window drives it, through its sink: the scan is told as it goes, each shot is
// a file of the run, and a stop, in the scan or after a shot, leaves exactly the shots finished
// so far, each whole, and a report that says the run stopped.
TEST(RecoverCard, TellsTheSinkAndStopsWhereItAsks) {
  if (!HaveTools()) GTEST_SKIP() << "mkfs.vfat, mkfs.exfat or mtools missing";
  test::TempDir dir;
  const auto files = Files(dir.path());
  const fs::path image = dir / "card.img";
  ASSERT_TRUE(MakeCard(Named("fat16_whole_with_thm"), image, files));
  struct Case {
    const char* what;
    std::optional<std::size_t> stopAfter;
    std::vector<std::string> written;
  };
  const Case cases[] = {
      {"never", std::nullopt, {"CRW_0001.CRW", "CRW_0002.CRW", "CRW_0002.THM", "CRW_0003.CRW"}},
      {"in the scan", 0, {}},
      {"after the first shot", 1, {"CRW_0001.CRW"}},
  };
  const std::map<std::string, std::string> samples{
      {"CRW_0001.CRW", "d30"}, {"CRW_0002.CRW", "s40a"}, {"CRW_0002.THM", "thm"}, {"CRW_0003.CRW", "s40b"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path out = dir / ("out-" + std::string(c.what));
    RunRecorder sink;
    sink.stopAfter = c.stopAfter;
    const CardRunSummary summary = RecoverCard({.image = image.string(), .outputFolder = out.string()}, sink);
    ASSERT_TRUE(summary.ran);
    EXPECT_FALSE(summary.failure.has_value());
    const bool stopped = c.stopAfter.has_value();
    const std::size_t shots = c.stopAfter == 0u ? 0 : 3;
    EXPECT_EQ(summary.stopped, stopped);
    EXPECT_EQ(summary.found, shots);
    EXPECT_EQ(summary.processed, c.stopAfter.value_or(3));
    EXPECT_EQ(sink.started, sink.outcomes.size());
    ASSERT_TRUE(sink.report.has_value());
    EXPECT_EQ(sink.report->stopped, stopped);
    EXPECT_EQ(sink.report->total, shots);
    EXPECT_EQ(sink.report->processed, summary.processed);
    // Asked at the scan's first word, the scan goes no further.
    ASSERT_FALSE(sink.steps.empty());
    if (c.stopAfter == 0u) {
      EXPECT_EQ(sink.steps.size(), 1u);
      EXPECT_FALSE(sink.scannedWith.has_value());
    } else {
      EXPECT_NE(std::find(sink.steps.begin(), sink.steps.end(), ScanProgress::Step::Clusters), sink.steps.end());
      ASSERT_TRUE(sink.scannedWith.has_value());
      EXPECT_EQ(sink.scannedWith->shots, 3u);
    }
    for (const FileOutcome& outcome : sink.outcomes) {
      ASSERT_TRUE(outcome.shot.has_value());
      EXPECT_EQ(outcome.result, FileResult::Recovered);
      EXPECT_EQ(outcome.output, (out / outcome.input).string());
      EXPECT_EQ(outcome.shotOutput, outcome.output);
    }
    // Nothing but the finished shots: no temporary, and no folder at all when none was written.
    EXPECT_EQ(Entries(out), c.written);
    for (const std::string& name : c.written)
      EXPECT_TRUE(ReadFile(out / name) == ReadFile(files.at(samples.at(name)))) << name;
  }
}

// Ctrl-C on the console's card run stops it after the shot in progress: that shot and its line
// are whole, no other shot is started, the run says it stopped, and the program ends by SIGINT as
// every stopped run of the console does. The signal comes while the run waits to write the first
// shot's line into a full pipe.
TEST(CardRun, CtrlCStopsAfterTheShotInProgress) {
  if (!HaveTools()) GTEST_SKIP() << "mkfs.vfat, mkfs.exfat or mtools missing";
  if (!fs::exists(NORVALE_CLI)) GTEST_SKIP() << "norvale-cli not built";
  test::TempDir dir;
  const auto files = Files(dir.path());
  const fs::path image = dir / "card.img";
  ASSERT_TRUE(MakeCard(Named("fat16_whole_with_thm"), image, files));
  const fs::path out = dir / "out";
  const fs::path errors = dir / "errors.txt";
  int pipeFds[2];
  ASSERT_EQ(pipe2(pipeFds, O_CLOEXEC), 0);
  ASSERT_EQ(fcntl(pipeFds[1], F_SETFL, O_NONBLOCK), 0);
  std::size_t filled = 0;
  while (write(pipeFds[1], "x", 1) == 1) ++filled;
  ASSERT_EQ(fcntl(pipeFds[1], F_SETFL, 0), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    const int err = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (err < 0 || dup2(pipeFds[1], 1) < 0 || dup2(err, 2) < 0) _exit(127);
    execl(NORVALE_CLI, NORVALE_CLI, "--card", image.c_str(), "-o", out.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  close(pipeFds[1]);
  // The first shot appears whole, by a rename, before its line is written.
  while (!fs::exists(out / "CRW_0001.CRW")) {
    ASSERT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the program ended early";
    sched_yield();
  }
  kill(pid, SIGINT);
  std::string lines;
  char buffer[4096];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) lines.append(buffer, static_cast<std::size_t>(n));
  close(pipeFds[0]);
  int wstatus = 0;
  ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(wstatus)) << "exited with " << WEXITSTATUS(wstatus);
  EXPECT_EQ(WTERMSIG(wstatus), SIGINT);
  lines = lines.substr(filled);
  EXPECT_EQ(lines.rfind((out / "CRW_0001.CRW").string() + ": recovered, ", 0), 0u) << lines;
  EXPECT_TRUE(lines.ends_with("\nPost-Process Stopped. - 1 of 3 files processed; 2 not.\n")) << lines;
  EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 2) << lines;
  EXPECT_EQ(Entries(out), std::vector<std::string>{"CRW_0001.CRW"});
  EXPECT_TRUE(ReadFile(out / "CRW_0001.CRW") == ReadFile(files.at("d30")));
  const auto err = ReadFile(errors);
  EXPECT_EQ(std::string(err.begin(), err.end()), "norvale-cli: card: 3 shots found, 1 whole, 2 not, 1 written\n");
}

// Ctrl-C during the scan takes no shot: the scan keeps none of what it found part-way, writes
// nothing, and both lines say the scan was stopped rather than counting no files. The card is a
// large empty one, so that the signal comes while its clusters are still being read.
TEST(CardRun, CtrlCDuringTheScanTakesNoShot) {
  if (!HaveTools()) GTEST_SKIP() << "mkfs.vfat, mkfs.exfat or mtools missing";
  if (!fs::exists(NORVALE_CLI)) GTEST_SKIP() << "norvale-cli not built";
  test::TempDir dir;
  const fs::path image = dir / "card.img";
  std::ofstream(image).close();
  fs::resize_file(image, std::uintmax_t{8} << 30);
  Shell("mkfs.vfat -F 32 " + Quote(image));
  const fs::path out = dir / "out", lines = dir / "lines.txt", errors = dir / "errors.txt";
  const pid_t pid = fork();
  if (pid == 0) {
    const int o = open(lines.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    const int e = open(errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (o < 0 || e < 0 || dup2(o, 1) < 0 || dup2(e, 2) < 0) _exit(127);
    execl(NORVALE_CLI, NORVALE_CLI, "--card", image.c_str(), "-o", out.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  // The image is opened once Ctrl-C only asks the run to stop.
  const auto opened = [&] {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec))
      if (fs::read_symlink(fd.path(), ec) == image) return true;
    return false;
  };
  while (!opened()) {
    ASSERT_EQ(waitpid(pid, nullptr, WNOHANG), 0) << "the program ended early";
    sched_yield();
  }
  kill(pid, SIGINT);
  int wstatus = 0;
  ASSERT_EQ(waitpid(pid, &wstatus, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(wstatus)) << "exited with " << WEXITSTATUS(wstatus);
  EXPECT_EQ(WTERMSIG(wstatus), SIGINT);
  const auto said = ReadFile(lines), complained = ReadFile(errors);
  EXPECT_EQ(std::string(said.begin(), said.end()),
            "Recovery stopped while the card was scanned: no shot was taken.\n");
  EXPECT_EQ(std::string(complained.begin(), complained.end()),
            "norvale-cli: card: stopped during the scan, no shot taken\n");
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace norvale::card

#endif  // _WIN32
