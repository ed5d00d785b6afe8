/*
 * Reads the camera name, capture time and embedded JPEG positions out of an already parsed tree,
 * and words the first two for display. ReadFacts finds entries by tag and fetches just their
 * values through the ByteSource the tree was read from. Offsets are not checked again here,
 * because ReadTree keeps only entries that fit their heap. A tree with a problem still yields
 * facts from the entries kept before it.
 */
#include <algorithm>
#include <cstdio>

#include "ciff/Ciff.h"

namespace norvale::ciff {
namespace {

// Make and model are two short C strings; anything longer is not a camera name.
constexpr std::size_t MaxMakeModel = 256;

// Printable ASCII only, so that a crafted name cannot break a report line.
std::string CleanString(ByteView bytes, std::size_t& at) {
  std::string out;
  for (; at < bytes.size() && bytes.byteAt(at) != 0; ++at) {
    const std::uint8_t c = bytes.byteAt(at);
    out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
  }
  // Steps over the NUL so that the next call starts at the following string. With no NUL left,
  // `at` ends past the view and the next call returns an empty string.
  ++at;
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

std::optional<JpegLocation> FindJpeg(ByteSource& source, const Tree& tree, std::uint16_t id) {
  const Entry* e = tree.find(id);
  if (e == nullptr || e->inRecord() || e->dataLength < 2) return std::nullopt;
  // A JPEG starts with its start-of-image marker.
  const ByteView soi = source.read(e->dataStart, 2);
  if (soi.byteAt(0) != 0xFF || soi.byteAt(1) != 0xD8) return std::nullopt;
  return JpegLocation{e->dataStart, e->dataLength};
}

}  // namespace

Facts ReadFacts(ByteSource& source, const Tree& tree) {
  Facts facts;
  if (const Entry* e = tree.find(TagMakeModel)) {
    const auto length =
        static_cast<std::size_t>(std::min<std::uint64_t>(e->dataLength, MaxMakeModel));
    const ByteView bytes = source.read(e->dataStart, length);
    std::size_t at = 0;
    // Both calls share `at`, so make must come before model.
    facts.make = CleanString(bytes, at);
    facts.model = CleanString(bytes, at);
  }
  if (const Entry* e = tree.find(TagTimeStamp); e != nullptr && e->dataLength >= 4) {
    const ByteView bytes = source.read(e->dataStart, 4);
    facts.timestamp = tree.order == ByteOrder::Big ? bytes.loadBE32(0) : bytes.loadLE32(0);
  }
  facts.preview = FindJpeg(source, tree, TagJpgFromRaw);
  facts.thumbnail = FindJpeg(source, tree, TagThumbnail);
  return facts;
}

std::string FormatTimestamp(std::uint32_t seconds) {
  // Days since 1970-01-01 to a civil date (proleptic Gregorian), in 400-year eras.
  const std::int64_t days = seconds / 86400;
  // Counts days from 1 March of year 0, so that a leap day falls last in its year. Day 11016 gives
  // z 730484, era 4, doe 146096, yoe 399, doy 365 and mp 11, which is 2000-02-29.
  const std::int64_t z = days + 719468;
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  const std::uint32_t time = seconds % 86400;
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02u:%02u:%02u", static_cast<int>(year),
                static_cast<int>(month), static_cast<int>(day), time / 3600, time / 60 % 60,
                time % 60);
  return text;
}

std::string CameraName(const Facts& facts) {
  // A model that already begins with the make stands alone: "Acme" and "Acme 10" give "Acme 10".
  if (facts.make.empty() || facts.model.starts_with(facts.make)) return facts.model;
  if (facts.model.empty()) return facts.make;
  return facts.make + " " + facts.model;
}

}  // namespace norvale::ciff
