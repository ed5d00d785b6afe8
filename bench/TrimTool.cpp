// norvale-trim IN OUT: one PostProcessFile call, for benchmarks and manual checks.
#include <cstdio>
#include <exception>
#include <string>

#include "trim/PostProcess.h"
#include "io/Utf8Path.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: norvale-trim INPUT OUTPUT\n");
    return 2;
  }
  std::string result;
  try {
    norvale::PostProcessFile(norvale::PathFromUtf8(argv[1]), norvale::PathFromUtf8(argv[2]),
                             result);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  std::printf("%s\n", result.c_str());
  return result.starts_with(norvale::SuccessText) ? 0 : 1;
}
