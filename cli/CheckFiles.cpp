#include "cli/CheckFiles.h"

#include <exception>

#include "ciff/CiffFile.h"
#include "cli/QuoteName.h"
#include "io/Utf8Path.h"
#include "trim/Inspect.h"

namespace norvale {

bool CheckFiles(const std::vector<std::string>& paths, std::FILE* out,
                const std::function<bool()>& stopRequested) {
  bool allSound = true;
  for (const std::string& path : paths) {
    if (stopRequested && stopRequested()) break;
    std::string line;
    try {
      const ciff::FileCheck check = ciff::CheckFile(PathFromUtf8(path));
      allSound = allSound && check.tree.sound();
      // The description carries texts from the file itself, which may hold control characters.
      std::string description = ciff::Describe(check);
      if (check.tree.sound())
        description += TwoEndsText(EarlierSoundEnd(PathFromUtf8(path), check.end));
      line = QuoteName(path) + ": " + QuoteName(description);
    } catch (const std::exception& e) {
      // The error names the file already.
      allSound = false;
      const std::string message = e.what();
      const std::string prefix = path + ": ";
      line = message.starts_with(prefix)
                 ? QuoteName(path) + ": " + QuoteName(message.substr(prefix.size()))
                 : QuoteName(message);
    }
    std::fprintf(out, "%s\n", line.c_str());
    std::fflush(out);
  }
  return allSound;
}

}  // namespace norvale
