#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "batch/RunReport.h"

namespace norvale {

// How one file of a run ended.
enum class FileResult : std::uint8_t {
  Cut,      // written without its surplus bytes
  Clean,    // written whole: nothing followed the end of its CIFF structure
  NotCrw,   // not a CRW file; nothing written
  NoTail,   // no end of a CIFF structure found; nothing written
  Failed,   // an error (unreadable input, output not writable, ...); nothing written
  Rebuilt,  // cut short: what survived, completed from the run's reference file
};

// The word a report uses for a result: "cut", "clean", "not-crw", "no-tail", "failed", "rebuilt".
std::string_view ResultName(FileResult result);

// Everything a run learnt about one file, for front ends that report it. In a dry run Cut and Clean
// mean what a real run would have written, and `output` where.
struct FileOutcome {
  std::string input;                  // the queued path, as read
  std::optional<std::uint64_t> size;  // unknown when the input could not be examined
  std::optional<std::uint64_t> end;   // the end of the CIFF structure, when found
  std::uint64_t surplus = 0;          // bytes after the end, which the output leaves out
  FileResult result = FileResult::Failed;
  std::string output;  // the output path; empty when nothing is (or would be) written
  std::string error;   // the error's message for Failed
  // For Rebuilt: the raw data bytes taken from the input, and what came from the reference.
  std::optional<std::uint64_t> rawKept{};
  std::string fromReference{};
  bool previewKept = false;    // for Rebuilt: the input's own preview JPEG is in the copy
  bool thumbnailKept = false;  // for Rebuilt: and its thumbnail
  // For Rebuilt: the decoder table the copy names, and whether it was chosen by decoding the kept
  // raw data rather than read from the file's own properties.
  std::optional<int> decoderTable{};
  bool tableFromData = false;
};

// Where a run stands as it starts a file. Blank items are skipped, so they count in neither
// `number` nor `total`: the counter "number / total" ends at "total / total".
struct FileStart {
  std::size_t index = 0;   // the item's index in the queue
  std::size_t number = 0;  // its place among the files the run processes, from 1
  std::size_t total = 0;   // the files the run processes: the non-blank items
};

// What the batch run needs from the window it reports to. The main window implements it; the
// console front end and the tests have their own.
class BatchWindow {
 public:
  virtual ~BatchWindow() = default;

  // The queue of input paths (UTF-8), as it stands when the run reads it.
  virtual std::size_t itemCount() const = 0;
  virtual std::string itemText(std::size_t index) const = 0;
  // Replaces the text of the status panel.
  virtual void setStatusText(const std::string& text) = 0;
  // Lets the window repaint and handle input queued so far.
  virtual void pumpEvents() = 0;
  // A modal message box with an OK button, titled with the application title.
  virtual void showMessage(const std::string& text) = 0;

  // A file whose processing raised an error; the window has nowhere to show it and ignores it.
  virtual void reportFileError(const std::string& name, const std::string& message) {
    (void)name;
    (void)message;
  }
  // Asked after each pump: true ends the run before its next file (the window is closing).
  virtual bool stopRequested() const { return false; }
  // The folder that item `index` was found in by a folder walk, if it was; a run with an output
  // folder keeps the item's path below it. Windows that queue only files need nothing here.
  virtual std::string itemBase(std::size_t index) const {
    (void)index;
    return {};
  }
  // Each file's outcome, after its result line; windows that show no report ignore it.
  virtual void reportOutcome(const FileOutcome& outcome) { (void)outcome; }
  // False when every item is a path exactly as given (command-line arguments); true when leading
  // and trailing blank and control characters are trimmed off (list items). Empty items are
  // skipped either way.
  virtual bool trimsItems() const { return true; }
  // A name or path as it appears in the texts the window is given.
  virtual std::string displayName(const std::string& name) const { return name; }
  // A file is about to be processed (before its progress line), for the counter and to show the
  // item.
  virtual void fileStarting(const FileStart& start) { (void)start; }
  // Called again and again while a file is read or written, at most 1 MiB apart; a window pumps
  // here to stay responsive on slow media.
  virtual void pumpDuringFile() { pumpEvents(); }
  // False for a front end with no events to pump (the console): its files are then searched and
  // copied without breaks, the copy done by the kernel where it can.
  virtual bool pumpsDuringFile() const { return true; }
  // The end of a run (after "Ready." when it was not stopped). Windows without a report of their
  // own show the closing message after a full run as it has always read, and nothing after a
  // stopped one; windows that tell more show ReportText or its parts.
  virtual void showReport(const RunReport& report) {
    if (!report.stopped) showMessage(report.closing);
  }
};

struct RunOptions {
  // Empty: a "PostProcessed" folder beside each input. Otherwise the outputs go into this folder,
  // each under its path below the walked folder it came from (or its name); an output that an
  // earlier file of the run already took is an error, never an overwrite.
  std::string outputFolder;
  // Search every file and report what would be written; write nothing and create no folder.
  bool dryRun = false;
  // A sound CRW of the same camera: a file with no tail, or whose cut would not be sound, is
  // rebuilt from it instead of failing. Empty: no rebuilds.
  std::string reference{};
};

// How a run went, for front ends that report an exit status.
struct BatchSummary {
  std::size_t files = 0;      // non-blank items processed
  std::size_t succeeded = 0;  // of those, written successfully (in a dry run: would be)
  std::size_t cut = 0;        // of those, with surplus bytes left out
  std::size_t clean = 0;      // of those, copied whole
  std::size_t rebuilt = 0;    // of those, rebuilt from the reference
  bool ran = false;           // false for an empty queue or a run refused while one was going on

  std::size_t failed() const { return files - succeeded; }
};

// Post-processes every queued path into a "PostProcessed" folder beside it (or into the options'
// output folder), reporting progress and results to the window. No folder is created for an item
// that is not an existing regular file.
BatchSummary RunBatch(BatchWindow& window, const RunOptions& options = {});

}  // namespace norvale
