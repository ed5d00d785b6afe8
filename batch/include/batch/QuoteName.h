#pragma once

#include <string>
#include <string_view>

namespace norvale {

// True when `name` (UTF-8) holds a character a terminal would act on or cannot show: a C0 or C1
// control character, DEL, or a byte that is not part of valid UTF-8.
bool NeedsQuoting(std::string_view name);

// `name` as GNU tools show names in their messages: unchanged when it needs no quoting, otherwise
// as shell-quoted text with those characters escaped in $'...' parts, e.g. 'a'$'\n''b'.
std::string QuoteName(std::string_view name);

}  // namespace norvale
