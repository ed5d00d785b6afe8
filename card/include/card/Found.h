#pragma once

// What a card's scan found: each file as the pieces of the image that make it, and each shot with
// its thumbnail and the rows of its raw picture. Plain data, for whoever shows or writes it.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace norvale::card {

// A run of bytes of the image.
struct Extent {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  friend bool operator==(const Extent&, const Extent&) = default;
};

enum class Result {
  Recovered,    // whole, in one piece or through the file system's own chain
  Reassembled,  // whole, its pieces found by the search
  Incomplete,   // cut short: not all pieces were found
};
const char* ResultName(Result result);

struct FoundFile {
  std::string name;        // the output's name
  std::string cameraName;  // the name in its directory entry, empty when none survived
  bool deleted = false;
  std::uint32_t firstCluster = 0;
  std::uint64_t size = 0;          // bytes the output holds: the sum of the pieces
  std::uint64_t expectedSize = 0;  // the entry's size or the end the structure gives; 0 unknown
  std::vector<Extent> pieces;
  Result result = Result::Incomplete;
};

struct FoundShot {
  FoundFile crw;
  std::string camera;  // "Canon EOS D30", empty when the structure does not name one
  std::optional<FoundFile> thm;
  // The raw picture's rows that decode from the top, of its height, read from the bytes found.
  // rowsTotal is empty when no raw data (or, cut short, no sensor size) came back; rowsIntact is
  // empty then too, and when the rows were not decoded (see CardOptions::rows).
  std::optional<std::uint32_t> rowsIntact;
  std::optional<std::uint32_t> rowsTotal;
};

}  // namespace norvale::card
