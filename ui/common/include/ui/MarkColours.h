#pragma once

// The colours of the marks in front of the queue's items, for every toolkit: each mark keeps its
// hue (a green tick, a red cross, a grey dash, a blue disc) and stands out 3:1 from the row it is
// drawn on, in light and dark themes and on the selected row.
#include <cstdint>

#include "ui/QueueModel.h"

namespace norvale {

struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The least contrast a mark keeps with its row: what a graphical object needs to be made out.
inline constexpr double MinMarkContrast = 3.0;

// The contrast ratio of two colours as the web's accessibility guidelines define it: from 1 (the
// same luminance) to 21 (black on white).
double ContrastRatio(Rgb a, Rgb b);
// The colour `mark` is drawn in on a row of colour `background`.
Rgb MarkColour(ItemMark mark, Rgb background);

}  // namespace norvale
