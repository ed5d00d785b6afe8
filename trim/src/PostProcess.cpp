/*
 * Finds where a file's data ends and copies the bytes before that point to a new file. TrimFile
 * wraps Trim, and PostProcessFile calls it without passing options. Trim takes the byte order from
 * the first byte, searches backwards through one shared buffer, and opens the output only once an
 * end is known. An unrecognised start or a missing tail is reported through TrimDetails and
 * resultText, while an empty input throws.
 */
#include "trim/PostProcess.h"

#include <algorithm>
#include <memory>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "io/FileIO.h"
#include "io/Utf8Path.h"

namespace norvale {
namespace {

TrimDetails Trim(const std::filesystem::path& inputPath, const std::filesystem::path& outputPath,
                 std::string& resultText, const TrimOptions& options) {
  TrimDetails details;
  // Before anything is read: the output is made only once the input has been searched.
  RefuseNul(inputPath);
  RefuseNul(outputPath);
  const InputFile input(inputPath);
  details.inputSize = input.size();
  if (input.size() == 0) throw TrimError(inputPath, "the file is empty");

  std::uint8_t first = 0;
  input.readAt(0, {&first, 1});
  const ByteOrder order = ByteOrderOf(first);
  if (order == ByteOrder::None) {
    resultText = NotCrwText;
    return details;
  }

  const std::uint64_t imageLength = std::min(input.size(), LoadLimit);
  // One buffer for every chunk, left uninitialised: pread fills each part before it is read.
  const auto capacity = static_cast<std::size_t>(std::min<std::uint64_t>(imageLength, SearchChunk));
  auto buffer = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
  // Each view points into the shared buffer and is overwritten by the next fetch. That works
  // because FindTailEnd finishes scanning one chunk before it asks for another.
  const auto fetch = [&](std::uint64_t begin, std::uint64_t end) {
    if (end - begin > capacity) throw std::logic_error("tail search asked for an oversized chunk");
    const std::span<std::uint8_t> chunk(buffer.get(), static_cast<std::size_t>(end - begin));
    input.readAt(begin, chunk);
    if (options.onProgress) options.onProgress();
    return ByteView(chunk.data(), chunk.size());
  };
  const auto end = FindFileEnd(input.size(), order, fetch);
  if (!end) {
    details.result = TrimResult::NoTail;
    resultText = NoTailText;
    return details;
  }
  // The copy below doesn't need the search buffer, so its memory is released first; fetch must not
  // be called after this.
  buffer.reset();
  // Set before the dry-run branch, so a dry run also reports Trimmed and the end, but leaves
  // written unset.
  details.result = TrimResult::Trimmed;
  details.end = end;
  std::vector<FileIdentity> withSelf;
  const OutputSettings settings =
      OutputSettingsFor(input, options.protectedInputs, options.outputRoot, withSelf);
  if (options.dryRun) {
    // An empty output asks for the search alone.
    if (!outputPath.empty()) ForeseeOutput(outputPath, settings);
    resultText = std::string(DryRunText) + Utf8FromPath(outputPath.filename());
    return details;
  }
  AtomicOutputFile output(outputPath, settings);
  WritePrefix(input, *end, output, options.onProgress);
  // The times must be set before commit, which completes the output.
  output.keepTimesOf(input);
  output.commit();
  details.written = true;
  details.outputFile = output.written();
  resultText = std::string(SuccessText) + Utf8FromPath(outputPath.filename());
  return details;
}

}  // namespace

void PostProcessFile(const std::filesystem::path& inputPath,
                     const std::filesystem::path& outputPath, std::string& resultText) {
  TrimFile(inputPath, outputPath, resultText);
}

TrimDetails TrimFile(const std::filesystem::path& inputPath,
                     const std::filesystem::path& outputPath, std::string& resultText,
                     const TrimOptions& options) {
  try {
    return Trim(inputPath, outputPath, resultText, options);
  } catch (const std::bad_alloc&) {
    // Gives callers an error that names the input; other exceptions pass through unchanged.
    throw TrimError(inputPath, "out of memory", std::make_error_code(std::errc::not_enough_memory));
  }
}

}  // namespace norvale
