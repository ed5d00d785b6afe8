#include "ui/MarkColours.h"

#include <gtest/gtest.h>

namespace norvale {
namespace {

TEST(MarkColours, ContrastRatioFollowsTheGuidelinesFigures) {
  EXPECT_DOUBLE_EQ(ContrastRatio({0, 0, 0}, {255, 255, 255}), 21.0);
  EXPECT_DOUBLE_EQ(ContrastRatio({255, 255, 255}, {0, 0, 0}), 21.0);
  EXPECT_DOUBLE_EQ(ContrastRatio({90, 60, 30}, {90, 60, 30}), 1.0);
  // Published figures: pure green on white 1.37, #767676 on white 4.54.
  EXPECT_NEAR(ContrastRatio({0, 255, 0}, {255, 255, 255}), 1.37, 0.005);
  EXPECT_NEAR(ContrastRatio({118, 118, 118}, {255, 255, 255}), 4.54, 0.005);
}

// Every mark stands out 3:1 from the rows of light and dark themes, selected or not; on a white
// list the marks keep the colours they always had.
TEST(MarkColours, EveryMarkStandsOutFromItsRow) {
  const struct {
    const char* row;
    Rgb background;
  } rows[] = {
      {"white list", {255, 255, 255}},
      {"Adwaita selection", {53, 132, 228}},
      {"Adwaita dark list", {45, 45, 45}},
      {"Adwaita dark selection", {21, 83, 158}},
      {"black list", {0, 0, 0}},
      {"mid grey", {119, 119, 119}},
      {"Windows selection", {0, 120, 215}},
      {"pale yellow", {255, 255, 200}},
  };
  for (const auto& row : rows) {
    for (ItemMark mark :
         {ItemMark::Written, ItemMark::Failed, ItemMark::NotProcessed, ItemMark::Rebuilt}) {
      const Rgb colour = MarkColour(mark, row.background);
      EXPECT_GE(ContrastRatio(colour, row.background), MinMarkContrast)
          << row.row << ", mark " << static_cast<int>(mark);
    }
  }
  EXPECT_EQ(MarkColour(ItemMark::Written, {255, 255, 255}), (Rgb{0, 128, 0}));
  EXPECT_EQ(MarkColour(ItemMark::Failed, {255, 255, 255}), (Rgb{200, 0, 0}));
  EXPECT_EQ(MarkColour(ItemMark::NotProcessed, {255, 255, 255}), (Rgb{128, 128, 128}));
  // A tick stays green and a cross red on a dark list.
  const Rgb tick = MarkColour(ItemMark::Written, {45, 45, 45});
  const Rgb cross = MarkColour(ItemMark::Failed, {45, 45, 45});
  EXPECT_GT(tick.green, tick.red);
  EXPECT_GT(cross.red, cross.green);
  // A rebuilt copy's disc is blue, not a tick's green, on either list.
  for (const Rgb row : {Rgb{255, 255, 255}, Rgb{45, 45, 45}}) {
    const Rgb disc = MarkColour(ItemMark::Rebuilt, row);
    EXPECT_GT(disc.blue, disc.green);
    EXPECT_GT(disc.blue, disc.red);
  }
}

}  // namespace
}  // namespace norvale
