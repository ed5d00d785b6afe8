#include "FileStep.h"

#include <filesystem>
#include <utility>

#include "batch/BatchPaths.h"
#include "batch/BatchTexts.h"
#include "ciff/CiffFile.h"
#include "io/Utf8Path.h"
#include "trim/PostProcess.h"

namespace norvale::batch {
namespace {

namespace fs = std::filesystem;

bool IsSeparator(char c) {
  return c == '/' || (HostPathStyle == PathStyle::Windows && c == '\\');
}

// Where an item goes inside the output folder: its path below the walked folder it came from, or
// its file name.
std::string PathInOutputFolder(const std::string& item, const std::string& given) {
  // The walk writes the folder it was given with the host's separators.
  const std::string name = WithPreferredSeparators(item), base = WithPreferredSeparators(given);
  if (!base.empty() && name.size() > base.size() && name.starts_with(base)) {
    std::size_t start = base.size();
    while (start < name.size() && IsSeparator(name[start])) ++start;
    if (start < name.size()) return name.substr(start);
  }
  return std::string(FileNamePart(name));
}

// The output path, with one kind of separator however the output folder was typed.
std::string JoinPath(const std::string& folder, const std::string& rest) {
  std::string path = folder;
  if (!path.empty() && !IsSeparator(path.back())) path += PreferredSeparator();
  return WithPreferredSeparators(path + rest);
}

FolderForecast ForeseeFolder(const std::string& folder) {
  // As the system will take it: "a/../b" is left for it to resolve (a may be a link), and a
  // "\\?\" path is not one to normalise at all.
  const fs::path path = PathFromUtf8(folder);
  // The output's own refusal names the NUL.
  if (HoldsNul(path)) return {};
  if (KindOfPath(path) == PathKind::Folder) return {.folder = {}, .file = WriteAccessProblem(path)};
  // The nearest part that exists decides whether the rest can be made below it.
  for (fs::path at = path;;) {
    const PathKind kind = KindOfPath(at);
    if (kind == PathKind::Other) {
      const bool itself = at == path || at == path.parent_path();
      return {.folder = std::make_error_code(itself ? std::errc::file_exists
                                                    : std::errc::not_a_directory),
              .file = {}};
    }
    if (kind == PathKind::Folder) return {.folder = WriteAccessProblem(at), .file = {}};
    fs::path parent = HoldingFolder(at);
    if (parent.empty()) parent = ".";
    if (parent == at) return {};
    at = std::move(parent);
  }
}

// Two spellings of one output path are one output; Windows file names ignore case.
std::string TakenKey(const std::string& output) {
  return SameNameKey(output, HostPathStyle == PathStyle::Windows);
}

FileResult ResultOf(const TrimDetails& details) {
  switch (details.result) {
    case TrimResult::NotCrw:
      return FileResult::NotCrw;
    case TrimResult::NoTail:
      return FileResult::NoTail;
    case TrimResult::Trimmed:
      break;
  }
  return details.surplus() > 0 ? FileResult::Cut : FileResult::Clean;
}

// With a reference given: a file with no tail, or whose cut would not be sound, is rebuilt instead.
// Only the tail search and the structure at its end are read; no output is looked at yet.
bool NeedsRebuild(const std::string& name) {
  ciff::FileSource source(PathFromUtf8(name));
  if (source.size() == 0) return false;
  const ByteOrder order = ByteOrderOf(source.read(0, 1).byteAt(0));
  if (order == ByteOrder::None) return false;
  const auto end = FindFileEnd(source.size(), order, [&](std::uint64_t begin, std::uint64_t end) {
    return source.read(begin, static_cast<std::size_t>(end - begin));
  });
  return !end || !ciff::ReadTree(source, *end).sound();
}

// A file layer error as a failure: its kind from the file it concerns, or from the rebuild's code.
Failure FailureOf(const FileError& error, const std::string& input, const std::string& output) {
  Failure failure{.path = Utf8FromPath(error.file()), .code = error.code(), .detail = error.cause()};
  if (const auto* refused = dynamic_cast<const rebuild::RebuildError*>(&error)) {
    failure.kind = rebuild::IsReferenceFault(refused->code()) ? FailureKind::Reference
                                                              : FailureKind::Refused;
  } else if (failure.code == std::errc::not_enough_memory) {
    failure.kind = FailureKind::Memory;
  } else if (failure.path == input) {
    failure.kind = FailureKind::Input;
  } else {
    // The output, or the temporary file written beside it.
    failure.kind = output.empty() ? FailureKind::Other : FailureKind::Output;
  }
  return failure;
}

Failure FolderFailure(const OutputPlan& plan, const FolderForecast& forecast) {
  return {.kind = FailureKind::Folder,
          .path = plan.folder,
          .code = forecast.folder,
          .detail = "cannot create folder: " + forecast.folder.message()};
}

void TellRebuilt(const rebuild::RebuildDetails& rebuilt, FileOutcome& outcome) {
  outcome.size = rebuilt.inputSize;
  outcome.result = FileResult::Rebuilt;
  outcome.rawKept = rebuilt.rawKept;
  outcome.fromReference = rebuilt.fromReference();
  outcome.previewKept = rebuilt.previewKept;
  outcome.thumbnailKept = rebuilt.thumbnailKept;
  if (rebuilt.decoderTable >= 0) outcome.decoderTable = rebuilt.decoderTable;
  outcome.tableFromData = rebuilt.tableFromData;
}

void TellTrimmed(const TrimDetails& details, FileOutcome& outcome) {
  outcome.size = details.inputSize;
  outcome.end = details.end;
  outcome.surplus = details.surplus();
  outcome.result = ResultOf(details);
}

}  // namespace

OutputPlan PlanOutput(const std::string& input, const std::string& base,
                      const RunOptions& options) {
  OutputPlan plan;
  if (!options.outputFolder.empty()) {
    const std::string inside = PathInOutputFolder(input, base);
    plan.output = JoinPath(options.outputFolder, inside);
    plan.folder = std::string(DirectoryPart(plan.output));
    plan.root = options.outputFolder;
    plan.below = std::string(DirectoryPart(inside));
  } else {
    plan.output = OutputPathOf(input);
    plan.folder = OutputFolderOf(input);
    // The input's own folder, as the output folder spells it.
    plan.root = plan.folder.substr(0, plan.folder.size() - OutputFolderName.size() - 1);
    plan.below = std::string(OutputFolderName);
  }
  return plan;
}

FolderForecast PrepareFolder(const OutputPlan& plan, bool dryRun) {
  if (dryRun) return ForeseeFolder(plan.folder);
  // A failure surfaces later, when the output file cannot be created; the cause is kept for that
  // file's error report.
  return {.folder = MakeFoldersBelow(PathFromUtf8(plan.root), PathFromUtf8(plan.below)), .file = {}};
}

void OutputLedger::protect(const std::string& input) {
  if (auto identity = IdentifyFile(PathFromUtf8(input))) inputs_.push_back(std::move(*identity));
  inputNames_.keep(input, input);
}

std::optional<Failure> OutputLedger::checkFree(const std::string& output) {
  const auto clash = [&](std::string detail) {
    return Failure{.kind = FailureKind::Clash, .path = output, .detail = std::move(detail)};
  };
  if (inputNames_.find(output)) return clash(std::string(ReplacesInputText));
  if (!intoOutputFolder_) return std::nullopt;
  const auto taken = [&](const std::string& owner) {
    return clash(std::string(OutputTakenText) + owner);
  };
  if (const auto owner = takenOutputs_.find(TakenKey(output)); owner != takenOutputs_.end())
    return taken(owner->second);
  if (const auto owner = writtenNames_.find(output, dryRun_)) return taken(*owner);
  if (writtenOutputs_.empty()) return std::nullopt;
  if (const auto existing = WrittenFileAt(PathFromUtf8(output))) {
    if (const auto owner = writtenOutputs_.find(*existing); owner != writtenOutputs_.end())
      return taken(owner->second);
  }
  return std::nullopt;
}

void OutputLedger::took(const std::string& output, const std::string& input, bool written,
                        const std::optional<WrittenFile>& file) {
  // Only a produced output is taken; a file that wrote nothing leaves its place free.
  if (!intoOutputFolder_) return;
  takenOutputs_.emplace(TakenKey(output), input);
  // A dry run keeps what a real run would have written, for the spellings a card takes as one.
  if (!written && !dryRun_) return;
  writtenNames_.keep(output, input);
  if (file) writtenOutputs_.emplace(*file, input);
}

FileStepResult ProcessFile(const std::string& input, const OutputPlan& plan,
                           const FolderForecast& forecast, FileContext& context) {
  FileStepResult step;
  FileOutcome& outcome = step.outcome;
  const RunOptions& options = context.options;
  outcome.input = input;
  outcome.dryRun = options.dryRun;
  const std::string& out = plan.output;
  const auto fail = [&](Failure failure) {
    outcome = FileOutcome{};
    outcome.input = input;
    outcome.dryRun = options.dryRun;
    outcome.failure = std::move(failure);
    if (const auto size = RegularFileSize(PathFromUtf8(input))) outcome.size = *size;
    return step;
  };
  if (context.outputProblem) return fail(*context.outputProblem);
  if (auto clash = context.ledger.checkFree(out)) return fail(std::move(*clash));
  try {
    TrimDetails details;
    std::optional<rebuild::RebuildDetails> rebuilt;
    const fs::path outputRoot = PathFromUtf8(plan.root.empty() ? std::string(".") : plan.root);
    if (!options.reference.empty() && NeedsRebuild(input)) {
      if (context.referenceProblem) return fail(*context.referenceProblem);
      rebuilt = rebuild::RebuildFile(PathFromUtf8(input), *context.reference, PathFromUtf8(out),
                                     {.dryRun = options.dryRun,
                                      .protectedInputs = context.ledger.inputs(),
                                      .outputRoot = outputRoot});
    } else {
      std::string resultText;
      details = TrimFile(PathFromUtf8(input), PathFromUtf8(out), resultText,
                         {.dryRun = options.dryRun,
                          .onProgress = context.onProgress,
                          .protectedInputs = context.ledger.inputs(),
                          .outputRoot = outputRoot});
    }
    const bool produced = rebuilt || details.result == TrimResult::Trimmed;
    // A dry run fails where the real run would, and says why.
    if (produced && forecast.folder) return fail(FolderFailure(plan, forecast));
    if (produced && forecast.file) {
      return fail({.kind = FailureKind::Output,
                   .path = out,
                   .code = forecast.file,
                   .detail = "cannot create output file: " + forecast.file.message()});
    }
    if (produced) {
      step.wrote = rebuilt ? rebuilt->written : details.written;
      context.ledger.took(out, input, step.wrote,
                          rebuilt ? rebuilt->outputFile : details.outputFile);
      outcome.output = out;
    }
    if (rebuilt) {
      TellRebuilt(*rebuilt, outcome);
    } else {
      TellTrimmed(details, outcome);
    }
  } catch (const std::bad_alloc&) {
    return fail({.kind = FailureKind::Memory,
                 .path = input,
                 .code = std::make_error_code(std::errc::not_enough_memory),
                 .detail = "out of memory"});
  } catch (const FileError& e) {
    // Without its folder the output cannot be created; why the folder could not be is the news.
    if (forecast.folder && e.file() == PathFromUtf8(out)) return fail(FolderFailure(plan, forecast));
    return fail(FailureOf(e, input, out));
  } catch (const std::exception& e) {
    return fail({.kind = FailureKind::Other, .detail = e.what()});
  }
  return step;
}

}  // namespace norvale::batch
