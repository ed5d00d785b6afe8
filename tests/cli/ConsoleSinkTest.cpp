#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "TempDir.h"
#include "batch/BatchPaths.h"
#include "batch/RunBatch.h"
#include "cli/ConsoleSink.h"
#include "io/Utf8Path.h"

namespace norvale {
namespace {

using File = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

std::string Contents(std::FILE* file) {
  std::rewind(file);
  std::string text;
  for (int c; (c = std::fgetc(file)) != EOF;) text += static_cast<char>(c);
  return text;
}

// On a terminal the progress shares stderr with the errors: each progress text, counted "n/N",
// overwrites the last on one line, and that line is cleared before any other output, so no line is
// left half-written. A file that is no CRW file says why there too.
TEST(ConsoleSink, ProgressOnOneLineClearedBeforeOtherOutput) {
  const test::TempDir dir;
  const std::string x = Utf8FromPath(dir / "x.crw");
  const std::string missing = Utf8FromPath(dir / "missing.crw");
  test::WriteFile(dir / "x.crw", {'h', 'e', 'l', 'l', 'o'});
  File out(std::tmpfile(), &std::fclose), err(std::tmpfile(), &std::fclose);
  ASSERT_TRUE(out && err);

  ConsoleSink sink({x, missing}, out.get(), err.get(), true);
  const BatchSummary summary = RunBatch(sink.queue(), sink);

  EXPECT_EQ(summary.files, 2u);
  EXPECT_EQ(Contents(out.get()),
            "x.crw:Failed to post-process - not a valid CRW files.\n"
            "missing.crw:\n"
            "Post-Process Completed. - New CRW Files were Saved at" +
                Utf8FromPath(dir.path()) + PreferredSeparator() + "PostProcessed" +
                PreferredSeparator() + "\n");
  const std::string clear = "\r\x1b[K";
  const std::string errText = Contents(err.get());
  const std::string expectedStart =
      clear + "1/2 Processing file x.crw..." + clear + x +
      ": not a CRW file: the file is 5 bytes long, too short for a CRW header\n" + clear +
      "2/2 Processing file missing.crw..." + clear + missing + ": ";
  EXPECT_EQ(errText.substr(0, expectedStart.size()), expectedStart);
  // The last thing on stderr is the cleared "Ready." line.
  EXPECT_EQ(errText.substr(errText.size() - (clear.size() * 2 + 6)), clear + "Ready." + clear);
}

TEST(ConsoleSink, WithoutATerminalStderrCarriesOnlyErrors) {
  const test::TempDir dir;
  File out(std::tmpfile(), &std::fclose), err(std::tmpfile(), &std::fclose);
  ASSERT_TRUE(out && err);
  ConsoleSink sink({Utf8FromPath(dir / "missing.crw")}, out.get(), err.get(), false);
  RunBatch(sink.queue(), sink);
  const std::string errText = Contents(err.get());
  EXPECT_EQ(errText.rfind(Utf8FromPath(dir / "missing.crw") + ": ", 0), 0u);
  EXPECT_EQ(std::count(errText.begin(), errText.end(), '\n'), 1);
  EXPECT_EQ(errText.find('\r'), std::string::npos);
}

}  // namespace
}  // namespace norvale
