#include "ui/wx/TextScale.h"

#include <gtk/gtk.h>
#include <wx/settings.h>

#include <algorithm>

#include "ui/FormLayout.h"

namespace norvale {

double DesktopTextScale() {
  // The settings set the screen's resolution once they are loaded, which happens when first asked.
  gtk_settings_get_default();
  GdkScreen* screen = gdk_screen_get_default();
  // GTK's font resolution: Xft.dpi over the window scale, times GDK_DPI_SCALE; -1 when unset.
  const double dpi = screen ? gdk_screen_get_resolution(screen) : -1.0;
  return dpi > 96.0 ? dpi / 96.0 : 1.0;
}

wxFont DesktopFont() {
  wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
  if (font.GetFractionalPointSize() < FormFontPoints) font.SetPointSize(FormFontPoints);
  return font;
}

double FormTextScale() {
  return DesktopTextScale() * std::max(1.0, DesktopFont().GetFractionalPointSize() / FormFontPoints);
}

}  // namespace norvale
