#include "ui/wx/TextScale.h"

#include <gtk/gtk.h>

namespace norvale {

double DesktopTextScale() {
  // The settings set the screen's resolution once they are loaded, which happens when first asked.
  gtk_settings_get_default();
  GdkScreen* screen = gdk_screen_get_default();
  // GTK's font resolution: Xft.dpi over the window scale, times GDK_DPI_SCALE; -1 when unset.
  const double dpi = screen ? gdk_screen_get_resolution(screen) : -1.0;
  return dpi > 96.0 ? dpi / 96.0 : 1.0;
}

}  // namespace norvale
