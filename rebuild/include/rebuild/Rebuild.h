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
  ReferenceTooLarge,    // the reference's properties would copy to more than a camera writes
  NoTableFits,          // the raw data kept decodes under none of the decoder tables
  CopyUnsound,          // the copy would not pass the structure check (the reference's properties)
};

// The refusals that lie with the reference (or with the pair), not with the damaged file alone.
constexpr bool IsReferenceFault(RebuildFailure code) {
  return code != RebuildFailure::DamagedNotCrw && code != RebuildFailure::NoTableFits;
}

class RebuildError : public TrimError {
 public:
  RebuildError(const std::filesystem::path& file, RebuildFailure code, const std::string& cause)
      : TrimError(file, cause), code_(code) {}
  RebuildFailure code() const { return code_; }

 private:
  RebuildFailure code_;
};

struct SensorSize {
  std::uint64_t width = 0;
  std::uint64_t height = 0;
};

// The most of a reference's properties a copy takes: cameras write a few kilobytes, and a crafted
// heap whose records all point at one large value must not multiply it.
inline constexpr std::uint64_t MaxCopiedProperties = 4ull << 20;

// What a rebuild takes from the reference, read once for a whole run: the run then never reads the
// file again, so a copy cannot take from a reference that changed under it.
struct Reference {
  std::filesystem::path path;
  std::string name;  // its file name, for the copy's note
  ByteOrder order = ByteOrder::None;
  // Where the reference was taken to end when it carried surplus bytes (a padded carve); nullopt
  // when it was sound as it is.
  std::optional<std::uint64_t> cutAt;
  std::optional<SensorSize> sensor;
  std::uint64_t rawLength = 0;  // its raw data record's length; 0 when it has none
  // Its properties heap, laid out afresh without the records of its own shot.
  std::vector<std::uint8_t> properties;
  ciff::Facts facts;
  // The file, so that no output of the run replaces it.
  std::optional<FileIdentity> identity;
};

// Reads and checks a reference: a sound CRW, or one whose cut is sound, with a properties heap
// within MaxCopiedProperties. Raises RebuildError (or TrimError when it cannot be read).
Reference LoadReference(const std::filesystem::path& path);
// The same from bytes at hand; `name` goes into the note.
Reference LoadReference(ciff::ByteSource& source, const std::string& name,
                        const std::filesystem::path& path = {});

// What the copy holds and where each part came from.
struct RebuildDetails {
  std::uint64_t inputSize = 0;
  std::uint64_t rawKept = 0;    // raw data bytes taken from the damaged file as they are
  // The raw data record in the copy: the kept bytes, then the lost rows coded at one flat value
  // (zeros where the kept rows could not be decoded).
  std::uint64_t rawLength = 0;
  bool previewKept = false;
  bool thumbnailKept = false;
  bool propertiesKept = false;  // the damaged file's own properties heap, else the reference's
  int decoderTable = -1;        // the table the copy's properties name; -1 when unknown
  bool tableFromData = false;   // chosen by decoding the kept raw data, not read from properties
  // Rows of the copy that decode as the camera wrote them (the kept rows), of the picture's rows.
  std::uint32_t rowsIntact = 0;
  std::uint32_t rowsTotal = 0;
  // What every lost row decodes to: the black level of the kept rows; nullopt when none was lost.
  std::optional<std::uint16_t> flatValue;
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

// Works out the copy from the damaged file's bytes and the loaded reference. Raises RebuildError
// when the two cannot make a copy; never reads outside the source.
RebuildPlan PlanRebuild(ciff::ByteSource& damaged, const Reference& reference,
                        const std::filesystem::path& damagedPath = {});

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
// The reference is protected like an input: the output never replaces it.
RebuildDetails RebuildFile(const std::filesystem::path& damagedPath, const Reference& reference,
                           const std::filesystem::path& outputPath,
                           const RebuildOptions& options = {});
// The same with the reference loaded for this one file.
RebuildDetails RebuildFile(const std::filesystem::path& damagedPath,
                           const std::filesystem::path& referencePath,
                           const std::filesystem::path& outputPath,
                           const RebuildOptions& options = {});

// The text a rebuilt copy carries in a description record (0x0805 in an image description heap,
// 0x2804, of its own), which exiftool shows as the Canon file description.
std::string NoteText(const std::string& referenceName, const RebuildDetails& details);

}  // namespace norvale::rebuild
