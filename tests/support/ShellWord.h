#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

namespace norvale::test {

// The bytes a report field stands for, read as bash reads a word: a field that starts with "'" or
// "$'" is quoted ('...' literally, $'...' with backslash escapes, \' between parts); any other
// field is the text itself.
inline std::string ReportFieldBytes(std::string_view field) {
  if (!field.starts_with('\'') && !field.starts_with("$'")) return std::string(field);
  const auto bad = [&] {
    return std::invalid_argument("not a quoted word: " + std::string(field));
  };
  std::string out;
  std::size_t i = 0;
  while (i < field.size()) {
    if (field[i] == '\\') {
      if (field.size() - i < 2) throw bad();
      out += field[i + 1];
      i += 2;
    } else if (field[i] == '\'') {
      const std::size_t close = field.find('\'', i + 1);
      if (close == std::string_view::npos) throw bad();
      out += field.substr(i + 1, close - i - 1);
      i = close + 1;
    } else if (field.substr(i, 2) == "$'") {
      for (i += 2; i < field.size() && field[i] != '\''; ++i) {
        if (field[i] != '\\') {
          out += field[i];
          continue;
        }
        if (field.size() - i < 2) throw bad();
        const char c = field[++i];
        if (c >= '0' && c <= '7') {
          if (field.size() - i < 3) throw bad();
          out +=
              static_cast<char>((c - '0') * 64 + (field[i + 1] - '0') * 8 + (field[i + 2] - '0'));
          i += 2;
          continue;
        }
        const std::string_view from = "abtnvfr\\'", to = "\a\b\t\n\v\f\r\\'";
        const std::size_t k = from.find(c);
        if (k == std::string_view::npos) throw bad();
        out += to[k];
      }
      if (i == field.size()) throw bad();
      ++i;
    } else {
      throw bad();
    }
  }
  return out;
}

}  // namespace norvale::test
