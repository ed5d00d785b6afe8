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

// The folder gives way first, from its middle; a name too wide alone keeps its start and, twice as
// long, its end, so that the rows of a card with long names still read apart.
TEST(QueueTexts, ElidePathCutsTheFolderThenTheNameInTheMiddle) {
  const std::string card = "/media/card/DCIM/100CANON/";
  const struct {
    std::string path;
    std::size_t room;
    const char* shown;
  } cases[] = {
      {"/media/card/recup_dir.4/f0013665.crw", 100, "/media/card/recup_dir.4/f0013665.crw"},
      {"/media/card/recup_dir.4/f0013665.crw", 30, "/media/c…up_dir.4/f0013665.crw"},
      {"C:\\Users\\photo\\Card\\f0013665.crw", 24, "C:\\Us…\\Card\\f0013665.crw"},
      // Nothing of the folder but the name whole.
      {"/media/card/f0013665.crw", 14, "…/f0013665.crw"},
      {"f0013665.crw", 12, "f0013665.crw"},
      // The name too wide: its end stays, whatever the folder.
      {card + "IMG_20240101_vacation_CRW_0800.crw", 18, "IMG_2…CRW_0800.crw"},
      {card + "IMG_20240101_vacation_CRW_0799.crw", 18, "IMG_2…CRW_0799.crw"},
      {"IMG_20240101_vacation_CRW_0800.crw", 13, "IMG_…0800.crw"},
      {"f0013665.crw", 5, "f…crw"},
      {"f0013665.crw", 1, "…"},
      // A cut never splits a character.
      {"/fotos/\xC3\xA9t\xC3\xA9\xC3\xA9t\xC3\xA9/a.crw", 12, "/fo…t\xC3\xA9/a.crw"},
      {"\xC3\xA9t\xC3\xA9\xC3\xA9t\xC3\xA9_0001.crw", 11, "\xC3\xA9t…0001.crw"},
  };
  for (const auto& c : cases) {
    const std::size_t room = c.room;
    EXPECT_EQ(ElidePath(c.path, [room](std::string_view t) { return FitsIn(t, room); }), c.shown)
        << c.path << " in " << c.room;
  }
}

}  // namespace
}  // namespace norvale
