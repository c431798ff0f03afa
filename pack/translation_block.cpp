// PO files in, translation blocks out.
#include "pack/translation_block.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "archive/kiv_signature.h"
#include "platform/translation_key.h"

namespace {

// Parses PO text into entries and writes the translated ones as keyed, quoted lines after a
// marker. SplitLines cuts the text, and PoReader gathers keywords and their continuation strings
// into one pending entry, which Finish moves to the list; Finish therefore has to be called once
// more after the last line. BuildTranslationBlock first takes the charset and code page from the
// header entry, then checks, converts, keys and escapes the entries one by one. The first failure
// ends the work with a message, and the block is meant for use only when the result is true.
const char MARKER[] = "***messages**";
static_assert(sizeof MARKER - 1 == TRANSLATION_MARKER_SIZE, "the marker's length");

// The escapes of PO strings that stand for one character.
bool SimpleEscape(char e, char& meant) {
  switch (e) {
    case 'n': meant = '\n'; return true;
    case 't': meant = '\t'; return true;
    case 'r': meant = '\r'; return true;
    case 'a': meant = '\a'; return true;
    case 'b': meant = '\b'; return true;
    case 'f': meant = '\f'; return true;
    case 'v': meant = '\v'; return true;
    case '"': case '\\': case '?': case '\'': meant = e; return true;
    default: return false;
  }
}

// One quoted PO string at the start of rest (after blanks), unescaped and
// added to value.
bool TakeQuoted(const std::string& rest, std::string& value, std::string& error) {
  size_t i = rest.find_first_not_of(" \t");
  if (i == std::string::npos || rest[i] != '"') {
    error = "a quoted string is expected";
    return false;
  }
  for (i++; i < rest.size(); i++) {
    const char c = rest[i];
    if (c == '"') {
      // Only blanks may follow the closing quote; other text is refused instead of being dropped
      // unnoticed.
      if (rest.find_first_not_of(" \t", i + 1) == std::string::npos) return true;
      error = "text after the closing quote";
      return false;
    }
    if (c != '\\') {
      value += c;
      continue;
    }
    // A backslash that ends the line leaves the loop, so it is reported as a missing closing
    // quote.
    if (++i >= rest.size()) break;
    char meant;
    if (SimpleEscape(rest[i], meant)) {
      value += meant;
    } else if (rest[i] >= '0' && rest[i] <= '7') {
      int code = 0;
      for (int n = 0; n < 3 && i < rest.size() && rest[i] >= '0' && rest[i] <= '7'; n++, i++)
        code = code * 8 + (rest[i] - '0');
      // The digit loop stops one past the last digit and the outer loop steps on again, so without
      // this step back a character would be lost. For \101B the code is (1 * 8 + 0) * 8 + 1 = 65,
      // an 'A', and the B is read next.
      i--;
      value += static_cast<char>(code);
    } else {
      error = std::string("unknown escape \\") + rest[i];
      return false;
    }
  }
  error = "the string has no closing quote";
  return false;
}

// Blank lines are kept, because they end entries and because the index plus one serves as the line
// number in messages. A newline at the very end adds no further line.
std::vector<std::string> SplitLines(const std::string& bytes) {
  std::vector<std::string> lines;
  for (size_t pos = 0; pos < bytes.size();) {
    size_t end = bytes.find('\n', pos);
    if (end == std::string::npos) end = bytes.size();
    lines.push_back(bytes.substr(pos, end - pos));
    if (!lines.back().empty() && lines.back().back() == '\r') lines.back().pop_back();
    pos = end + 1;
  }
  // A UTF-8 byte order mark would otherwise stick to the first keyword or "#" and make it unknown.
  if (!lines.empty() && lines[0].compare(0, 3, "\xEF\xBB\xBF") == 0) lines[0].erase(0, 3);
  return lines;
}

// Reads entries line by line: comments and flags before an entry, then its
// keywords, each string continued by the quoted lines after it.
class PoReader {
 public:
  explicit PoReader(std::vector<PoEntry>& entries) : Entries(entries) {}

  bool Line(int number, std::string line, std::string& error) {
    const size_t first = line.find_first_not_of(" \t");
    if (first == std::string::npos) return Finish(error);
    line.erase(0, first);
    if (line[0] == '#') {
      // Only a comment after the msgstr closes the pending entry; one between msgid and msgstr
      // leaves it open.
      if (HaveText && !Finish(error)) return false;
      if (line.compare(0, 2, "#,") == 0 && line.find("fuzzy") != std::string::npos) FuzzyFlag = true;
      return true;  // "#~" (obsolete entries) and other comments are passed over
    }
    if (line[0] == '"') {
      if (Target == nullptr) return Fail(number, "a string without a keyword", error);
      return TakeQuoted(line, *Target, error) || Fail(number, error, error);
    }
    const size_t blank = line.find_first_of(" \t");
    const std::string keyword = line.substr(0, blank);
    const std::string rest = blank == std::string::npos ? "" : line.substr(blank);
    // A msgid right after its msgctxt stays in the same entry, since no msgstr has been seen yet.
    // After a msgstr either keyword starts a new entry, even without a blank line between them.
    if ((keyword == "msgctxt" || keyword == "msgid") && HaveText && !Finish(error)) return false;
    // The first keyword of an entry fixes its line number and uses up the fuzzy flag, so the flag
    // does not carry over to the entry after it.
    if (!Started) {
      Entry.Line = number;
      Entry.Fuzzy = FuzzyFlag;
      FuzzyFlag = false;
      Started = true;
    }
    if (keyword == "msgctxt") {
      Entry.HasContext = true;
      Target = &Entry.Context;
    } else if (keyword == "msgid") {
      Target = &Entry.Id;
    } else if (keyword == "msgstr" || keyword == "msgstr[0]") {
      HaveText = true;
      Target = &Entry.Text;
    } else if (keyword == "msgid_plural" || keyword.compare(0, 7, "msgstr[") == 0) {
      Target = &Unused;  // plural forms: the modules have none
    } else {
      return Fail(number, "unknown keyword " + keyword, error);
    }
    return TakeQuoted(rest, *Target, error) || Fail(number, error, error);
  }

  // Does nothing when no entry is pending, so several blank lines in a row are harmless. Clearing
  // Target makes a quoted line after the end of an entry an error instead of text for the next
  // one.
  bool Finish(std::string& error) {
    if (!Started) return true;
    if (!HaveText) return Fail(Entry.Line, "the entry has no msgstr", error);
    Entries.push_back(Entry);
    Entry = PoEntry();
    Started = HaveText = false;
    Target = nullptr;
    return true;
  }

 private:
  // text may be error itself: the whole message is built before it is assigned. The result is
  // false so that callers can return it directly.
  static bool Fail(int line, const std::string& text, std::string& error) {
    error = "line " + std::to_string(line) + ": " + text;
    return false;
  }

  std::vector<PoEntry>& Entries;
  PoEntry Entry;
  bool Started = false;
  bool HaveText = false;
  bool FuzzyFlag = false;
  // The string that quoted continuation lines are added to, null between entries. It points into
  // this reader's own Entry or Unused, so a copied reader would still write into the first one.
  std::string* Target = nullptr;
  std::string Unused;
};

}  // namespace

// On failure the list keeps the entries finished before the bad line.
bool ParsePoFile(const std::string& bytes, std::vector<PoEntry>& entries, std::string& error) {
  entries.clear();
  PoReader reader(entries);
  const std::vector<std::string> lines = SplitLines(bytes);
  for (size_t i = 0; i < lines.size(); i++)
    if (!reader.Line(static_cast<int>(i + 1), lines[i], error)) return false;
  return reader.Finish(error);
}

std::string PoHeaderField(const std::vector<PoEntry>& entries, const std::string& field) {
  for (const PoEntry& entry : entries) {
    // An empty msgid alone does not make a header: a dialog's scale has one too, but with a
    // context.
    if (entry.HasContext || !entry.Id.empty()) continue;
    const std::string& header = entry.Text;
    for (size_t pos = 0; pos < header.size();) {
      size_t end = header.find('\n', pos);
      if (end == std::string::npos) end = header.size();
      const std::string line = header.substr(pos, end - pos);
      pos = end + 1;
      // The colon is part of the comparison, so "Language" does not match a "Language-Team:" line.
      if (line.compare(0, field.size() + 1, field + ":") != 0) continue;
      const size_t start = line.find_first_not_of(" \t", field.size() + 1);
      return start == std::string::npos ? std::string() : line.substr(start, line.find_last_not_of(" \t") + 1 - start);
    }
  }
  return std::string();
}

int WindowsCodePageOf(const std::string& language) {
  const std::string code = language.substr(0, language.find_first_of("_-@."));
  // At most two characters after the separator count: "zh_TW.UTF-8" gives "zh" and "TW", hence
  // 950, while plain "zh" gives 936.
  const std::string region = language.size() > code.size() ? language.substr(code.size() + 1, 2) : "";
  static const struct {
    const char* Languages;
    int CodePage;
  } TABLE[] = {
      {" th ", 874},
      {" ja ", 932},
      {" ko ", 949},
      {" cs hu pl ro hr sk sl sq bs ", 1250},
      {" ru uk be bg mk sr kk ky mn tt ", 1251},
      {" en de fr es it pt nl da sv no nb nn fi is ca eu gl af id ms sw ga cy fo lb rm ", 1252},
      {" el ", 1253},
      {" tr az uz ", 1254},
      {" he yi ", 1255},
      {" ar fa ur ", 1256},
      {" et lv lt ", 1257},
      {" vi ", 1258},
  };
  if (code == "zh") return region == "TW" || region == "HK" || region == "MO" ? 950 : 936;
  if (code.empty()) return 0;
  // The blanks around the code make it match whole entries only; "fil" is not taken for "fi".
  for (const auto& row : TABLE)
    if (std::strstr(row.Languages, (" " + code + " ").c_str()) != nullptr) return row.CodePage;
  return 0;
}

namespace {

bool IsAscii(const std::string& text) {
  for (const char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The conversions (%s, %d, ...) of a message in order: a translation with
// other ones would read arguments the module does not pass.
std::string Conversions(const std::string& text) {
  std::string found;
  for (size_t i = 0; i + 1 < text.size(); i++) {
    if (text[i] != '%') continue;
    size_t j = i + 1;
    while (j < text.size() && std::strchr("-#0+ 123456789.lhw", text[j]) != nullptr) j++;
    // Flags, width and length are kept with the letter, so "%5d of %s" gives "%5d %s " and a
    // changed width counts as a difference. "%%" is recorded as well, and moving i to its second
    // sign keeps that from starting another conversion.
    if (j < text.size()) found += text.substr(i, j + 1 - i) + " ";
    i = j;
  }
  return found;
}

// Line ends become two characters each, which keeps every translation on a single line of the
// block.
std::string Escape(const std::string& text) {
  std::string escaped;
  for (const char c : text) {
    switch (c) {
      case '\\': escaped += "\\\\"; break;
      case '"': escaped += "\\\""; break;
      case '\n': escaped += "\\n"; break;
      case '\r': escaped += "\\r"; break;
      case '\t': escaped += "\\t"; break;
      default: escaped += c;
    }
  }
  return escaped;
}

std::string Describe(const PoEntry& entry) {
  return "line " + std::to_string(entry.Line) + " (msgctxt \"" + entry.Context + "\", msgid \"" + entry.Id + "\")";
}

}  // namespace

bool BuildTranslationBlock(const std::string& poBytes, bool forWindows, std::string& block, std::string& error) {
  std::vector<PoEntry> entries;
  if (!ParsePoFile(poBytes, entries, error)) return false;
  const std::string charset = PoHeaderField(entries, "Content-Type");
  if (!charset.empty() && charset.find("charset=") != std::string::npos) {
    std::string name = charset.substr(charset.find("charset=") + 8);
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // CHARSET is the placeholder of an unfilled gettext template and is let through, as is a
    // header that states no charset.
    if (name != "UTF-8" && name != "ASCII" && name != "CHARSET") {
      error = "the PO file is in " + name + "; ostrel-pack reads PO files in UTF-8";
      return false;
    }
  }
  int codePage = 0;
  if (forWindows) {
    const std::string stated = PoHeaderField(entries, "X-Windows-Code-Page");
    // The header's own field wins over the language table. A value that is not a number becomes 0,
    // the same as an unknown language, and matters only once a text outside ASCII turns up.
    codePage = !stated.empty() ? std::atoi(stated.c_str()) : WindowsCodePageOf(PoHeaderField(entries, "Language"));
  }
  block = std::string(MARKER) + "\r\n";
  std::vector<std::string> keys;
  for (const PoEntry& entry : entries) {
    if (!entry.HasContext && entry.Id.empty()) continue;  // the header
    // This comes before the checks below, so an unfinished entry cannot fail the build.
    if (entry.Text.empty() || entry.Fuzzy) continue;    // not translated (yet)
    if (!entry.HasContext) {
      error = Describe(entry) + ": the entry has no msgctxt; every text of the template has one";
      return false;
    }
    // Only messages are compared, and order counts: "%s %d" translated as "%d %s" is refused.
    if (entry.Context == "s" && Conversions(entry.Id) != Conversions(entry.Text)) {
      error = Describe(entry) + ": the translation must have the conversions " +
              (Conversions(entry.Id).empty() ? std::string("(none)") : Conversions(entry.Id)) + "in this order";
      return false;
    }
    // The conversion writes to copies, so error messages still show the entry in UTF-8. The msgid
    // is converted too, because the key is made from it in the same encoding as the text.
    std::string id = entry.Id, text = entry.Text;
    if (forWindows && !(IsAscii(id) && IsAscii(text))) {
      if (codePage == 0) {
        error = "the Windows code page of the language \"" + PoHeaderField(entries, "Language") +
                "\" is not known; name it in the PO header as \"X-Windows-Code-Page: NUMBER\"";
        return false;
      }
      if (!Utf8ToCodePage(entry.Id, codePage, id) || !Utf8ToCodePage(entry.Text, codePage, text)) {
        error = Describe(entry) + ": the text cannot be written in the code page " + std::to_string(codePage);
        return false;
      }
    }
    char key[TRANSLATION_KEY_SIZE];
    if (entry.Context == "s")
      MakeTranslationKey(TRANSLATION_PREFIX_MESSAGE, nullptr, id.c_str(), key);
    else
      MakeTranslationKey(TRANSLATION_PREFIX_DIALOG, entry.Context.c_str(), id.c_str(), key);
    // The comparison is on keys, not on msgids, so the same msgid in two different dialogs is
    // judged by the keys the two contexts produce.
    for (const std::string& seen : keys) {
      if (seen == key) {
        error = Describe(entry) + ": the same text is translated twice";
        return false;
      }
    }
    keys.push_back(key);
    // Escapes such as \0 in the PO file can put a zero byte here, and Escape would pass it on
    // unchanged.
    if (text.find('\0') != std::string::npos) {
      error = Describe(entry) + ": the translation holds a zero byte, which ends the block";
      return false;
    }
    block += std::string(key) + "=\"" + Escape(text) + "\"\r\n";
  }
  // The module stops its search for the block at the archive's signature.
  if (block.find(std::string(reinterpret_cast<const char*>(SIGNATURE), 6)) != std::string::npos) {
    error = "a translation holds the bytes the archive starts with";
    return false;
  }
  // The size is taken after conversion and escaping and includes the marker line, keys and quotes;
  // exactly the limit is still accepted.
  if (block.size() > TRANSLATION_BLOCK_LIMIT) {
    error = "the translations take " + std::to_string(block.size()) + " bytes; the module reads " +
            std::to_string(TRANSLATION_BLOCK_LIMIT) + " at most";
    return false;
  }
  return true;
}
