#pragma once

#include <string>
#include <vector>

namespace norvale {

// True when the arguments ask for a card run: "--card" before any "--".
bool WantsCardRun(const std::vector<std::string>& args);

// norvale-cli --card IMAGE -o DIR [-n] [-q] [--report tsv|json]: recovers the shots of a card
// image or block device, opened read-only, into DIR, and prints one line per shot. Returns the
// exit status: 0 when every shot found came back whole, 1 otherwise, 2 for bad usage (DIR missing,
// or on the very device the image is).
int RunCard(const std::vector<std::string>& args);

}  // namespace norvale
