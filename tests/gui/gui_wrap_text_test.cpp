// Text broken into lines for the display's message box.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "gui/display_dialogs.h"
#include "platform/utf.h"

namespace {

// One pixel per character.
int Chars(const std::string& s) { return int(VXUTF8ToUTF16(s).size()); }

}  // namespace

TEST(WrapText, BreaksBetweenWordsAndInsideWordsTooWide) {
  struct Case {
    std::string Text;
    int Width;
    std::vector<std::string> Lines;
  };
  const Case cases[] = {
      {"", 10, {""}},
      {"one two three", 7, {"one two", "three"}},
      {"one two three", 13, {"one two three"}},
      {"one   two", 20, {"one two"}},
      {"  lead and trail  ", 20, {"lead and trail"}},
      {"first\nsecond", 20, {"first", "second"}},
      {"first\r\n\r\nthird", 20, {"first", "", "third"}},
      {"abcdefghij", 4, {"abcd", "efgh", "ij"}},
      {"ab abcdefghij x", 4, {"ab", "abcd", "efgh", "ij x"}},
      // Characters of several bytes stay whole.
      {"\xC3\xBC\xC3\xBC\xC3\xBC", 2, {"\xC3\xBC\xC3\xBC", "\xC3\xBC"}},
      // A width below one character still takes one a line.
      {"abc", 0, {"a", "b", "c"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    EXPECT_EQ(VXWrapText(c.Text, c.Width, Chars), c.Lines);
  }
}
