#include "batch/RunBatch.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "batch/BatchPaths.h"
#include "batch/BatchTexts.h"
#include "batch/OutputClash.h"
#include "ciff/CiffFile.h"
#include "io/FileIO.h"
#include "io/Utf8Path.h"
#include "rebuild/Rebuild.h"
#include "trim/PostProcess.h"

namespace norvale {
namespace {

// Everything runs on the one user-interface thread; a Decode click handled during a pump must not
// start a second run inside the first.
thread_local bool runInProgress = false;

class RunGuard {
 public:
  RunGuard() { runInProgress = true; }
  ~RunGuard() { runInProgress = false; }
  RunGuard(const RunGuard&) = delete;
  RunGuard& operator=(const RunGuard&) = delete;
};

namespace fs = std::filesystem;

// A failure surfaces later, when the output file cannot be created; the cause is kept for that
// file's error report.
std::error_code CreateFolder(const std::string& root, const std::string& below) {
  return MakeFoldersBelow(PathFromUtf8(root), PathFromUtf8(below));
}

// What a real run would meet making `folder` and a file in it, found without creating anything:
// the cause that keeps the folder from being made, or the one that keeps files out of it.
struct FolderForecast {
  std::error_code folder;
  std::error_code file;
};

FolderForecast ForeseeFolder(const std::string& folder) {
  if (folder.find('\0') != std::string::npos) return {};
  // As the system will take it: "a/../b" is left for it to resolve (a may be a link), and a
  // "\\?\" path is not one to normalise at all.
  const fs::path path = PathFromUtf8(folder);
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

bool IsRegularFile(const std::string& path) {
  return IsRegularInput(PathFromUtf8(path));
}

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

// Two spellings of one output path compare equal; Windows file names ignore case.
std::string OutputKey(const std::string& output) {
  std::string key = Utf8FromPath(PathFromUtf8(output).lexically_normal());
  if constexpr (HostPathStyle == PathStyle::Windows) {
    for (char& c : key)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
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

// Users take the card out, or format it, once the run says "Completed": what it wrote must be on
// the disk by then. A failure is reported like a file's, under the folder's name.
void FlushWritten(BatchWindow& window, const std::vector<std::string>& folders) {
  if (folders.empty()) return;
  std::vector<fs::path> paths;
  for (const std::string& folder : folders) paths.push_back(PathFromUtf8(folder));
  if (const std::error_code ec = FlushFileSystems(paths)) {
    window.reportFileError(window.displayName(folders.back()),
                           window.displayName(folders.back()) +
                               ": cannot flush the written files to disk: " + ec.message());
  }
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

}  // namespace

std::string_view ResultName(FileResult result) {
  switch (result) {
    case FileResult::Cut:
      return "cut";
    case FileResult::Clean:
      return "clean";
    case FileResult::NotCrw:
      return "not-crw";
    case FileResult::NoTail:
      return "no-tail";
    case FileResult::Rebuilt:
      return "rebuilt";
    case FileResult::Failed:
      break;
  }
  return "failed";
}

BatchSummary RunBatch(BatchWindow& window, const RunOptions& options) {
  BatchSummary summary;
  if (runInProgress) return summary;
  const RunGuard guard;

  if (window.itemCount() == 0) {
    window.showMessage(std::string(NoFilesText));
    return summary;
  }

  // The list may change while events are pumped; the run works on the queue as it was at the start,
  // each item as the path it names (empty for an item the run skips).
  std::vector<std::string> queue(window.itemCount());
  std::vector<std::string> bases(queue.size());
  for (std::size_t i = 0; i < queue.size(); ++i) {
    const std::string item = window.itemText(i);
    queue[i] = window.trimsItems() ? std::string(TrimItem(item)) : item;
    bases[i] = window.itemBase(i);
  }
  summary.ran = true;
  RunReport report;
  report.dryRun = options.dryRun;
  // Every input of the run, so that no output replaces one, before or after it is processed.
  std::vector<FileIdentity> inputs;
  // The same, by name: what identities cannot tell where inode numbers are not kept.
  OutputClash inputNames;
  for (const std::string& name : queue) {
    if (name.empty()) continue;
    ++report.total;
    if (auto identity = IdentifyFile(PathFromUtf8(name))) inputs.push_back(std::move(*identity));
    inputNames.keep(name, name);
  }
  // The reference, read and checked once: it is an input of the run, which no output replaces, and
  // every rebuild takes from what was read here, whatever becomes of the file meanwhile. Where it
  // cannot serve, each file that needs it fails with the reason.
  std::optional<rebuild::Reference> reference;
  std::exception_ptr referenceProblem;
  if (!options.reference.empty()) {
    try {
      reference = rebuild::LoadReference(PathFromUtf8(options.reference));
      if (reference->identity) inputs.push_back(*reference->identity);
    } catch (const std::exception&) {
      referenceProblem = std::current_exception();
      if (auto identity = IdentifyFile(PathFromUtf8(options.reference)))
        inputs.push_back(std::move(*identity));
    }
    inputNames.keep(options.reference, options.reference);
  }
  // Outputs written so far, by name, for two spellings that one case-folding folder takes as one.
  OutputClash writtenNames;

  const bool intoOutputFolder = !options.outputFolder.empty();
  // Output path (as a key) -> the input that took it.
  std::map<std::string, std::string> takenOutputs;
  // Written output (volume, file) -> its input: two spellings the names do not tell apart (a
  // case-insensitive card, a folder link) still reach one file.
  std::map<WrittenFile, std::string> writtenOutputs;
  // The folders written into, to be flushed to disk before the run says it is done.
  std::vector<std::string> writtenFolders;
  std::function<void()> pumpDuringFile;
  if (window.pumpsDuringFile()) pumpDuringFile = [&window] { window.pumpDuringFile(); };
  std::string lastFolder;
  // The output folder last found or made; the files of one folder come one after another.
  std::string readyFolder;
  std::string result;
  for (std::size_t i = 0; i < queue.size(); ++i) {
    const std::string& name = queue[i];
    if (name.empty()) continue;

    std::string out;
    std::string folder;
    // The folder the user named, and the folders below it that the run opens link by link.
    std::string root;
    std::string below;
    if (intoOutputFolder) {
      const std::string inside = PathInOutputFolder(name, bases[i]);
      out = JoinPath(options.outputFolder, inside);
      folder = std::string(DirectoryPart(out));
      root = options.outputFolder;
      below = std::string(DirectoryPart(inside));
    } else {
      out = OutputPathOf(name);
      folder = OutputFolderOf(name);
      // The input's own folder, as the output folder spells it.
      root = folder.substr(0, folder.size() - OutputFolderName.size() - 1);
      below = std::string(OutputFolderName);
    }
    lastFolder = folder;
    // A missing input or a folder given as a file leaves no empty output folder behind.
    std::error_code folderError;
    std::error_code fileError;  // a dry run's forecast for the output file itself
    if (folder != readyFolder && IsRegularFile(name)) {
      if (options.dryRun) {
        const FolderForecast forecast = ForeseeFolder(folder);
        folderError = forecast.folder;
        fileError = forecast.file;
      } else {
        folderError = CreateFolder(root, below);
      }
      if (!folderError && !fileError) readyFolder = folder;
    }
    const std::string fileName = window.displayName(std::string(FileNamePart(name)));

    window.fileStarting({.index = i, .number = report.processed + 1, .total = report.total});
    window.setStatusText(ProgressText(fileName));
    // A close seen here still lets the file whose progress line is showing be written.
    window.pumpEvents();

    ++summary.files;
    result.clear();
    FileOutcome outcome;
    outcome.input = name;
    try {
      if (inputNames.find(out)) throw TrimError(PathFromUtf8(out), std::string(ReplacesInputText));
      const std::string key = intoOutputFolder ? OutputKey(out) : std::string();
      if (const auto taken = takenOutputs.find(key);
          intoOutputFolder && taken != takenOutputs.end())
        throw TrimError(PathFromUtf8(out), std::string(OutputTakenText) + taken->second);
      if (intoOutputFolder) {
        if (const auto owner = writtenNames.find(out))
          throw TrimError(PathFromUtf8(out), std::string(OutputTakenText) + *owner);
      }
      if (intoOutputFolder && !writtenOutputs.empty()) {
        if (const auto existing = WrittenFileAt(PathFromUtf8(out))) {
          if (const auto written = writtenOutputs.find(*existing); written != writtenOutputs.end())
            throw TrimError(PathFromUtf8(out), std::string(OutputTakenText) + written->second);
        }
      }
      TrimDetails details;
      std::optional<rebuild::RebuildDetails> rebuilt;
      const fs::path outputRoot = PathFromUtf8(root.empty() ? std::string(".") : root);
      if (!options.reference.empty() && NeedsRebuild(name)) {
        if (referenceProblem) std::rethrow_exception(referenceProblem);
        rebuilt = rebuild::RebuildFile(
            PathFromUtf8(name), *reference, PathFromUtf8(out),
            {.dryRun = options.dryRun, .protectedInputs = inputs, .outputRoot = outputRoot});
        result = std::string(options.dryRun ? rebuild::DryRunRebuiltText : rebuild::RebuiltText) +
                 std::string(FileNamePart(out));
      } else {
        details = TrimFile(PathFromUtf8(name), PathFromUtf8(out), result,
                           {.dryRun = options.dryRun,
                            .onProgress = pumpDuringFile,
                            .protectedInputs = inputs,
                            .outputRoot = outputRoot});
      }
      const bool produced = rebuilt || details.result == TrimResult::Trimmed;
      const bool wroteOutput = rebuilt ? rebuilt->written : details.written;
      const std::optional<WrittenFile> outputFile =
          rebuilt ? rebuilt->outputFile : details.outputFile;
      // A dry run fails where the real run would fail to create the output, and says why.
      if (produced && (folderError || fileError)) {
        result.clear();
        throw TrimError(
            PathFromUtf8(out),
            "cannot create output file" + (fileError ? ": " + fileError.message() : std::string()));
      }
      // Only a written output is taken; a file that wrote nothing leaves its place free.
      if (intoOutputFolder && produced) takenOutputs.emplace(key, name);
      if (wroteOutput && (writtenFolders.empty() || writtenFolders.back() != folder)) {
        writtenFolders.push_back(folder);
      }
      if (intoOutputFolder && wroteOutput) {
        writtenNames.keep(out, name);
        if (outputFile) writtenOutputs.emplace(*outputFile, name);
      }
      if (rebuilt) {
        outcome.size = rebuilt->inputSize;
        outcome.result = FileResult::Rebuilt;
        outcome.rawKept = rebuilt->rawKept;
        outcome.fromReference = rebuilt->fromReference();
        outcome.previewKept = rebuilt->previewKept;
        outcome.thumbnailKept = rebuilt->thumbnailKept;
      } else {
        outcome.size = details.inputSize;
        outcome.end = details.end;
        outcome.surplus = details.surplus();
        outcome.result = ResultOf(details);
      }
      if (produced) outcome.output = out;
    } catch (const std::exception& e) {
      outcome.error = e.what();
      if (const auto* trimError = dynamic_cast<const TrimError*>(&e)) {
        // Without its folder the output cannot be created; why the folder could not be is the news.
        if (folderError && trimError->file() == PathFromUtf8(out)) {
          outcome.error = folder + ": cannot create folder: " + folderError.message();
          window.reportFileError(
              window.displayName(name),
              window.displayName(folder) + ": cannot create folder: " + folderError.message());
        } else {
          window.reportFileError(
              window.displayName(name),
              window.displayName(Utf8FromPath(trimError->file())) + ": " + trimError->cause());
        }
      } else {
        window.reportFileError(window.displayName(name), e.what());
      }
      if (const auto size = RegularFileSize(PathFromUtf8(name))) outcome.size = *size;
    }
    ++report.processed;
    if (outcome.result == FileResult::Cut || outcome.result == FileResult::Clean ||
        outcome.result == FileResult::Rebuilt) {
      ++summary.succeeded;
      ++(outcome.result == FileResult::Cut     ? summary.cut
         : outcome.result == FileResult::Clean ? summary.clean
                                               : summary.rebuilt);
      ++report.written;
      report.lastWrittenFolder = window.displayName(folder);
      if (std::find(report.outputFolders.begin(), report.outputFolders.end(),
                    report.lastWrittenFolder) == report.outputFolders.end())
        report.outputFolders.push_back(report.lastWrittenFolder);
    } else {
      report.notWritten.push_back({window.displayName(name), outcome.result == FileResult::Failed
                                                                 ? ReasonOf(name, outcome.error)
                                                                 : result});
    }

    // The result text ends with the output's file name, shown like every other name.
    for (const std::string_view text :
         {SuccessText, DryRunText, rebuild::RebuiltText, rebuild::DryRunRebuiltText}) {
      if (result.starts_with(text)) {
        result = std::string(text) + window.displayName(result.substr(text.size()));
      }
    }
    window.setStatusText(ResultLine(fileName, result));
    window.reportOutcome(outcome);
    window.pumpEvents();
    if (window.stopRequested() && report.processed < report.total) {
      report.stopped = true;
      FlushWritten(window, writtenFolders);
      window.showReport(report);
      return summary;
    }
  }

  FlushWritten(window, writtenFolders);
  window.setStatusText(std::string(ReadyText));
  report.closing = std::string(options.dryRun ? DryRunCompletedText : CompletedText) +
                   window.displayName(lastFolder);
  window.showReport(report);
  return summary;
}

}  // namespace norvale
