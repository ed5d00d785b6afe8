#pragma once

// A card run: the shots of a card image found, then written one by one into a folder, told to a
// sink as a run of files is told, so that every front end shows it as it shows its runs.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "batch/RunBatch.h"
#include "card/Card.h"

namespace norvale {

struct CardRunOptions {
  std::string image;         // UTF-8: a card image file or a block device, only ever read
  std::string outputFolder;  // UTF-8: the shots go straight into it; made when missing
  // Find the shots and tell them as a real run would; write nothing and make no folder.
  bool dryRun = false;
};

// What the scan found, once the folder for the shots is ready.
struct CardScanned {
  std::size_t shots = 0;          // shots found: the run's files, in the order they come
  std::uint32_t overwritten = 0;  // deleted entries whose clusters another file holds now
};

// Where a card run reports: a run's events for its shots (each shot one file: fileStarting, then
// fileFinished with FileOutcome::shot set), and before them the scan of the card.
class CardRunSink : public RunSink {
 public:
  // Now and then while the card is scanned, each time followed by pump and stopRequested: a stop
  // there ends the run before any shot, with runFinished told of a stopped run.
  virtual void scanning(const card::ScanProgress& progress) { (void)progress; }
  // The scan is done and the folder made: the shots follow.
  virtual void scanned(const CardScanned& scanned) { (void)scanned; }
};

// How a card run went, for front ends that report an exit status.
struct CardRunSummary {
  bool ran = false;  // false for a run refused while one was going on on this thread
  // Why the run got to no shot at all: the output folder lies on the card's device (Clash), the
  // image cannot be opened or read (Input), or the folder cannot be made (Folder). The sink is
  // told nothing then, not even runFinished.
  std::optional<Failure> failure{};
  std::size_t found = 0;      // shots the scan found
  std::size_t processed = 0;  // of those, taken before the run ended
  std::size_t whole = 0;      // of those, whole (recovered or reassembled) and written (dry: would be)
  std::size_t written = 0;    // of those, written; none in a dry run
  std::uint32_t overwritten = 0;
  bool stopped = false;  // ended at the sink's word, in the scan or before a shot
  std::optional<Failure> flushFailure{};
};

// Recovers the shots of the card image into the options' folder: the image opened read-only and
// never written, an output folder on the card's own device refused before anything is read, each
// shot (and its THM) written through a temporary renamed at the end, the outputs flushed to disk.
// The sink's stopRequested is asked during the scan and after each shot.
CardRunSummary RecoverCard(const CardRunOptions& options, CardRunSink& sink);

// One shot's line of a card run's report, field by field, from its outcome.
struct CardReportRow {
  std::string output;      // the output meant for the shot, written or not
  std::string cameraName;  // the name its entry gave; empty when no entry survived
  std::uint64_t size = 0;  // bytes of the output
  std::size_t pieces = 0;  // pieces of the card it was put together from
  std::string result;      // "recovered", "reassembled" or "incomplete"
  // The raw picture's rows that decode, of its height (see card::FoundShot).
  std::optional<std::uint32_t> rowsIntact;
  std::optional<std::uint32_t> rowsTotal;
  std::string camera;             // the camera the structure names; empty when none
  std::uint64_t expectedSize = 0;  // the size its entry or structure gives; 0 when unknown
  bool deleted = false;            // found by a deleted entry
  std::string thumbnail;           // the name of the THM written beside it; empty when none
  std::string error;               // why it was not written; empty when it was
};
CardReportRow CardRowOf(const FileOutcome& outcome);

}  // namespace norvale
