// Fuzz target for reading a card: any input, taken as a card image, gives shots whose pieces lie
// inside the image, do not overlap one another, and add up to the size reported; a shot reported
// whole has the size its entry or structure gives; every name stays inside the output folder. The source hands out exact-size copies, so a
// read beyond what it was asked for shows under AddressSanitizer.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "card/Card.h"

#include "CopyingSource.h"

namespace {

using norvale::ByteView;
using norvale::ciff::ByteSource;

using norvale::fuzz::CopyingSource;

void CheckFile(const norvale::card::FoundFile& f, std::uint64_t imageSize,
               std::vector<norvale::card::Extent>& taken) {
  // The name stays inside the output folder.
  if (f.name.empty() || f.name.find_first_of("/\\") != std::string::npos ||
      f.name.find_first_not_of('.') == std::string::npos)
    std::abort();
  std::uint64_t sum = 0;
  for (const auto& e : f.pieces) {
    if (e.length == 0 || e.offset > imageSize || e.length > imageSize - e.offset) std::abort();
    sum += e.length;
    taken.push_back(e);
  }
  if (sum != f.size) std::abort();
  if (f.result != norvale::card::Result::Incomplete && f.size != f.expectedSize) std::abort();
  if (f.result == norvale::card::Result::Incomplete && f.expectedSize != 0 && f.size >= f.expectedSize)
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  CopyingSource source(data, size);
  norvale::card::CardOptions options;
  options.maxShotSize = 1 << 20;  // keeps each run short; the bounds hold at any size
  options.maxLayouts = 64;
  options.maxSearchSteps = 1 << 20;
  options.continuation = norvale::card::DecodeAcrossJoin;  // the console's answer, on any bytes
  const auto scan = norvale::card::ScanCard(source, options);
  std::vector<norvale::card::Extent> taken;
  for (const auto& shot : scan.shots) {
    CheckFile(shot.crw, size, taken);
    if (shot.thm) CheckFile(*shot.thm, size, taken);
  }
  std::sort(taken.begin(), taken.end(),
            [](const auto& a, const auto& b) { return a.offset < b.offset; });
  for (std::size_t i = 1; i < taken.size(); ++i) {
    if (taken[i - 1].offset + taken[i - 1].length > taken[i].offset) std::abort();
  }
  return 0;
}
