#pragma once

#include <string>
#include <vector>

namespace norvale {

// True when the arguments ask for a card run: "--card" before any "--".
bool WantsCardRun(const std::vector<std::string>& args);

// norvale-cli --card IMAGE -o DIR [-n] [-q] [--report tsv|json]: recovers the shots of a card
// image or block device, opened read-only, into DIR, and prints one line per shot; on a terminal
// (`stderrIsTerminal`, unless -q) the progress shows on one stderr line. Ctrl-C stops the scan, or
// the run after the shot in progress, and the run says so. Returns the exit status: 0 when every
// shot taken came back whole, 1 otherwise, 2 for bad usage (DIR missing, or on the very device the
// image is), 130 when Ctrl-C stopped it.
int RunCard(const std::vector<std::string>& args, bool stderrIsTerminal = false);

}  // namespace norvale
