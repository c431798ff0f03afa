// Guards the text viewer's conversions: what counts as HTML (a closing tag
// within reach), plain text dressed as HTML (the style, blank lines as
// breaks, runs of blanks as non-breaking spaces), HTML turned back into
// plain text (paragraph and line breaks, tags and style sheets dropped,
// entities and line breaks only in HTML mode), and the placeholder's
// plain-text version of both kinds of text.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "app/html_text.h"

namespace {

const std::string STYLE = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

std::string ToHtml(const std::string& text) {
  std::string buffer(PlainTextToHtmlCapacity(text.size()), '\0');
  buffer.replace(0, text.size(), text);
  PlainTextToHtml(&buffer[0]);
  return buffer.c_str();
}

std::string ToPlain(const std::string& text) {
  char* plain = HtmlToPlainText(text.c_str());
  const std::string result = plain;
  EXPECT_LE(result.size(), text.size()) << text;
  std::free(plain);
  return result;
}

std::string PlainVersion(const std::string& text) {
  char* plain = PlainTextVersion(text.c_str());
  const std::string result = plain;
  std::free(plain);
  return result;
}

TEST(HtmlTextTest, LooksLikeHtml) {
  struct Case {
    const char* Text;
    bool Html;
  };
  const Case cases[] = {
      {"<b>bold</b>", true},
      {"</>", true},
      {"a </12345678901234567> b", true},   // ">" as the 18th character after "</"
      {"a </123456789012345678> b", false},  // the 19th is too far
      {"<br>line<br>", false},                // no closing tag
      {"1 < 2 and 3 > 2", false},
      {"a </ b", false},
      {"", false},
      {"x</", false},
  };
  for (const Case& c : cases) EXPECT_EQ(LooksLikeHtml(c.Text), c.Html) << c.Text;
}

TEST(HtmlTextTest, PlainTextToHtml) {
  struct Case {
    const char* Text;
    std::string Expected;
  };
  const Case cases[] = {
      {"", STYLE},
      {"one line", STYLE + "one line"},
      {"a\r\nb", STYLE + "a\r\nb"},                      // a single break stays
      {"a\r\n\r\nb", STYLE + "a<br>b"},                  // n breaks: n - 1 "<br>"
      {"a\r\n\r\n\r\n\r\nb", STYLE + "a<br><br><br>b"},
      {"a   b", STYLE + "a &nbsp;&nbsp;b"},             // three blanks
      {"a b", STYLE + "a b"},
      {"\r\n\r\n", STYLE + "<br>"},
      {"x\n\ny", STYLE + "x\n\ny"},                      // only CR LF pairs count
  };
  for (const Case& c : cases) EXPECT_EQ(ToHtml(c.Text), c.Expected) << c.Text;
}

TEST(HtmlTextTest, PlainTextToHtmlFillsItsCapacity) {
  // The worst case: nothing but blanks, each after the first six bytes long.
  const std::string blanks(1000, ' ');
  const std::string html = ToHtml(blanks);
  EXPECT_EQ(html.size(), STYLE.size() + 1 + 999 * 6);
  EXPECT_LE(html.size() + 1, PlainTextToHtmlCapacity(blanks.size()));
}

TEST(HtmlTextTest, HtmlToPlainText) {
  struct Case {
    const char* Text;
    const char* Expected;
  };
  const Case cases[] = {
      {"<p>One</p><p>Two</p>", "One\r\n\r\nTwo\r\n\r\n"},
      {"a<BR>b<Br>c</P>", "a\r\nb\r\nc\r\n\r\n"},
      {"<b>bold</b>  and   more", "bold and more"},
      {"<style>p{color:red}</style><i>x</i>", "x"},
      {"<STYLE>b{}</Style>y</b>", "y"},
      {"line\r\none</b>", "line one"},                 // HTML: breaks become one blank
      {"\r\nstart</b>", "start"},                      // none at the start
      {"a \r\nb</b>", "a b"},                          // none after a blank
      {"caf&eacute; &amp; more</b>", "caf more"},     // entities dropped, blanks joined
      {"a & b</b>", "a & b"},                          // no ";" in reach: kept
      {"x&12345678901234567890;y</b>", "x&12345678901234567890;y"},  // ";" 21 after "&"
      {"x&1234567890123456789;y</b>", "xy"},                         // ";" 20 after "&"
      {"<unclosed", ""},
      {"<style>never closed", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(ToPlain(c.Text), c.Expected) << c.Text;
}

TEST(HtmlTextTest, PlainModeKeepsBreaksAndEntities) {
  // Without a closing tag the text is not HTML: line breaks and "&...;"
  // stay, but tags are still taken out and blanks still joined.
  EXPECT_EQ(ToPlain("a\r\nb &amp; c  d<br>e"), "a\r\nb &amp; c d\r\ne");
}

TEST(HtmlTextTest, PlainTextVersion) {
  // Plain text goes through the HTML form first: blank lines become one
  // break, and runs of blanks one blank.
  EXPECT_EQ(PlainVersion("First   line\r\n\r\nSecond"), "First line\r\nSecond");
  // HTML as it is: breaks kept, other tags gone.
  EXPECT_EQ(PlainVersion("<ul><li>Press <b>Install</b> button.</li><br><br><li>Next</li></ul>"),
            "Press Install button.\r\n\r\nNext");
  EXPECT_EQ(PlainVersion(""), "");
}

}  // namespace
