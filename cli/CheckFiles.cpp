#include "cli/CheckFiles.h"

#include <exception>

#include "ciff/CiffFile.h"
#include "trim/Utf8Path.h"

namespace norvale {

bool CheckFiles(const std::vector<std::string>& paths, std::FILE* out) {
  bool allSound = true;
  for (const std::string& path : paths) {
    std::string line;
    try {
      const ciff::FileCheck check = ciff::CheckFile(PathFromUtf8(path));
      allSound = allSound && check.tree.sound();
      line = path + ": " + ciff::Describe(check);
    } catch (const std::exception& e) {
      // The error names the file already.
      allSound = false;
      line = e.what();
    }
    std::fprintf(out, "%s\n", line.c_str());
    std::fflush(out);
  }
  return allSound;
}

}  // namespace norvale
