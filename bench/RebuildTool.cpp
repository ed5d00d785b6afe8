// norvale-rebuild DAMAGED REFERENCE OUT: one RebuildFile call, for benchmarks and manual checks.
#include <cstdio>
#include <exception>

#include "rebuild/Rebuild.h"
#include "io/Utf8Path.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: norvale-rebuild DAMAGED REFERENCE OUTPUT\n");
    return 2;
  }
  try {
    const auto details = norvale::rebuild::RebuildFile(norvale::PathFromUtf8(argv[1]),
                                                       norvale::PathFromUtf8(argv[2]),
                                                       norvale::PathFromUtf8(argv[3]));
    std::printf("%s\n", norvale::rebuild::NoteText(argv[2], details).c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
