#include "ui/QueueTexts.h"

#include "batch/BatchPaths.h"
#include "ui/FormLayout.h"
#include "ui/RebuildText.h"

namespace norvale {
namespace {

std::string Files(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " file" : " files");
}

bool IsFolderSeparator(char c) {
  return c == '/' || c == '\\';
}

// Moves `at` back onto the first byte of the UTF-8 character it falls in.
std::size_t CharStart(std::string_view text, std::size_t at) {
  while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
  return at;
}

// `text` with bytes cut from within it, made by `join(head, tail)` from its first `head` bytes and
// its bytes from `tail` on, where `headOf(kept)` of the bytes kept come before the cut (both moved
// onto character starts): the least cut that `fits` takes, or the most.
template <typename HeadOf, typename Join>
std::string LeastCut(std::string_view text, const HeadOf& headOf, const FitsFunction& fits,
                     const Join& join) {
  const auto cut = [&](std::size_t removed) {
    const std::size_t keep = text.size() - removed;
    const std::size_t head = headOf(keep);
    return join(CharStart(text, head), CharStart(text, text.size() - (keep - head)));
  };
  if (text.empty()) return join(0, 0);
  // By halving: more removed never makes the text wider.
  std::size_t low = 1, high = text.size();
  if (!fits(cut(high))) return cut(high);
  while (low < high) {
    const std::size_t mid = low + (high - low) / 2;
    if (fits(cut(mid)))
      high = mid;
    else
      low = mid + 1;
  }
  return cut(low);
}

// A reason as it is spoken after "not written:": without the "Failed to post-process - " that the
// result texts open with, and without the full stop.
std::string SpokenReason(std::string reason) {
  constexpr std::string_view failed = "Failed to post-process - ";
  if (reason.starts_with(failed)) reason.erase(0, failed.size());
  if (reason.ends_with('.')) reason.pop_back();
  return reason;
}

}  // namespace

std::string QueuedText(std::size_t queued, std::size_t skipped, const FitsFunction& fits) {
  std::string text = Files(queued) + " queued";
  if (skipped > 0)
    text += ", " + std::to_string(skipped) + (skipped == 1 ? " other file" : " other files") +
            " skipped";
  if (!fits || fits(text)) return text;
  text = std::to_string(queued) + " queued";
  if (skipped > 0) text += ", " + std::to_string(skipped) + " skipped";
  return text;
}

std::string HeldText(std::size_t held) {
  return Files(held) + " queued for the next run";
}

std::string HeldNote(std::size_t held) {
  return Files(held) +
         (held == 1 ? " dropped during the run was" : " dropped during the run were") +
         " not processed; " + (held == 1 ? "it waits" : "they wait") +
         " at the end of the list for the next Decode.";
}

std::string TimeLeftText(std::chrono::seconds left) {
  const auto minutes = (left.count() + 59) / 60;
  if (minutes < 1 || left.count() < 60) return "< 1 min left";
  if (minutes < 60) return std::to_string(minutes) + " min left";
  const std::string hours = std::to_string(minutes / 60) + " h";
  return minutes % 60 == 0 ? hours + " left"
                           : hours + " " + std::to_string(minutes % 60) + " min left";
}

std::string RunTitle(std::size_t number, std::size_t total,
                     std::optional<std::chrono::seconds> left) {
  std::string title = std::to_string(number) + "/" + std::to_string(total) + " - ";
  if (left) title += TimeLeftText(*left) + " - ";
  return title + FormCaption;
}

std::string ElidePath(std::string_view path, const FitsFunction& fits) {
  if (fits(path)) return std::string(path);
  std::size_t sep = path.size();
  while (sep > 0 && !IsFolderSeparator(path[sep - 1])) --sep;
  // First the folder gives way, from its middle out, up to the name's separator.
  const std::string_view folder = path.substr(0, sep > 0 ? sep - 1 : 0);
  const std::string_view rest = path.substr(folder.size());
  if (!folder.empty()) {
    const auto half = [](std::size_t keep) { return (keep + 1) / 2; };
    const std::string shown = LeastCut(folder, half, fits, [&](std::size_t head, std::size_t tail) {
      return std::string(folder.substr(0, head)) + "\u2026" + std::string(folder.substr(tail)) +
             std::string(rest);
    });
    if (fits(shown)) return shown;
  }
  // Then the name: its end tells the files of a card apart ("CRW_0800.crw"), so two thirds of what
  // is kept is its end.
  const std::string_view name = path.substr(sep);
  const auto third = [](std::size_t keep) { return keep / 3; };
  return LeastCut(name, third, fits, [&](std::size_t head, std::size_t tail) {
    return std::string(name.substr(0, head)) + "\u2026" + std::string(name.substr(tail));
  });
}

std::string ItemTipText(const QueueModel& queue, std::size_t index) {
  if (index >= queue.Count()) return {};
  const std::string& tip = queue.Item(index);
  switch (queue.Mark(index)) {
    case ItemMark::Written:
      return tip + "\nWritten.";
    case ItemMark::Rebuilt:
      if (ShotCutShort(*queue.Outcome(index))) return tip + "\n" + CutShortTipText;
      return tip + "\n" + RebuiltTip(*queue.Outcome(index));
    case ItemMark::Failed:
      // Why, without the path, which the tooltip shows above.
      return tip + "\nNot written: " + WhyNotWritten(*queue.Outcome(index));
    case ItemMark::NotProcessed:
      return tip + "\nNot processed: the run was stopped before it.";
    case ItemMark::None:
      break;
  }
  return tip;
}

std::string ItemSpokenText(const QueueModel& queue, std::size_t index) {
  if (index >= queue.Count()) return {};
  const std::string spoken(FileNamePart(TrimItem(queue.Item(index))));
  switch (queue.Mark(index)) {
    case ItemMark::Written:
      return spoken + ", written";
    case ItemMark::Rebuilt:
      if (ShotCutShort(*queue.Outcome(index))) return spoken + ", recovered cut short, not whole";
      return spoken + ", rebuilt from a reference";
    case ItemMark::Failed:
      return spoken + ", not written: " + SpokenReason(WhyNotWritten(*queue.Outcome(index)));
    case ItemMark::NotProcessed:
      return spoken + ", not processed: the run was stopped before it";
    case ItemMark::None:
      break;
  }
  return spoken;
}

}  // namespace norvale
