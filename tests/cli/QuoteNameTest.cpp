#include <gtest/gtest.h>

#include <string>

#include "cli/QuoteName.h"

namespace norvale {
namespace {

struct QuoteCase {
  std::string name;
  std::string shown;
};

// The same form GNU tools give (ls, rm's messages): pasted into a shell it is the name again.
TEST(QuoteName, EscapesWhatATerminalWouldActOn) {
  const QuoteCase cases[] = {
      {"IMG_0001.CRW", "IMG_0001.CRW"},
      {" a b.crw", " a b.crw"},          // blanks need no quoting here
      {"it's.crw", "it's.crw"},          // nor a quote alone
      {"Fotó_ü€𝄞.crw", "Fotó_ü€𝄞.crw"},  // valid UTF-8 stays as it is
      {"", ""},
      {"a\nb", "'a'$'\\n''b'"},
      {"\n", "$'\\n'"},
      {"a\t\r", "'a'$'\\t\\r'"},
      {"\x1b[2J.crw", "$'\\033''[2J.crw'"},
      {"it's\n", "'it'\\''s'$'\\n'"},
      {std::string("a\0b", 3), "'a'$'\\000''b'"},
      {"a\x7f", "'a'$'\\177'"},
      {"\xc2\x9b"
       "1m",
       "$'\\302\\233''1m'"},                   // C1 control CSI
      {"\xff.crw", "$'\\377''.crw'"},          // not UTF-8
      {"\xc3", "$'\\303'"},                    // cut short
      {"\xed\xa0\x80", "$'\\355\\240\\200'"},  // a surrogate
      {"\xe0\x80\xaf", "$'\\340\\200\\257'"},  // overlong "/"
      {"a\u2028b\u2029", "'a'$'\\342\\200\\250''b'$'\\342\\200\\251'"},  // line breaks
  };
  for (const QuoteCase& c : cases) {
    EXPECT_EQ(QuoteName(c.name), c.shown) << c.shown;
    EXPECT_EQ(NeedsQuoting(c.name), c.name != c.shown) << c.shown;
  }
}

}  // namespace
}  // namespace norvale
