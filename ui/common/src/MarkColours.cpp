#include "ui/MarkColours.h"

#include <cmath>
#include <utility>

namespace norvale {
namespace {

// sRGB's transfer curve undone: the light a channel stands for.
double Linear(std::uint8_t channel) {
  const double value = channel / 255.0;
  return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double Luminance(Rgb colour) {
  return 0.2126 * Linear(colour.red) + 0.7152 * Linear(colour.green) + 0.0722 * Linear(colour.blue);
}

// Below this luminance a colour stands further from white than from black.
constexpr double MidLuminance = 0.179;

std::uint8_t Blend(std::uint8_t from, std::uint8_t to, int step, int steps) {
  return static_cast<std::uint8_t>(from + (to - from) * step / steps);
}

}  // namespace

double ContrastRatio(Rgb a, Rgb b) {
  double lighter = Luminance(a), darker = Luminance(b);
  if (lighter < darker) std::swap(lighter, darker);
  return (lighter + 0.05) / (darker + 0.05);
}

Rgb MarkColour(ItemMark mark, Rgb background) {
  // A dark shade of each hue on light rows (the colours the marks always had there), a light one
  // on dark rows.
  const bool darkRow = Luminance(background) < MidLuminance;
  Rgb shade;
  switch (mark) {
    case ItemMark::Written:
      shade = darkRow ? Rgb{100, 215, 100} : Rgb{0, 128, 0};
      break;
    case ItemMark::Failed:
      shade = darkRow ? Rgb{255, 125, 125} : Rgb{200, 0, 0};
      break;
    case ItemMark::NotProcessed:
      shade = darkRow ? Rgb{165, 165, 165} : Rgb{128, 128, 128};
      break;
    case ItemMark::Rebuilt:
      // Blue: told apart from the tick's green also by those who confuse red and green.
      shade = darkRow ? Rgb{120, 170, 255} : Rgb{0, 80, 200};
      break;
    case ItemMark::None:
      return background;
  }
  // A row of middle luminance (a selection's blue) can be too close to either shade: the shade
  // then moves toward black or white, whichever lies further from the row, until it stands out.
  const Rgb far = darkRow ? Rgb{255, 255, 255} : Rgb{0, 0, 0};
  constexpr int steps = 20;
  Rgb colour = shade;
  for (int step = 1; step <= steps && ContrastRatio(colour, background) < MinMarkContrast; ++step) {
    colour = {Blend(shade.red, far.red, step, steps), Blend(shade.green, far.green, step, steps),
              Blend(shade.blue, far.blue, step, steps)};
  }
  return colour;
}

}  // namespace norvale
