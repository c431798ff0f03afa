// The message table: finding the translation block in the module's file,
// unescaping it, and looking texts up by their key.
//
// The block sits between the executable and the archive and is found by a
// plain search from the file's first byte, which stops at the archive's
// signature: a marker in the archive's data (a translation file packed as
// an entry) is never taken for the block.
#include "app/message_table.h"

#include <cstdlib>
#include <cstring>

#include "archive/kiv_format.h"
#include "platform/file_object.h"
#include "platform/module_path.h"
#include "platform/path_utils.h"
#include "platform/translation_key.h"
#include "report/error_reporter.h"

MessageTable g_MessageTable;

namespace {

// Windows overlap, so that a marker across a border is found.
constexpr uint32_t SEARCH_WINDOW = TRANSLATION_SEARCH_WINDOW;
constexpr uint32_t SEARCH_OVERLAP = TRANSLATION_SEARCH_OVERLAP;
constexpr int SEARCH_WINDOWS = TRANSLATION_SEARCH_WINDOWS;
// Room the block buffer has beyond the bytes read.
constexpr size_t BLOCK_SLACK = 1024;
// What separates entries once real line breaks are gone.
constexpr char ENTRY_SEPARATOR = '\f';

// The first six bytes of the archive signature, compared as the archive
// reader does, so that this file does not hold them in a row either.
bool IsArchiveStartAt(const uint8_t* p) {
  if (p[0] != SIGNATURE_FIRST) return false;
  for (int k = 0; k < 5; k++)
    if (static_cast<uint8_t>(~p[1 + k]) != SIGNATURE_REST_INVERTED[k]) return false;
  return true;
}

// The file position of the marker, or -1 when there is none before the
// archive within the searched range.
int64_t FindBlockStart(FileObject& file) {
  uint8_t window[SEARCH_WINDOW];
  uint64_t start = 0;
  for (int n = 0; n < SEARCH_WINDOWS; n++) {
    if (!file.Seek(static_cast<int64_t>(start), FILE_BEGIN)) return -1;
    const int32_t got = file.Read(window, SEARCH_WINDOW);
    if (got < static_cast<int32_t>(SEARCH_OVERLAP)) return -1;
    const uint32_t length = static_cast<uint32_t>(got);
    for (uint32_t i = 0; i <= length - SEARCH_OVERLAP; i++) {
      if (IsTranslationMarkerAt(window + i)) return static_cast<int64_t>(start + i);
      if (IsArchiveStartAt(window + i)) return -1;
    }
    start += length - SEARCH_OVERLAP;
  }
  return -1;
}

// Unescapes the block in place up to its first zero byte and gives the
// resulting length. Real line breaks become entry separators, so a
// translation that holds a line break writes it as "\n".
size_t Unescape(char* block) {
  char* out = block;
  for (const char* in = block; *in != 0; in++) {
    if (*in == '\r' || *in == '\n') {
      *out++ = ENTRY_SEPARATOR;
      continue;
    }
    if (*in == '\\') {
      const char next = in[1];
      const char meant = next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next == '"' ? '"'
                       : next == '\\' ? '\\' : 0;
      if (meant != 0) {
        *out++ = meant;
        in++;
        continue;
      }
    }
    *out++ = *in;
  }
  *out = 0;
  return static_cast<size_t>(out - block);
}

// The file name as the program entry gives it, or the module's folder with
// it when it is a bare name.
void ResolveName(const char* given, char* name) {
  if (std::strchr(given, '\\') != nullptr) {
    std::strncpy(name, given, NAME_SIZE - 1);
    name[NAME_SIZE - 1] = 0;
    return;
  }
  WideChar wide[NAME_SIZE];
  if (!GetModulePath(name, wide)) name[0] = 0;
  char* part = NamePartOf(name);
  const size_t room = NAME_SIZE - 1 - static_cast<size_t>(part - name);
  std::strncpy(part, given, room);
  part[room] = 0;
}

void ReadBlock(MessageTable& table, const char* moduleName, const WideChar* wideName) {
  char name[NAME_SIZE];
  ResolveName(moduleName, name);
  FileObject file;
  // The wide name belongs to the name as given, not to one made here.
  const bool asGiven = std::strchr(moduleName, '\\') != nullptr;
  if (!file.Open(name, asGiven ? wideName : nullptr)) return;
  const int64_t start = FindBlockStart(file);
  if (start >= 0 && file.Seek(start, FILE_BEGIN)) {
    char* block = static_cast<char*>(std::malloc(TRANSLATION_BLOCK_LIMIT + BLOCK_SLACK + 1));
    if (block == nullptr) ReportMemoryError();
    const int32_t got = file.Read(block, TRANSLATION_BLOCK_LIMIT);
    block[got > 0 ? got : 0] = 0;
    table.BlockLength = Unescape(block);
    table.Block = block;
  }
  file.Close();
}

// The entry of key in the block: the text after its opening quote, up to
// the end of the entry; null when there is none.
const char* FindEntry(const MessageTable& table, const char* key, const char*& end) {
  const char* p = table.Block;
  while (*p != 0) {
    if (*p == ENTRY_SEPARATOR) {
      p++;
      continue;
    }
    const char* entryEnd = std::strchr(p, ENTRY_SEPARATOR);
    if (entryEnd == nullptr) entryEnd = p + std::strlen(p);
    if (entryEnd - p >= 10 && std::memcmp(p, key, 8) == 0 && p[8] == '=' && p[9] == '"') {
      end = entryEnd;
      return p + 10;
    }
    p = entryEnd;
  }
  return nullptr;
}

void CopyCut(char* buffer, size_t size, const char* text, size_t length) {
  if (size == 0) return;
  if (length > size - 1) length = size - 1;
  std::memmove(buffer, text, length);
  buffer[length] = 0;
}

char g_TranslatedMessage[TRANSLATED_MESSAGE_SIZE];

// LoadMessage's translation step. A message without text stays without:
// an empty message shows nothing.
const char* TranslateLoadedMessage(int, const char* text) {
  if (text[0] == 0) return text;
  TranslateText(g_MessageTable, text, g_TranslatedMessage, sizeof g_TranslatedMessage, nullptr, TRANSLATE_MESSAGE);
  return g_TranslatedMessage;
}

}  // namespace

void LoadMessageTable(MessageTable& table, const char* moduleName, const WideChar* wideName) {
  ReadBlock(table, moduleName, wideName);
  if (table.Block != nullptr) g_TranslateMessage = TranslateLoadedMessage;
  char direction[TRANSLATED_SETTING_SIZE];
  TranslateText(table, TRANSLATION_DIRECTION_TEXT, direction, sizeof direction, TRANSLATION_DIRECTION_TEXT,
                TRANSLATE_DIALOG);
  table.RightToLeft = ModuleHasDialogResource("RTL") || std::strcmp(direction, "RTL") == 0;
}

void FreeMessageTable(MessageTable& table) {
  if (g_TranslateMessage == TranslateLoadedMessage) g_TranslateMessage = nullptr;
  std::free(table.Block);
  table = MessageTable();
}

void TranslateText(const MessageTable& table, const char* english, char* buffer, size_t size, const char* context,
                   TranslationKind kind) {
  const char* end = nullptr;
  const char* found = nullptr;
  if (table.Block != nullptr) {
    char key[TRANSLATION_KEY_SIZE];
    MakeTranslationKey(kind == TRANSLATE_MESSAGE ? TRANSLATION_PREFIX_MESSAGE : TRANSLATION_PREFIX_DIALOG, context,
                       english, key);
    found = FindEntry(table, key, end);
  }
  if (found == nullptr) {
    if (buffer != english) CopyCut(buffer, size, english, std::strlen(english));
    return;
  }
  // The translation ends at the last double quote of its line; quotes
  // inside it came in escaped.
  const char* last = end;
  while (last > found && last[-1] != '"') last--;
  if (last > found) end = last - 1;
  CopyCut(buffer, size, found, static_cast<size_t>(end - found));
}

namespace {

// A decimal number after optional blanks; no digits count as 0.
int ReadPercent(const char* text) {
  while (*text == ' ') text++;
  int value = 0;
  for (; *text >= '0' && *text <= '9' && value < 100000; text++) value = value * 10 + (*text - '0');
  return value;
}

}  // namespace

bool GetDialogScale(const MessageTable& table, const char* templateName, int& horizontal, int& vertical) {
  char scale[TRANSLATED_SETTING_SIZE];
  TranslateText(table, "", scale, sizeof scale, templateName, TRANSLATE_DIALOG);
  const char* star = std::strchr(scale, '*');
  horizontal = star != nullptr ? ReadPercent(scale) : 100;
  vertical = star != nullptr ? ReadPercent(star + 1) : 100;
  return horizontal != 100 || vertical != 100;
}
