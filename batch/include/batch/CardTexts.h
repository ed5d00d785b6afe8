#pragma once

// The words of a card run that the console and the windows share.

#include <string>

#include "batch/RunReport.h"
#include "card/Card.h"

namespace norvale {

// "Scanning the card: looking through its clusters, 42%".
std::string ScanningText(const card::ScanProgress& progress);

// The first words of a stopped card run: "Recovery stopped. - 1 of 3 shots taken", or, when the
// scan itself was stopped, "Recovery stopped while the card was scanned: no shot was taken."
std::string CardStoppedText(const RunReport& report);

// "1 shot", "3 shots".
std::string ShotsText(std::size_t n);

}  // namespace norvale
