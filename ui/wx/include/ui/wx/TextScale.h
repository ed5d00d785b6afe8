#pragma once

namespace norvale {

// How much larger than at 96 dpi the desktop sets its text: 1.5 with GNOME's large text, for
// example. Such settings raise the font resolution without scaling the windows, so text in points
// grows while a layout in pixels does not. Never below 1.
double DesktopTextScale();

}  // namespace norvale
