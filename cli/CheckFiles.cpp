#include "cli/CheckFiles.h"

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "ciff/CiffFile.h"
#include "cli/QuoteName.h"
#include "io/FileError.h"
#include "io/Utf8Path.h"
#include "RawRows.h"
#include "raw/Raw.h"
#include "trim/Inspect.h"

namespace norvale {
std::optional<PictureRows> RawRows(const std::filesystem::path& path, const ciff::Tree& tree) {
  ciff::FileSource source(path);
  const auto layout = raw::FindRawLayout(source, tree);
  if (!layout) return std::nullopt;
  return PictureRows{raw::CountIntactRows(source, *layout), layout->table};
}

std::string RowsFigure(const raw::RowsResult& rows) {
  return "raw rows " + std::to_string(rows.rowsIntact) + " of " + std::to_string(rows.rowsTotal);
}

std::string RowsDamage(const raw::RowsResult& rows) {
  if (!rows.firstBadRow) return {};
  return "the raw data is damaged from row " + std::to_string(*rows.firstBadRow) + " (" +
         std::string(raw::FaultName(rows.reason)) + ")";
}

namespace {

// A sound structure whose picture stops decoding is damaged all the same: carved with a wrong
// cluster, or cut short and rebuilt. The line then opens with where the damage starts.
std::string WithRows(std::string description, const raw::RowsResult& rows) {
  if (const std::string damage = RowsDamage(rows); !damage.empty()) {
    constexpr std::string_view Sound = "sound";
    if (description.starts_with(Sound)) description.erase(0, Sound.size());
    description = damage + description;
  }
  return description + "; " + RowsFigure(rows);
}

}  // namespace

bool CheckFiles(const std::vector<std::string>& paths, std::FILE* out,
                const std::function<bool()>& stopRequested) {
  bool allSound = true;
  for (const std::string& path : paths) {
    if (stopRequested && stopRequested()) break;
    std::string line;
    try {
      const ciff::FileCheck check = ciff::CheckFile(PathFromUtf8(path));
      bool sound = check.tree.sound();
      // The description carries texts from the file itself, which may hold control characters.
      std::string description = ciff::Describe(check);
      if (sound) {
        if (const auto rows = RawRows(PathFromUtf8(path), check.tree)) {
          description = WithRows(std::move(description), rows->rows);
          sound = !rows->rows.firstBadRow;
        }
        description += TwoEndsText(EarlierSoundEnd(PathFromUtf8(path), check.end));
      }
      allSound = allSound && sound;
      line = QuoteName(path) + ": " + QuoteName(description);
    } catch (const std::exception& e) {
      allSound = false;
      line = QuoteName(path) + ": " + QuoteName(CauseAbout(PathFromUtf8(path), e));
    }
    std::fprintf(out, "%s\n", line.c_str());
    std::fflush(out);
  }
  return allSound;
}

}  // namespace norvale
