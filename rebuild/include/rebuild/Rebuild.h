#pragma once

// The rebuild of a CRW file that was cut short: what survived of it, completed from a sound CRW of
// the same camera (the reference), as a new sound file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "ciff/Ciff.h"
#include "io/FileIO.h"
#include "trim/PostProcess.h"

namespace norvale::rebuild {

// The result texts of a rebuilt copy, followed by the output's name.
inline constexpr std::string_view RebuiltText = "Rebuilt from a reference - saved as ";
inline constexpr std::string_view DryRunRebuiltText =
    "Would be rebuilt from a reference - to be saved as ";

// Why a rebuild was refused.
enum class RebuildFailure : std::uint8_t {
  ReferenceUnsound,     // the reference is not a sound CRW
  ReferenceIncomplete,  // the reference holds no properties heap to take from
  DamagedNotCrw,        // the damaged file has no CIFF header
  ByteOrderMismatch,    // the two files are stored in different byte orders
  CameraMismatch,       // the damaged file's own properties name another camera
};

class RebuildError : public TrimError {
 public:
  RebuildError(const std::filesystem::path& file, RebuildFailure code, const std::string& cause)
      : TrimError(file, cause), code_(code) {}
  RebuildFailure code() const { return code_; }

 private:
  RebuildFailure code_;
};

// What the copy holds and where each part came from.
struct RebuildDetails {
  std::uint64_t inputSize = 0;
  std::uint64_t rawKept = 0;    // raw data bytes taken from the damaged file
  std::uint64_t rawLength = 0;  // the raw data record in the copy: the kept bytes, then zeros
  bool previewKept = false;
  bool thumbnailKept = false;
  bool propertiesKept = false;  // the damaged file's own properties heap, else the reference's
  std::uint64_t outputSize = 0;
  bool written = false;
  std::optional<WrittenFile> outputFile;  // the copy, as it was written

  // What was taken from the reference, in a few words; empty when nothing was.
  std::string fromReference() const;
};

// One part of the copy, in file order: bytes of the damaged file, bytes made here, or zeros.
struct Piece {
  enum class Kind : std::uint8_t { Damaged, Bytes, Zeros };
  Kind kind = Kind::Zeros;
  std::uint64_t offset = 0;  // Damaged: where the bytes start in the damaged file
  std::uint64_t length = 0;
  std::vector<std::uint8_t> bytes;  // Bytes: the bytes themselves
};

struct RebuildPlan {
  std::vector<Piece> pieces;
  RebuildDetails details;
};

// Works out the copy from the two files' bytes; the reference must already be known to be sound
// (its tree is passed in). `referenceName` is written into the copy's note. Raises RebuildError
// when the two cannot make a copy; never reads outside either source.
RebuildPlan PlanRebuild(ciff::ByteSource& damaged, ciff::ByteSource& reference,
                        const ciff::Tree& referenceTree, const std::string& referenceName,
                        const std::filesystem::path& damagedPath = {},
                        const std::filesystem::path& referencePath = {});

// Checks that `path` can serve as a reference: a sound CRW with a properties heap. Raises
// RebuildError (or TrimError when it cannot be read).
void CheckReference(const std::filesystem::path& path);

struct RebuildOptions {
  bool dryRun = false;
  // The inputs of the whole run, whose entries the output never replaces.
  std::span<const FileIdentity> protectedInputs;
  // The folder the user named, below which the output's folders are opened link by link (see
  // OutputSettings::folderRoot).
  std::filesystem::path outputRoot;
};

// Writes the rebuilt copy of `damagedPath` to `outputPath` through a temporary file renamed into
// place, with the input's permissions and times as a cut copy gets them.
RebuildDetails RebuildFile(const std::filesystem::path& damagedPath,
                           const std::filesystem::path& referencePath,
                           const std::filesystem::path& outputPath,
                           const RebuildOptions& options = {});

// The text a rebuilt copy carries in a description record (0x0805 in an image description heap,
// 0x2804, of its own), which exiftool shows as the Canon file description.
std::string NoteText(const std::string& referenceName, const RebuildDetails& details);

}  // namespace norvale::rebuild
