#pragma once

// What the main window says of a card run: its dialogs' titles, the scan on the status line, why a
// run got to no shot, and its closing box.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "batch/CardTexts.h"
#include "batch/RunReport.h"
#include "io/Failure.h"
#include "ui/ReportPolicy.h"

namespace norvale {

inline constexpr const char* CardDialogTitle = "Choose a card image or a card reader's device";
inline constexpr const char* CardFolderTitle = "Choose the folder for the recovered shots";

// The message box of a card run that got to no shot: an output folder on the card, an image that
// cannot be read, a folder that cannot be made.
std::string CardFailureText(const Failure& failure);

// What a card run's shots came to, beyond its report: the outputs written cut short, and the
// deleted entries whose clusters other files hold now.
struct CardTally {
  std::vector<std::string> cutShort;
  std::uint32_t overwritten = 0;
};

// The closing box of a card run that ended with `report`, `held` files dropped during it waiting in
// the list: the shots counted, whole and cut short, and the folder they went to, which the report
// box opens. A message box only when nothing was written and nothing failed.
RunEndNotice CardRunEndNoticeOf(const RunReport& report, const CardTally& tally, std::size_t held);

}  // namespace norvale
