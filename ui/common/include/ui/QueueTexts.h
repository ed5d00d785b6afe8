#pragma once

// The texts the main window builds around the queue and a run, for every toolkit: what a drop or
// Select queued, the window title during a run, a path shortened to fit a row, and what became of
// each item.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ui/QueueModel.h"

namespace norvale {

// Whether a text shows whole where it is to go.
using FitsFunction = std::function<bool(std::string_view)>;

// On the status line while a drop is walked and listed.
inline constexpr const char* AddingFilesText = "Adding files\u2026";
// "783 files queued, 21 other files skipped" after a drop or Select; where `fits` says it is too
// wide, "783 queued, 21 skipped".
std::string QueuedText(std::size_t queued, std::size_t skipped, const FitsFunction& fits = {});
// A drop during a run, said on the status line: "3 files queued for the next run".
std::string HeldText(std::size_t held);
// The closing box's line about files dropped during the run, which it did not process.
std::string HeldNote(std::size_t held);

// "< 1 min left", "3 min left", "2 h 5 min left": minutes rounded up.
std::string TimeLeftText(std::chrono::seconds left);
// The window title while file `number` of `total` is in progress: "12/783 - 3 min left - Norvale",
// without the time while there is no estimate yet.
std::string RunTitle(std::size_t number, std::size_t total,
                     std::optional<std::chrono::seconds> left);

// `path` shortened in the middle until `fits` takes it; as it is when it fits already. The folder
// gives way first ("/media/card/rec…dir.4/f0013665.crw"); where the name alone is too wide, it
// keeps its start and, twice as long, its end ("IMG_2…CRW_0800.crw"), which tells a card's files
// apart.
std::string ElidePath(std::string_view path, const FitsFunction& fits);

// The tooltip's line for a card's shot written cut short.
inline constexpr const char* CutShortTipText =
    "Recovered cut short: not all its pieces were found, so the file is not whole. Decode with a "
    "reference (a sound shot of the same camera) can rebuild it.";
// The tooltip of item `index`: its path and, after a run, what became of it.
std::string ItemTipText(const QueueModel& queue, std::size_t index);
// What a screen reader says for item `index`: its file name and, after a run, what became of it
// ("f0013665.crw, not written: no file tail found").
std::string ItemSpokenText(const QueueModel& queue, std::size_t index);

}  // namespace norvale
