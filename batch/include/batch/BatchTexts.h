#pragma once

#include <string>
#include <string_view>

// The fixed texts a batch run shows, in the status panel and in message boxes.
namespace norvale {

inline constexpr std::string_view NoFilesText = "Sorry, no files selected.";
inline constexpr std::string_view ReadyText = "Ready.";
// Followed directly by the last output folder, with no blank in between.
inline constexpr std::string_view CompletedText =
    "Post-Process Completed. - New CRW Files were Saved at";

// A dry run's closing message, followed directly by the last output folder.
inline constexpr std::string_view DryRunCompletedText =
    "Dry run completed. - Nothing was written; New CRW Files would be Saved at";
// The error of a file whose output another file of the run already took.
inline constexpr std::string_view OutputTakenText = "its output is already the output of ";
// The error of a file whose output would be written over an input of the run.
inline constexpr std::string_view ReplacesInputText = "the output would replace an input file";

inline std::string ProgressText(std::string_view fileName) {
  return "Processing file " + std::string(fileName) + "...";
}

// What the status panel shows once a file is done; an empty result leaves the name and colon alone.
inline std::string ResultLine(std::string_view fileName, std::string_view result) {
  return std::string(fileName) + ":" + std::string(result);
}

// What the status panel shows after a card's shot and its colon, followed directly by the name of
// its output: a shot whose pieces were not all found comes back cut short.
inline std::string RecoveredText(bool dryRun, bool cutShort) {
  if (dryRun)
    return cutShort ? "Would be recovered cut short - to be saved as "
                    : "Would be recovered - to be saved as ";
  return cutShort ? "Recovered cut short - saved as " : "Recovered - saved as ";
}

}  // namespace norvale
