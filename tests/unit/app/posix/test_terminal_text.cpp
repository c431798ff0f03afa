// Guards the terminal layout of start texts and licences: block elements
// start lines, paragraphs and headings are set off, headings are bold only
// where asked, list items get bullets and nested lists an indent, entities
// are decoded, hidden elements and comments vanish, lines wrap at the width
// (a word wider than a line is cut), plain text keeps its lines, and no
// control character reaches the terminal. The layout is the console
// module's, and the characters it writes are in the system's character set,
// UTF-8 on the systems that module runs on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/terminal_text.h"

namespace {

std::string Render(const std::string& text, int width = 80, bool bold = false) {
  char* rendered = RenderTerminalText(text.c_str(), width, bold);
  const std::string result = rendered;
  std::free(rendered);
  return result;
}

TEST(TerminalTextTest, PageWithHeadingParagraphsListAndEntities) {
  const std::string page =
      "<html><head><title>Setup</title><style>p{color:red}</style></head><body>\n"
      "<h1>Welcome &amp; thanks</h1>\n"
      "<p>This installs the <b>Example</b>\n   program.</p>\n"
      "<p>It needs &lt;10&nbsp;MB&gt; &copy; 2026 &#8211; &#x263A; &bogus; &amp</p>\n"
      "<ul><li>first</li><li>second<ul><li>inner</li></ul></li></ul><!-- a note --><div>end</div></body></html>";
  EXPECT_EQ(Render(page),
            "Welcome & thanks\n"
            "\n"
            "This installs the Example program.\n"
            "\n"
            "It needs <10 MB> \xC2\xA9 2026 \xE2\x80\x93 \xE2\x98\xBA &bogus; &amp\n"
            "\n"
            "\xE2\x80\xA2 first\n"
            "\xE2\x80\xA2 second\n"
            "  \xE2\x80\xA2 inner\n"
            "\n"
            "end\n");
  EXPECT_EQ(Render("<h2>Title</h2><p>x</p>", 80, true), "\033[1mTitle\033[0m\n\nx\n");
}

TEST(TerminalTextTest, LinesWrapAtTheWidth) {
  EXPECT_EQ(Render("<p>one two three four five six seven eight nine ten</p>", 20),
            "one two three four\nfive six seven eight\nnine ten\n");
  EXPECT_EQ(Render("<ul><li>alpha beta gamma delta epsilon zeta</li></ul>", 20),
            "\xE2\x80\xA2 alpha beta gamma\n  delta epsilon zeta\n");
  EXPECT_EQ(Render("<p>" + std::string(45, 'x') + " y</p>", 20),
            std::string(20, 'x') + "\n" + std::string(20, 'x') + "\n" + "xxxxx y\n");
  // Columns are characters, not bytes.
  EXPECT_EQ(Render("<p>\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4 \xC3\xB6\xC3\xB6\xC3\xB6\xC3\xB6\xC3\xB6 "
                   "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC \xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4</p>",
                   20),
            "\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4 \xC3\xB6\xC3\xB6\xC3\xB6\xC3\xB6\xC3\xB6 "
            "\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\xC3\xBC\n\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\xC3\xA4\n");
}

TEST(TerminalTextTest, BreaksAndTables) {
  EXPECT_EQ(Render("a<br>b<br><br>c</p>"), "a\nb\n\nc\n");
  EXPECT_EQ(Render("<table><tr><td>1</td><td>2</td></tr><tr><td>3</td></tr></table>"), "1  2\n3\n");
}

TEST(TerminalTextTest, PlainTextKeepsItsLines) {
  EXPECT_EQ(Render("Line one\r\n\r\n  indented   text\nlast"), "Line one\n\n  indented   text\nlast\n");
  EXPECT_EQ(Render("aaaa bbbb cccc dddd eeee ffff", 20), "aaaa bbbb cccc dddd\neeee ffff\n");
}

TEST(TerminalTextTest, ControlCharactersNeverReachTheTerminal) {
  EXPECT_EQ(Render("<p>red \033[31m bell \a &#27; &#127;</p>"), "red ?[31m bell ? ? ?\n");
  EXPECT_EQ(Render("plain \033]0;title\a"), "plain ?]0;title?\n");
  EXPECT_EQ(Render(""), "");
}

}  // namespace
