// Conversions between plain text and the simple HTML of the text viewer.
//
// The round trip PlainTextVersion makes (plain text to HTML to plain text)
// is what the user sees wherever no browser control renders the text, so
// both directions follow the viewer's own rules rather than full HTML.
#include "app/html_text.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "report/error_reporter.h"

namespace {

// How far after "</" the ">" of a closing tag may stand.
constexpr int CLOSING_TAG_REACH = 18;
// How far after "&" the ";" of a character entity may stand.
constexpr int ENTITY_REACH = 20;

const char PLAIN_TEXT_STYLE[] = "<style>body{font-family:\"Arial\";font-size:12;}</style>";

// The tags looked for are ASCII: compare their letters without regard to
// case, every other byte exactly.
bool StartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix != 0; text++, prefix++) {
    char c = *text;
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != *prefix) return false;
  }
  return true;
}

char* Allocate(size_t size) {
  char* memory = static_cast<char*>(std::malloc(size));
  if (memory == nullptr) ReportMemoryError();
  return memory;
}

}  // namespace

bool LooksLikeHtml(const char* text) {
  for (const char* p = text; *p != 0; p++) {
    if (p[0] != '<' || p[1] != '/') continue;
    for (int i = 2; i < 2 + CLOSING_TAG_REACH && p[i] != 0; i++)
      if (p[i] == '>') return true;
  }
  return false;
}

size_t PlainTextToHtmlCapacity(size_t length) {
  if (length > (SIZE_MAX - 256) / 6) ReportMemoryError();
  return 6 * length + 256;
}

void PlainTextToHtml(char* buffer) {
  const size_t length = std::strlen(buffer);
  char* html = Allocate(PlainTextToHtmlCapacity(length));
  size_t used = 0;
  const auto append = [&](const char* text) {
    const size_t n = std::strlen(text);
    std::memcpy(html + used, text, n);
    used += n;
  };
  append(PLAIN_TEXT_STYLE);
  for (const char* p = buffer; *p != 0;) {
    if (std::strncmp(p, "\r\n\r\n", 4) == 0) {
      // n line breaks in a row: n - 1 breaks, so a blank line between two
      // paragraphs stays one.
      p += 4;
      append("<br>");
      while (p[0] == '\r' && p[1] == '\n') {
        append("<br>");
        p += 2;
      }
      continue;
    }
    if (*p == ' ' && p > buffer && p[-1] == ' ') {
      append("&nbsp;");
      p++;
      continue;
    }
    html[used++] = *p++;
  }
  html[used] = 0;
  std::memcpy(buffer, html, used + 1);
  std::free(html);
}

char* HtmlToPlainText(const char* text) {
  const bool html = LooksLikeHtml(text);
  char* plain = Allocate(std::strlen(text) + 1);
  size_t used = 0;
  const auto endsWithBlank = [&]() { return used > 0 && plain[used - 1] == ' '; };
  const char* p = text;
  while (*p != 0) {
    if (*p == '<') {
      if (StartsWithNoCase(p, "</p>")) {
        std::memcpy(plain + used, "\r\n\r\n", 4);
        used += 4;
      } else if (StartsWithNoCase(p, "<br>")) {
        std::memcpy(plain + used, "\r\n", 2);
        used += 2;
      }
      if (StartsWithNoCase(p, "<style>")) {
        const char* q = p + 7;
        while (*q != 0 && !StartsWithNoCase(q, "</style>")) q++;
        p = *q != 0 ? q + 8 : q;
      } else {
        const char* close = std::strchr(p, '>');
        p = close != nullptr ? close + 1 : p + std::strlen(p);
      }
      continue;
    }
    if (html && (*p == '\r' || *p == '\n')) {
      if (used > 0 && !endsWithBlank()) plain[used++] = ' ';
      p++;
      continue;
    }
    if (html && *p == '&') {
      const char* semicolon = nullptr;
      for (int i = 1; i <= ENTITY_REACH && p[i] != 0; i++) {
        if (p[i] == ';') {
          semicolon = p + i;
          break;
        }
      }
      if (semicolon != nullptr) {
        p = semicolon + 1;
        continue;
      }
    }
    if (*p == ' ' && endsWithBlank()) {
      p++;
      continue;
    }
    plain[used++] = *p++;
  }
  plain[used] = 0;
  return plain;
}

char* PlainTextVersion(const char* text) {
  const size_t length = std::strlen(text);
  char* buffer = Allocate(PlainTextToHtmlCapacity(length));
  std::memcpy(buffer, text, length + 1);
  if (!LooksLikeHtml(buffer)) PlainTextToHtml(buffer);
  char* plain = HtmlToPlainText(buffer);
  std::free(buffer);
  return plain;
}
