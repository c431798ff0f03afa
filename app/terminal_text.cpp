// Terminal layout of the start text and the licence.
//
// Two steps: the HTML is read into blocks (a paragraph, a heading, a list
// item, a line ended by <br>), each a run of words with its indent and
// bullet; then each block is wrapped at the width. Only what the texts of
// installers use is understood; anything else is passed over as a tag
// whose text still shows.
#include "app/terminal_text.h"

#include <cstdlib>
#include <cstring>

#include "app/html_text.h"
#include "platform/charset.h"
#include "report/error_reporter.h"

namespace {

// A growing heap text; an allocation that fails ends the process.
struct TextBuffer {
  char* Data = nullptr;
  size_t Length = 0;
  size_t Capacity = 0;

  void Reserve(size_t more) {
    if (Length + more + 1 <= Capacity) return;
    size_t capacity = Capacity < 256 ? 256 : Capacity;
    while (capacity < Length + more + 1) capacity *= 2;
    char* data = static_cast<char*>(std::realloc(Data, capacity));
    if (data == nullptr) ReportMemoryError();
    Data = data;
    Capacity = capacity;
  }
  void Append(const char* text, size_t length) {
    Reserve(length);
    std::memcpy(Data + Length, text, length);
    Length += length;
    Data[Length] = 0;
  }
  void Append(const char* text) { Append(text, std::strlen(text)); }
  void Append(char c) { Append(&c, 1); }
  void Clear() {
    Length = 0;
    if (Data != nullptr) Data[0] = 0;
  }
};

// Stands for a non-breaking space inside a block; never a place to wrap.
constexpr char HARD_SPACE = 0x1F;
constexpr int LIST_INDENT = 2;
const char BULLET[] = "\xE2\x80\xA2 ";  // U+2022 and a blank
constexpr int BULLET_COLUMNS = 2;
const char BOLD_ON[] = "\033[1m";
const char BOLD_OFF[] = "\033[0m";

bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// A character by its code point, in the system's 8-bit text (UTF-8 on the
// console); control characters and what cannot be shown become "?".
void AppendCharacter(TextBuffer& out, unsigned long code) {
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = '?';
  if (code < 0x20 || (code >= 0x7F && code < 0xA0)) code = '?';
  WideChar wide[3] = {static_cast<WideChar>(code), 0, 0};
  if (code >= 0x10000) {
    wide[0] = static_cast<WideChar>(0xD800 + ((code - 0x10000) >> 10));
    wide[1] = static_cast<WideChar>(0xDC00 + ((code - 0x10000) & 0x3FF));
  }
  char text[16];
  out.Append(WideToAnsi(wide, text, sizeof text) ? text : "?");
}

struct NamedEntity {
  const char* Name;
  unsigned short Code;
};

// The named entities texts of installers use: markup, typography and the
// Latin-1 letters.
constexpr NamedEntity ENTITIES[] = {
    {"amp", '&'},     {"lt", '<'},       {"gt", '>'},       {"quot", '"'},     {"apos", '\''},
    {"nbsp", 0xA0},   {"copy", 0xA9},    {"reg", 0xAE},     {"trade", 0x2122}, {"hellip", 0x2026},
    {"mdash", 0x2014}, {"ndash", 0x2013}, {"lsquo", 0x2018}, {"rsquo", 0x2019}, {"ldquo", 0x201C},
    {"rdquo", 0x201D}, {"laquo", 0xAB},   {"raquo", 0xBB},   {"bull", 0x2022},  {"middot", 0xB7},
    {"euro", 0x20AC}, {"pound", 0xA3},   {"yen", 0xA5},     {"cent", 0xA2},    {"sect", 0xA7},
    {"para", 0xB6},   {"deg", 0xB0},     {"plusmn", 0xB1},  {"times", 0xD7},   {"divide", 0xF7},
    {"auml", 0xE4},   {"ouml", 0xF6},    {"uuml", 0xFC},    {"Auml", 0xC4},    {"Ouml", 0xD6},
    {"Uuml", 0xDC},   {"szlig", 0xDF},   {"eacute", 0xE9},  {"egrave", 0xE8},  {"ecirc", 0xEA},
    {"aacute", 0xE1}, {"agrave", 0xE0},  {"acirc", 0xE2},   {"iacute", 0xED},  {"oacute", 0xF3},
    {"uacute", 0xFA}, {"ccedil", 0xE7},  {"ntilde", 0xF1},  {"aring", 0xE5},   {"oslash", 0xF8},
    {"Eacute", 0xC9}, {"Aring", 0xC5},   {"Oslash", 0xD8},  {"aelig", 0xE6},   {"AElig", 0xC6},
};

// Decodes the entity at text ("&...;") into out; gives the characters it
// took, or 0 when it is none we know (the "&" then stands as it is).
size_t DecodeEntity(const char* text, TextBuffer& out) {
  const char* semicolon = nullptr;
  for (int i = 1; i <= 12 && text[i] != 0; i++) {
    if (text[i] == ';') {
      semicolon = text + i;
      break;
    }
  }
  if (semicolon == nullptr) return 0;
  const size_t length = static_cast<size_t>(semicolon - text) + 1;
  unsigned long code = 0;
  if (text[1] == '#') {
    const bool hex = text[2] == 'x' || text[2] == 'X';
    char* end = nullptr;
    code = std::strtoul(text + (hex ? 3 : 2), &end, hex ? 16 : 10);
    if (end != semicolon) return 0;
  } else {
    for (const NamedEntity& entity : ENTITIES)
      if (std::strncmp(text + 1, entity.Name, length - 2) == 0 && entity.Name[length - 2] == 0) code = entity.Code;
    if (code == 0) return 0;
  }
  if (code == 0xA0)
    out.Append(HARD_SPACE);
  else
    AppendCharacter(out, code);
  return length;
}

enum BreakKind { BREAK_NONE, BREAK_LINE, BREAK_PARAGRAPH };

// The layout being written: the finished lines and the block being read.
struct Layout {
  int Width;
  bool Bold;
  TextBuffer Out;
  TextBuffer Block;      // words of the block, single blanks between them
  bool BlockHeading = false;
  bool BlockBullet = false;
  int BlockIndent = 0;
  int ListDepth = 0;
  int HeadingDepth = 0;
  BreakKind Pending = BREAK_NONE;

  void AddText(const char* text, size_t length) {
    for (size_t i = 0; i < length; i++) {
      const char c = text[i];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        if (Block.Length > 0 && Block.Data[Block.Length - 1] != ' ') Block.Append(' ');
      } else {
        Block.Append(static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c);
      }
    }
  }

  void Line(const char* text, size_t length, int indent, bool bold) {
    for (int i = 0; i < indent; i++) Out.Append(' ');
    if (bold) Out.Append(BOLD_ON);
    for (size_t i = 0; i < length; i++) Out.Append(text[i] == HARD_SPACE ? ' ' : text[i]);
    if (bold) Out.Append(BOLD_OFF);
    Out.Append('\n');
  }

  // Writes the block wrapped at the width; an empty block is an empty line
  // only where asked for (forced, as after <br>).
  void EndBlock(BreakKind next, bool forced = false) {
    size_t length = Block.Length;
    while (length > 0 && Block.Data[length - 1] == ' ') length--;
    if (length > 0 || forced) {
      if (Pending == BREAK_PARAGRAPH && Out.Length > 0 && !EndsWithEmptyLine()) Out.Append('\n');
      WrapBlock(length);
      Pending = BREAK_NONE;
    }
    Block.Clear();
    BlockBullet = false;
    BlockHeading = HeadingDepth > 0;
    BlockIndent = ListDepth > 0 ? (ListDepth - 1) * LIST_INDENT : 0;
    if (next > Pending) Pending = next;
  }

  bool EndsWithEmptyLine() const { return Out.Length >= 2 && Out.Data[Out.Length - 1] == '\n' && Out.Data[Out.Length - 2] == '\n'; }

  void WrapBlock(size_t length) {
    const char* text = Block.Data != nullptr ? Block.Data : "";
    const int indent = BlockIndent + (BlockBullet ? BULLET_COLUMNS : 0);
    int room = Width - indent;
    if (room < 10) room = 10;
    if (length == 0) Line("", 0, 0, false);
    for (size_t start = 0; start < length;) {
      // As much as fits, cut at its last blank; a word wider than the line
      // is cut where the line ends.
      size_t i = start, lastBlank = 0;
      bool haveBlank = false;
      for (int columns = 0; i < length; columns++) {
        if (text[i] == ' ' && i > start) {
          lastBlank = i;
          haveBlank = true;
        }
        if (columns + 1 > room) break;
        i++;
        while (i < length && IsUtf8Continuation(text[i])) i++;
      }
      size_t end = i, next = i;
      if (i < length && haveBlank) {
        end = lastBlank;
        next = lastBlank + 1;
      }
      if (start == 0 && BlockBullet) {
        for (int n = 0; n < BlockIndent; n++) Out.Append(' ');
        Out.Append(BULLET);
        Line(text + start, end - start, 0, BlockHeading && Bold);
      } else {
        Line(text + start, end - start, indent, BlockHeading && Bold);
      }
      start = next;
      // A wrapped line's next one starts at a word, not at its blanks.
      if (start < length && end != i)
        while (start < length && text[start] == ' ') start++;
    }
  }
};

// Elements whose content is not text to show.
bool IsHiddenElement(const char* name) {
  return std::strcmp(name, "style") == 0 || std::strcmp(name, "script") == 0 || std::strcmp(name, "title") == 0 ||
         std::strcmp(name, "head") == 0;
}

bool IsHeading(const char* name) { return name[0] == 'h' && name[1] >= '1' && name[1] <= '6' && name[2] == 0; }

bool IsParagraphElement(const char* name) {
  return std::strcmp(name, "p") == 0 || std::strcmp(name, "ul") == 0 || std::strcmp(name, "ol") == 0 ||
         std::strcmp(name, "table") == 0 || std::strcmp(name, "pre") == 0 || std::strcmp(name, "hr") == 0 ||
         std::strcmp(name, "blockquote") == 0 || IsHeading(name);
}

bool IsLineElement(const char* name) {
  return std::strcmp(name, "div") == 0 || std::strcmp(name, "li") == 0 || std::strcmp(name, "tr") == 0 ||
         std::strcmp(name, "dt") == 0 || std::strcmp(name, "dd") == 0 || std::strcmp(name, "center") == 0;
}

// A tag's effect on the layout.
void ApplyTag(Layout& layout, const char* name, bool closing) {
  if (std::strcmp(name, "br") == 0) {
    layout.EndBlock(BREAK_NONE, true);
    return;
  }
  const bool list = std::strcmp(name, "ul") == 0 || std::strcmp(name, "ol") == 0;
  if (IsParagraphElement(name) || IsLineElement(name)) {
    // A list inside a list item goes on under it, not after an empty line.
    const bool nested = list && layout.ListDepth > (closing ? 1 : 0);
    layout.EndBlock(IsParagraphElement(name) && !nested ? BREAK_PARAGRAPH : BREAK_LINE);
    if (list) layout.ListDepth += closing ? (layout.ListDepth > 0 ? -1 : 0) : 1;
    if (IsHeading(name)) layout.HeadingDepth += closing ? (layout.HeadingDepth > 0 ? -1 : 0) : 1;
    layout.EndBlock(BREAK_NONE);  // the new depth for what follows
    if (!closing && std::strcmp(name, "li") == 0) layout.BlockBullet = true;
    return;
  }
  // Cells of a row stand two blanks apart.
  if ((std::strcmp(name, "td") == 0 || std::strcmp(name, "th") == 0) && !closing && layout.Block.Length > 0) {
    TextBuffer& block = layout.Block;
    while (block.Length > 0 && block.Data[block.Length - 1] == ' ') block.Data[--block.Length] = 0;
    block.Append(HARD_SPACE);
    block.Append(HARD_SPACE);
  }
}

// Reads the tag at p ("<..."): its lower-case name, whether it closes, and
// where it ends. False when "<" starts no tag.
bool ReadTag(const char*& p, char* name, size_t size, bool& closing) {
  const char* q = p + 1;
  closing = *q == '/';
  if (closing) q++;
  if (!((*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z'))) return false;
  size_t n = 0;
  for (; (*q >= 'a' && *q <= 'z') || (*q >= 'A' && *q <= 'Z') || (*q >= '0' && *q <= '9'); q++)
    if (n + 1 < size) name[n++] = static_cast<char>(*q >= 'A' && *q <= 'Z' ? *q - 'A' + 'a' : *q);
  name[n] = 0;
  char quote = 0;
  for (; *q != 0; q++) {
    if (quote != 0) {
      if (*q == quote) quote = 0;
    } else if (*q == '"' || *q == '\'') {
      quote = *q;
    } else if (*q == '>') {
      break;
    }
  }
  p = *q != 0 ? q + 1 : q;
  return true;
}

// Passes over the content of a hidden element up to its closing tag.
const char* SkipElement(const char* p, const char* name) {
  for (; *p != 0; p++) {
    if (p[0] != '<' || p[1] != '/') continue;
    const char* q = p;
    char closing[16];
    bool isClosing;
    if (ReadTag(q, closing, sizeof closing, isClosing) && std::strcmp(closing, name) == 0) return q;
  }
  return p;
}

void LayOutHtml(Layout& layout, const char* text) {
  TextBuffer decoded;
  for (const char* p = text; *p != 0;) {
    if (p[0] == '<' && std::strncmp(p, "<!--", 4) == 0) {
      const char* end = std::strstr(p + 4, "-->");
      p = end != nullptr ? end + 3 : p + std::strlen(p);
      continue;
    }
    if (p[0] == '<') {
      const char* q = p;
      char name[16];
      bool closing;
      if (ReadTag(q, name, sizeof name, closing)) {
        p = !closing && IsHiddenElement(name) ? SkipElement(q, name) : q;
        if (!IsHiddenElement(name)) ApplyTag(layout, name, closing);
        continue;
      }
      if (p[1] == '!' || p[1] == '?') {  // a declaration: <!DOCTYPE html>
        const char* end = std::strchr(p, '>');
        p = end != nullptr ? end + 1 : p + std::strlen(p);
        continue;
      }
    }
    if (p[0] == '&') {
      decoded.Clear();
      const size_t taken = DecodeEntity(p, decoded);
      if (taken > 0) {
        for (size_t i = 0; i < decoded.Length; i++) layout.Block.Append(decoded.Data[i]);
        p += taken;
        continue;
      }
    }
    layout.AddText(p, 1);
    p++;
  }
  layout.EndBlock(BREAK_NONE);
  std::free(decoded.Data);
}

// Plain text keeps its lines and blanks; each line is wrapped on its own.
void LayOutPlain(Layout& layout, const char* text) {
  for (const char* p = text; *p != 0;) {
    const char* end = p;
    while (*end != 0 && *end != '\n') end++;
    size_t length = static_cast<size_t>(end - p);
    if (length > 0 && p[length - 1] == '\r') length--;
    for (size_t i = 0; i < length; i++) {
      const char c = p[i];
      layout.Block.Append(c == '\t' ? ' ' : static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c);
    }
    layout.EndBlock(BREAK_NONE, true);
    p = *end == '\n' ? end + 1 : end;
  }
}

}  // namespace

char* WrapTerminalLines(const char* text, int width) {
  Layout layout;
  layout.Width = width < 20 ? 20 : width;
  LayOutPlain(layout, text);
  std::free(layout.Block.Data);
  layout.Out.Append("");
  return layout.Out.Data;
}

char* RenderTerminalText(const char* text, int width, bool bold) {
  Layout layout;
  layout.Width = width < 20 ? 20 : width;
  layout.Bold = bold;
  if (LooksLikeHtml(text))
    LayOutHtml(layout, text);
  else
    LayOutPlain(layout, text);
  std::free(layout.Block.Data);
  layout.Out.Append("");  // an empty text is an empty string, not null
  return layout.Out.Data;
}
