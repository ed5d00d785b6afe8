#include "ui/QueueTexts.h"

#include <gtest/gtest.h>

#include <string>

namespace norvale {
namespace {

using std::chrono::seconds;

TEST(QueueTexts, TimeLeftRoundsMinutesUp) {
  const struct {
    long long seconds;
    const char* text;
  } cases[] = {{0, "< 1 min left"},     {59, "< 1 min left"},     {60, "1 min left"},
               {61, "2 min left"},      {59 * 60, "59 min left"}, {3600, "1 h left"},
               {3661, "1 h 2 min left"}};
  for (const auto& c : cases) EXPECT_EQ(TimeLeftText(seconds(c.seconds)), c.text) << c.seconds;
  EXPECT_EQ(RunTitle(12, 783, seconds(170)), "12/783 - 3 min left - Norvale");
  EXPECT_EQ(RunTitle(1, 783, std::nullopt), "1/783 - Norvale");
}

TEST(QueueTexts, QueuedCountsShortenToFit) {
  EXPECT_EQ(QueuedText(783, 21), "783 files queued, 21 other files skipped");
  EXPECT_EQ(QueuedText(1, 1), "1 file queued, 1 other file skipped");
  EXPECT_EQ(QueuedText(2, 0), "2 files queued");
  EXPECT_EQ(QueuedText(783, 21, [](std::string_view t) { return t.size() < 30; }),
            "783 queued, 21 skipped");
}

// Widths counted in characters (UTF-8 lead bytes), as a font of equal widths would measure.
bool FitsIn(std::string_view text, std::size_t room) {
  std::size_t chars = 0;
  for (const char c : text) chars += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return chars <= room;
}

TEST(QueueTexts, ElideFolderKeepsTheNameWholeAndCutsTheFolderInTheMiddle) {
  const struct {
    const char* path;
    std::size_t room;
    const char* shown;
  } cases[] = {
      {"/media/card/recup_dir.4/f0013665.crw", 100, "/media/card/recup_dir.4/f0013665.crw"},
      {"/media/card/recup_dir.4/f0013665.crw", 30, "/media/c…up_dir.4/f0013665.crw"},
      {"C:\\Users\\photo\\Card\\f0013665.crw", 24, "C:\\Us…\\Card\\f0013665.crw"},
      // Nothing of the folder fits: the name stays whole all the same.
      {"/media/card/f0013665.crw", 5, "…/f0013665.crw"},
      {"f0013665.crw", 5, "f0013665.crw"},
      // A cut never splits a character.
      {"/fotos/\xC3\xA9t\xC3\xA9\xC3\xA9t\xC3\xA9/a.crw", 12, "/fo…t\xC3\xA9/a.crw"},
  };
  for (const auto& c : cases) {
    const std::size_t room = c.room;
    EXPECT_EQ(ElideFolder(c.path, [room](std::string_view t) { return FitsIn(t, room); }), c.shown)
        << c.path << " in " << c.room;
  }
}

}  // namespace
}  // namespace norvale
