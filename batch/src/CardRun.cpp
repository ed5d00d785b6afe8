/*
 * Carries a card recovery from the opened image to the final report. RecoverCard takes the
 * thread's run guard, then lets a CardRun prepare and, if that succeeds, write the shots. That
 * order is needed because preparing fills the image, the scan and the output settings that the
 * writing reads. Each shot taken is counted both in the summary returned to the caller and in the
 * report given to the sink, and one that fails is recorded while the run goes on. CardRowOf stands
 * apart and flattens a single outcome into a report row.
 */
#include "batch/CardRun.h"

#include <exception>
#include <filesystem>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "RunGuard.h"
#include "card/CardImage.h"
#include "io/FileError.h"
#include "io/FileIO.h"
#include "io/Utf8Path.h"

namespace norvale {

namespace {

namespace fs = std::filesystem;

// The failure an exception of the file layer, or any other, stands for; its Describe is the
// exception's message.
Failure FailureOf(const std::exception& e, FailureKind kind) {
  // The caller's kind is used for a FileError alone, the one case that also brings a path and a
  // code. Running out of memory and everything else get kinds of their own.
  if (const auto* file = dynamic_cast<const FileError*>(&e))
    return {.kind = kind, .path = Utf8FromPath(file->file()), .code = file->code(), .detail = file->cause()};
  if (dynamic_cast<const std::bad_alloc*>(&e) != nullptr)
    return {.kind = FailureKind::Memory, .detail = e.what()};
  return {.kind = FailureKind::Other, .detail = e.what()};
}

// The card read, and what the run keeps across its shots.
class CardRun {
 public:
  CardRun(const CardRunOptions& options, CardRunSink& sink)
      : options_(options), sink_(sink), folder_(PathFromUtf8(options.outputFolder)) {}

  // The image opened and scanned, the folder made: false, with the summary's failure, when the
  // run cannot get to its shots.
  bool prepare(CardRunSummary& summary);
  // Each shot written in turn, until the sink asks to stop; then the run's report.
  void writeShots(CardRunSummary& summary);

 private:
  card::CardOptions scanOptions();
  FileOutcome writeOne(const card::FoundShot& shot);
  void count(const FileOutcome& outcome, CardRunSummary& summary);

  // Options and sink are held by reference, so both must outlive the run.
  const CardRunOptions& options_;
  CardRunSink& sink_;
  const fs::path folder_;
  // Stays open from the scan to the last shot, since writing a shot reads its bytes from here.
  std::unique_ptr<ciff::ByteSource> image_;
  card::CardScan scan_;
  std::vector<FileIdentity> inputs_;
  OutputSettings settings_;
  RunReport report_;
};

card::CardOptions CardRun::scanOptions() {
  card::CardOptions options;
  // The rows settle the joins inside the raw data that the structure cannot.
  options.continuation = card::DecodeAcrossJoin;
  options.progress = [this](const card::ScanProgress& progress) {
    sink_.scanning(progress);
    sink_.pump();
  };
  options.stopRequested = [this] { return sink_.stopRequested(); };
  return options;
}

bool CardRun::prepare(CardRunSummary& summary) {
  const fs::path image = PathFromUtf8(options_.image);
  // Comes ahead of making the folder as well as of the scan, because creating a folder on the card
  // would already write to it.
  if (card::OnCardDevice(image, folder_)) {
    summary.failure = Failure{.kind = FailureKind::Clash,
                              .path = options_.outputFolder,
                              .detail = "lies on the card being recovered"};
    return false;
  }
  // Opening and scanning share one handler, so whatever standard exception either throws is told
  // as an Input failure of the image, with the exception's own text.
  try {
    image_ = card::OpenCardImage(image);
    scan_ = card::ScanCard(*image_, scanOptions());
  } catch (const std::exception& e) {
    summary.failure = Failure{.kind = FailureKind::Input, .path = options_.image, .detail = e.what()};
    return false;
  }
  summary.found = scan_.shots.size();
  summary.overwritten = scan_.overwritten;
  // A stopped scan still returns true: the caller then goes on to writeShots, which tells the sink
  // of the stop through runFinished. Returning false would end the run without that call. No
  // folder is made on this way out.
  if (scan_.stopped) return true;
  if (!options_.dryRun) {
    if (const auto ec = MakeFoldersBelow(folder_, {})) {
      summary.failure = Failure{.kind = FailureKind::Folder,
                                .path = options_.outputFolder,
                                .code = ec,
                                .detail = ec.message()};
      return false;
    }
  }
  settings_.folderRoot = folder_;
  // The image itself is never replaced by an output, whatever its name.
  if (auto identity = IdentifyFile(image)) inputs_.push_back(*identity);
  settings_.protectedEntries = inputs_;
  return true;
}

FileOutcome CardRun::writeOne(const card::FoundShot& shot) {
  FileOutcome outcome;
  outcome.input = shot.crw.name;
  outcome.size = shot.crw.size;
  outcome.dryRun = options_.dryRun;
  outcome.shot = shot;
  outcome.shotOutput = Utf8FromPath(folder_ / PathFromUtf8(shot.crw.name));
  // The intended output is already named above, so a failed shot keeps it in shotOutput, while
  // output is filled only on success.
  try {
    if (!options_.dryRun) card::WriteShot(*image_, shot, folder_, settings_);
    outcome.result = FileResult::Recovered;
    outcome.output = outcome.shotOutput;
  } catch (const std::exception& e) {
    outcome.result = FileResult::Failed;
    outcome.failure = FailureOf(e, FailureKind::Output);
    // WriteShot both reads the image and writes the output, so the failure starts out as Output
    // and its path tells the two apart: one that names the image came from the reading side.
    if (outcome.failure->path == options_.image) outcome.failure->kind = FailureKind::Input;
  }
  return outcome;
}

void CardRun::count(const FileOutcome& outcome, CardRunSummary& summary) {
  ++summary.processed;
  ++report_.processed;
  if (!Written(outcome)) {
    report_.notWritten.push_back({outcome.input, WhyNotWritten(outcome)});
    return;
  }
  if (outcome.shot->crw.result != card::Result::Incomplete) ++summary.whole;
  // In a dry run the two counts part: three shots that would be written leave the report's count
  // at 3 and the summary's at 0.
  if (!options_.dryRun) ++summary.written;
  ++report_.written;
  report_.lastWrittenFolder = options_.outputFolder;
  // All shots share one folder, so the list is assigned rather than appended to and holds one
  // entry however many are written.
  report_.outputFolders = {options_.outputFolder};
}

void CardRun::writeShots(CardRunSummary& summary) {
  report_.dryRun = options_.dryRun;
  report_.total = scan_.shots.size();
  report_.lastFolder = options_.outputFolder;
  report_.stopped = scan_.stopped;
  if (!scan_.stopped) sink_.scanned({scan_.shots.size(), scan_.overwritten});
  for (std::size_t i = 0; i < scan_.shots.size(); ++i) {
    // Asked before each shot, the first included. A stop requested while shot 2 of 5 is being
    // finished leaves processed at 2, and the flush and the final report still follow.
    if (sink_.stopRequested()) {
      report_.stopped = true;
      break;
    }
    sink_.fileStarting({.index = i, .number = i + 1, .total = scan_.shots.size(),
                        .input = scan_.shots[i].crw.name});
    sink_.pump();
    const FileOutcome outcome = writeOne(scan_.shots[i]);
    count(outcome, summary);
    sink_.fileFinished(outcome);
    sink_.pump();
  }
  // The summary's count stays 0 in a dry run, so no flush is tried there. The result has to be in
  // the report before runFinished hands it to the sink.
  if (summary.written > 0) report_.flushFailure = batch::FlushWritten({options_.outputFolder});
  summary.flushFailure = report_.flushFailure;
  summary.stopped = report_.stopped;
  sink_.runFinished(report_);
}

}  // namespace

CardRunSummary RecoverCard(const CardRunOptions& options, CardRunSink& sink) {
  CardRunSummary summary;
  if (batch::RunGuard::onThisThread()) return summary;
  // Held until the return, so a recovery started from inside one of the sink's pumps is turned
  // away by the test above and comes back with ran still false.
  const batch::RunGuard guard;
  summary.ran = true;
  CardRun run(options, sink);
  if (run.prepare(summary)) run.writeShots(summary);
  return summary;
}

CardReportRow CardRowOf(const FileOutcome& outcome) {
  CardReportRow row;
  row.output = outcome.shotOutput;
  row.error = outcome.failure ? Describe(*outcome.failure) : std::string();
  // An outcome without a shot gives a row with just its output and error, the other fields keeping
  // their defaults.
  if (!outcome.shot) return row;
  const card::FoundShot& shot = *outcome.shot;
  row.cameraName = shot.crw.cameraName;
  row.size = shot.crw.size;
  row.pieces = shot.crw.pieces.size();
  row.result = card::ResultName(shot.crw.result);
  row.rowsIntact = shot.rowsIntact;
  row.rowsTotal = shot.rowsTotal;
  row.camera = shot.camera;
  row.expectedSize = shot.crw.expectedSize;
  row.deleted = shot.crw.deleted;
  row.thumbnail = shot.thm ? shot.thm->name : std::string();
  return row;
}

}  // namespace norvale
