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

// `name` in that quoted form even when it needs no quoting; the shell reads it back as the same
// bytes.
std::string QuoteAlways(std::string_view name);

// True when `text` is valid UTF-8 throughout.
bool IsUtf8(std::string_view text);

// True when `text` starts as the quoted form does ("'" or "$'"): a field that may hold either
// form must quote such text too, or it would read back as something else.
bool LooksQuoted(std::string_view text);

}  // namespace norvale
