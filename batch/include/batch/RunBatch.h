#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "batch/RunReport.h"
#include "card/Found.h"
#include "io/Failure.h"

namespace norvale {

namespace rebuild {
struct Reference;
}

// How one file of a run ended.
enum class FileResult : std::uint8_t {
  Cut,      // written without its surplus bytes
  Clean,    // written whole: nothing followed the end of its CIFF structure
  NotCrw,   // not a CRW file; nothing written
  NoTail,   // no end of a CIFF structure found; nothing written
  Failed,   // an error (unreadable input, output not writable, ...); nothing written
  Rebuilt,  // cut short: what survived, completed from the run's reference file
  Recovered,  // a shot of a card run, written as the card gave it back: whole or cut short
};

// The word a report uses for a result: "cut", "clean", "not-crw", "no-tail", "failed", "rebuilt",
// "recovered".
std::string_view ResultName(FileResult result);

// Everything a run learnt about one file, for front ends that report it. In a dry run Cut, Clean
// and Rebuilt mean what a real run would have written, and `output` where.
struct FileOutcome {
  std::string input;                  // the queued path, as read
  std::optional<std::uint64_t> size;  // unknown when the input could not be examined
  std::optional<std::uint64_t> end;   // the end of the CIFF structure, when found
  std::uint64_t surplus = 0;          // bytes after the end, which the output leaves out
  FileResult result = FileResult::Failed;
  std::string output;  // the output path; empty when nothing is (or would be) written
  bool dryRun = false;
  std::optional<Failure> failure{};  // for Failed: what went wrong
  // For Rebuilt: the raw data bytes taken from the input, and what came from the reference.
  std::optional<std::uint64_t> rawKept{};
  std::string fromReference{};
  bool previewKept = false;    // for Rebuilt: the input's own preview JPEG is in the copy
  bool thumbnailKept = false;  // for Rebuilt: and its thumbnail
  // For Rebuilt: the decoder table the copy names, and whether it was chosen by decoding the kept
  // raw data rather than read from the file's own properties.
  std::optional<int> decoderTable{};
  bool tableFromData = false;
  // For a shot of a card run (see batch/CardRun.h), whose `input` is its name on the card: the
  // shot as found, and the output meant for it, named here whether or not it was written.
  std::optional<card::FoundShot> shot{};
  std::string shotOutput{};
};

// True for the results that write a file (in a dry run: would write one).
bool Written(const FileOutcome& outcome);

// The message of a Failed outcome ("path: cause"); empty for any other.
std::string ErrorText(const FileOutcome& outcome);

// Why a file was not written, without the input's path, which whoever shows it names anyway: the
// result text of a file the format turned down, or the failure's cause.
std::string WhyNotWritten(const FileOutcome& outcome);

// The text the status line shows after the file's name and colon: the result text, naming the
// output by `fileName` as the front end shows names; empty for a failure.
std::string ResultText(const FileOutcome& outcome, const std::string& fileName);

// Where a run stands as it starts a file. Blank items are skipped, so they count in neither
// `number` nor `total`: the counter "number / total" ends at "total / total".
struct FileStart {
  std::size_t index = 0;   // the item's index in the queue
  std::size_t number = 0;  // its place among the files the run processes, from 1
  std::size_t total = 0;   // the files the run processes: the non-blank items
  std::string input{};     // its path
};

// One item of a run's queue: the path (empty for an item the run skips) and the folder a walk
// found it in (empty for a file queued as such). A run with an output folder keeps the item's path
// below that folder.
struct RunItem {
  std::string path;
  std::string base{};
};

// What a run tells as it goes, as typed events; each front end words them its own way. The run
// itself formats nothing.
class RunSink {
 public:
  virtual ~RunSink() = default;

  // The queue held no item at all: nothing ran.
  virtual void nothingQueued() = 0;
  // A file is about to be processed.
  virtual void fileStarting(const FileStart& start) = 0;
  // How it ended; the run goes on with the next.
  virtual void fileFinished(const FileOutcome& outcome) = 0;
  // After each of the two events above, and again and again while a file is read or written (at
  // most 1 MiB apart) when pumpsDuringFile: a window repaints and handles input here.
  virtual void pump() {}
  // False for a front end with nothing to pump (the console): its files are then searched and
  // copied without breaks, the copy done by the kernel where it can.
  virtual bool pumpsDuringFile() const { return true; }
  // Asked after each file: true ends the run before its next one.
  virtual bool stopRequested() const { return false; }
  // The end of a run that ran, stopped or not.
  virtual void runFinished(const RunReport& report) = 0;
};

struct RunOptions {
  // Empty: a "PostProcessed" folder beside each input. Otherwise the outputs go into this folder,
  // each under its path below the walked folder it came from (or its name); an output that an
  // earlier file of the run already took is an error, never an overwrite.
  std::string outputFolder{};
  // Search every file and report what would be written; write nothing and create no folder.
  bool dryRun = false;
  // A sound CRW of the same camera: a file with no tail, or whose cut would not be sound, is
  // rebuilt from it instead of failing. Empty: no rebuilds.
  std::string reference{};
  // That reference as the front end already read and checked it; the run takes it as it is rather
  // than read the file again. Null: the run reads it.
  std::shared_ptr<const rebuild::Reference> loadedReference{};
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
// output folder), telling the sink as it goes. No folder is created for an item that is not an
// existing regular file. A run started while another is in progress on the same thread (a Decode
// handled during a pump) runs nothing.
BatchSummary RunBatch(const std::vector<RunItem>& queue, RunSink& sink,
                      const RunOptions& options = {});

// True while RunBatch is running on any thread.
bool RunInProgress();

// The step of one file outside a run, as a run of that file alone would take it (the reference read
// and checked, the output's folder made, the input protected), with no sink: the details window's
// rebuild.
FileOutcome RunOneFile(const std::string& input, const RunOptions& options);

}  // namespace norvale
