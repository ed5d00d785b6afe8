#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "io/ByteOrder.h"
#include "io/ByteView.h"
#include "io/FileError.h"
#include "io/FileIO.h"

namespace norvale {

// At most this many leading bytes of an input are examined; the rest is never read.
inline constexpr std::uint64_t LoadLimit = 30'000'000;
// Candidate ends at or below this size are never tried.
inline constexpr std::uint64_t TailSearchFloor = 655'360;

inline constexpr std::string_view SuccessText = "Post-processed successfully! - saved as ";
inline constexpr std::string_view NotCrwText = "Failed to post-process - not a valid CRW files.";
inline constexpr std::string_view NoTailText = "Failed to post-process - no file tail found.";
// A dry run's success: the output that a real run would write, by name.
inline constexpr std::string_view DryRunText = "Would be post-processed - to be saved as ";

// The 32-bit value stored at position .. position+3 of the image, in the given byte order.
std::uint32_t ReadInt32At(ByteView image, std::uint64_t position, ByteOrder byteOrder);

// True when the four bytes ending at `end` point back to a CIFF root directory of 2 to 8 entries,
// i.e. end - pointer is one of 52, 62, ..., 112.
bool IsTailCandidate(ByteView image, std::uint64_t end, ByteOrder byteOrder);

// The largest end p, floor < p <= image.size(), that passes IsTailCandidate; nullopt if none.
std::optional<std::uint64_t> FindTailEnd(ByteView image, ByteOrder byteOrder,
                                         std::uint64_t floor = TailSearchFloor);

// Supplies the image bytes [begin, end) while the search walks backwards through a large input.
using ChunkFetcher = std::function<ByteView(std::uint64_t begin, std::uint64_t end)>;

// The same search over an image of `imageLength` bytes that is fetched in chunks from its end
// backwards, so only one chunk (at most maxChunk bytes) needs to be held at a time.
std::optional<std::uint64_t> FindTailEnd(std::uint64_t imageLength, ByteOrder byteOrder,
                                         std::uint64_t floor, std::size_t maxChunk,
                                         const ChunkFetcher& fetch);

// The search every part of the program uses for a file of `fileSize` bytes whose first byte gave
// `byteOrder`: within the load limit, above the floor, in chunks of at most SearchChunk bytes that
// `fetch` supplies. The cut and the details view find one end by it.
inline constexpr std::size_t SearchChunk = 256 * 1024;
std::optional<std::uint64_t> FindFileEnd(std::uint64_t fileSize, ByteOrder byteOrder,
                                         const ChunkFetcher& fetch);

// The cut's errors are the file layer's: a file, the cause in words, the system's code.
using TrimError = FileError;

// Writes the bytes of inputPath up to the end of its CIFF structure to outputPath and sets
// resultText to one of the three result texts. Raises TrimError on failure, leaving resultText and
// any existing output untouched. The input is never modified.
void PostProcessFile(const std::filesystem::path& inputPath,
                     const std::filesystem::path& outputPath, std::string& resultText);

enum class TrimResult : std::uint8_t {
  NotCrw,   // the first byte is neither "I" nor "M"; nothing written
  NoTail,   // no end passed the tail test; nothing written
  Trimmed,  // the first `end` bytes went to the output (or would have, in a dry run)
};

// What one file held and what became of it.
struct TrimDetails {
  TrimResult result = TrimResult::NotCrw;
  std::uint64_t inputSize = 0;
  std::optional<std::uint64_t> end;       // the end of the CIFF structure, when one was found
  bool written = false;                   // an output file now holds the trimmed bytes
  std::optional<WrittenFile> outputFile;  // that file, as it was written

  // Bytes after the end: what the output leaves out.
  std::uint64_t surplus() const { return end ? inputSize - *end : 0; }
};

struct TrimOptions {
  bool dryRun = false;  // search and report, but create no output
  // Called after each piece of input read and each piece of output written (at most 1 MiB), so a
  // window can stay responsive on slow media. With it set, the output is written with plain reads
  // instead of the platform's one-call copy, which could not be interrupted.
  std::function<void()> onProgress;
  // The inputs of the whole run (see IdentifyFile), whose entries the output never replaces, also
  // after they were processed. The input of the call itself is always protected.
  std::span<const FileIdentity> protectedInputs;
  // The folder the user named, below which the output's folders are opened link by link (see
  // OutputSettings::folderRoot).
  std::filesystem::path outputRoot;
};

// PostProcessFile, telling what it found. The output gets the input's permission bits, less the
// umask, as cp gives them. A path holding a NUL character is refused before anything is read. The
// output keeps the input's access and modification times (as "cp -p" does), so photo tools that
// sort by file date still see when a picture was taken. In a dry run the result text of a file that
// would be written is DryRunText and the name.
TrimDetails TrimFile(const std::filesystem::path& inputPath,
                     const std::filesystem::path& outputPath, std::string& resultText,
                     const TrimOptions& options = {});

}  // namespace norvale
