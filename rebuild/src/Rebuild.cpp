#include "rebuild/Rebuild.h"

#include <algorithm>
#include <memory>
#include <new>

#include "RebuildParts.h"
#include "io/Utf8Path.h"

namespace norvale::rebuild {
namespace {

constexpr std::size_t CopyChunk = 1 << 20;

// Reads an open input file on demand.
class InputSource final : public ciff::ByteSource {
 public:
  explicit InputSource(const InputFile& file) : file_(file) {}
  std::uint64_t size() const override { return file_.size(); }
  ByteView read(std::uint64_t offset, std::size_t length) override {
    buffer_.resize(length);
    file_.readAt(offset, {buffer_.data(), length});
    return ByteView(buffer_.data(), length);
  }

 private:
  const InputFile& file_;
  std::vector<std::uint8_t> buffer_;
};

// The copy as its pieces will lay it out, for the structure check before anything is written.
class PiecesSource final : public ciff::ByteSource {
 public:
  PiecesSource(const InputFile& input, const std::vector<Piece>& pieces)
      : input_(input), pieces_(pieces) {
    for (const Piece& piece : pieces) size_ += piece.length;
  }
  std::uint64_t size() const override { return size_; }
  ByteView read(std::uint64_t offset, std::size_t length) override {
    buffer_.assign(length, 0);
    std::uint64_t start = 0;
    for (const Piece& piece : pieces_) {
      const std::uint64_t end = start + piece.length;
      const std::uint64_t from = std::max(start, offset), to = std::min(end, offset + length);
      if (from < to) {
        const auto n = static_cast<std::size_t>(to - from);
        std::uint8_t* into = buffer_.data() + (from - offset);
        if (piece.kind == Piece::Kind::Damaged)
          input_.readAt(piece.offset + (from - start), {into, n});
        else if (piece.kind == Piece::Kind::Bytes)
          std::copy_n(piece.bytes.begin() + static_cast<std::ptrdiff_t>(from - start), n, into);
      }
      start = end;
    }
    return ByteView(buffer_.data(), length);
  }

 private:
  const InputFile& input_;
  const std::vector<Piece>& pieces_;
  std::uint64_t size_ = 0;
  std::vector<std::uint8_t> buffer_;
};

void WritePieces(const InputFile& input, const std::vector<Piece>& pieces, ByteSink& sink) {
  std::vector<std::uint8_t> buffer;
  for (const Piece& piece : pieces) {
    switch (piece.kind) {
      case Piece::Kind::Damaged:
        if (piece.offset == 0) {
          // The header and the raw data: most of the file, copied by the system where it can.
          WritePrefix(input, piece.length, sink);
          break;
        }
        buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(piece.length, CopyChunk)));
        for (std::uint64_t done = 0; done < piece.length;) {
          const auto n =
              static_cast<std::size_t>(std::min<std::uint64_t>(piece.length - done, CopyChunk));
          input.readAt(piece.offset + done, {buffer.data(), n});
          sink.write(ByteView(buffer.data(), n));
          done += n;
        }
        break;
      case Piece::Kind::Zeros:
        // Always followed by the records after the raw data, so a hole is enough.
        sink.skip(piece.length);
        break;
      case Piece::Kind::Bytes:
        sink.write(ByteView(piece.bytes.data(), piece.bytes.size()));
        break;
    }
  }
}

RebuildDetails Rebuild(const std::filesystem::path& damagedPath, const Reference& reference,
                       const std::filesystem::path& outputPath, const RebuildOptions& options) {
  // Before anything is read, as the cut refuses them: the output is made only once the plan is.
  RefuseNul(damagedPath);
  RefuseNul(outputPath);
  const InputFile input(damagedPath);
  InputSource damaged(input);
  RebuildPlan plan = PlanRebuild(damaged, reference, damagedPath);
  // A copy that the structure check would turn down is no rebuilt file (a reference's properties
  // may hold more entries than a file may).
  PiecesSource copy(input, plan.pieces);
  if (const ciff::Tree tree = ciff::ReadTree(copy); !tree.sound()) {
    throw RebuildError(reference.path, RebuildFailure::CopyUnsound,
                       "the copy rebuilt from this reference would not be sound: " + tree.problem);
  }
  // The reference is an input of the run as much as the damaged file is.
  std::vector<FileIdentity> inputs(options.protectedInputs.begin(), options.protectedInputs.end());
  if (reference.identity) inputs.push_back(*reference.identity);
  std::vector<FileIdentity> withSelf;
  const OutputSettings settings = OutputSettingsFor(input, inputs, options.outputRoot, withSelf);
  if (options.dryRun) {
    ForeseeOutput(outputPath, settings);
    return plan.details;
  }
  AtomicOutputFile output(outputPath, settings);
  WritePieces(input, plan.pieces, output);
  output.keepTimesOf(input);
  output.commit();
  plan.details.written = true;
  plan.details.outputFile = output.written();
  return plan.details;
}

}  // namespace

RebuildDetails RebuildFile(const std::filesystem::path& damagedPath, const Reference& reference,
                           const std::filesystem::path& outputPath, const RebuildOptions& options) {
  try {
    return Rebuild(damagedPath, reference, outputPath, options);
  } catch (const std::bad_alloc&) {
    throw TrimError(damagedPath, "out of memory", std::make_error_code(std::errc::not_enough_memory));
  }
}

RebuildDetails RebuildFile(const std::filesystem::path& damagedPath,
                           const std::filesystem::path& referencePath,
                           const std::filesystem::path& outputPath, const RebuildOptions& options) {
  return RebuildFile(damagedPath, LoadReference(referencePath), outputPath, options);
}

}  // namespace norvale::rebuild
