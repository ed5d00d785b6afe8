#pragma once

#include <wx/font.h>

namespace norvale {

// How much larger than at 96 dpi the desktop sets its text: 1.5 with GNOME's large text, for
// example. Such settings raise the font resolution without scaling the windows, so text in points
// grows while a layout in pixels does not. Never below 1.
double DesktopTextScale();

// The desktop's font for windows (GTK's font setting), never smaller than the 8 points the layout
// was drawn for.
wxFont DesktopFont();

// How much the layout, drawn in pixels at 96 dpi for 8-point text, grows so that the desktop's
// font fits it: the text scale times the font's size over 8 points. Never below 1.
double FormTextScale();

}  // namespace norvale
