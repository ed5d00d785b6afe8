#include "cli/QuoteName.h"

#include <cstddef>

namespace norvale {
namespace {

// Length of the valid UTF-8 sequence at `at`, or 0 when the byte there does not start one.
std::size_t Utf8Length(std::string_view s, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range allowed for the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  if (length > s.size() - at) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

// Length of the valid UTF-8 sequence at `at` that shows as text, or 0 when the byte there must be
// escaped.
std::size_t PrintableLength(std::string_view s, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const std::size_t length = Utf8Length(s, at);
  if (length == 1 && (byte(at) < 0x20 || byte(at) == 0x7F)) return 0;
  // U+0080 to U+009F are the C1 controls; a terminal may take U+009B as the start of a sequence.
  if (length == 2 && byte(at) == 0xC2 && byte(at + 1) <= 0x9F) return 0;
  // U+2028 and U+2029 break lines in editors and spreadsheets as a newline does.
  if (length == 3 && byte(at) == 0xE2 && byte(at + 1) == 0x80 &&
      (byte(at + 2) == 0xA8 || byte(at + 2) == 0xA9))
    return 0;
  return length;
}

void AppendEscape(std::string& out, unsigned char c) {
  switch (c) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\v':
      out += "\\v";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\r':
      out += "\\r";
      return;
    default:
      out += '\\';
      out += static_cast<char>('0' + (c >> 6));
      out += static_cast<char>('0' + ((c >> 3) & 7));
      out += static_cast<char>('0' + (c & 7));
  }
}

}  // namespace

bool NeedsQuoting(std::string_view name) {
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t length = PrintableLength(name, i);
    if (length == 0) return true;
    i += length;
  }
  return false;
}

bool IsUtf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = Utf8Length(text, i);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

bool LooksQuoted(std::string_view text) {
  return text.starts_with('\'') || text.starts_with("$'");
}

std::string QuoteName(std::string_view name) {
  return NeedsQuoting(name) ? QuoteAlways(name) : std::string(name);
}

std::string QuoteAlways(std::string_view name) {
  // The empty name still needs its quotes to be seen.
  if (name.empty()) return "''";
  std::string out;
  enum { None, Plain, Escaped } part = None;
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t length = PrintableLength(name, i);
    if (length == 0) {
      if (part == Plain) out += '\'';
      if (part != Escaped) out += "$'";
      part = Escaped;
      AppendEscape(out, static_cast<unsigned char>(name[i]));
      ++i;
      continue;
    }
    if (part == Escaped) out += '\'';
    if (part != Plain) out += '\'';
    part = Plain;
    for (std::size_t k = 0; k < length; ++k, ++i) {
      // Inside single quotes a quote is written as end quote, escaped quote, new quote.
      if (name[i] == '\'') {
        out += "'\\''";
      } else {
        out += name[i];
      }
    }
  }
  out += '\'';
  return out;
}

}  // namespace norvale
