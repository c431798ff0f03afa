// The SFX script's line and argument syntax, its blocks and its command
// words.
//
// Lines are read as they stand: no blank is removed, so " Path=x" and
// "Path =x" name no command, and any line that is not a command line is a
// comment. Only the value after the first "=" is touched: its environment
// variables are expanded.
#include "sfx/script_syntax.h"

#include <cstdlib>
#include <cstring>

#include "report/error_reporter.h"
#include "platform/charset.h"
#include "sfx/sfx_system.h"

namespace {

// In the order of ScriptCommand: the first match wins.
const char* const COMMAND_WORDS[] = {"Delete", "Text",     "Title",   "Path",     "Silent",
                                     "Overwrite", "Setup", "TempMode", "License", "Presetup",
                                     "ExtSign", "Shortcut", "SavePath"};

static_assert(sizeof COMMAND_WORDS / sizeof COMMAND_WORDS[0] == SCRIPT_COMMAND_COUNT, "one word per command");

}  // namespace

int FindScriptCommand(const char* name) {
  if (name[0] == 0) return SCRIPT_COMMAND_NONE;
  for (int i = 0; i < SCRIPT_COMMAND_COUNT; i++)
    if (CompareNoCase(name, COMMAND_WORDS[i]) == 0) return i;
  return SCRIPT_COMMAND_NONE;
}

const char* ScriptCommandWord(int command) {
  return command >= 0 && command < SCRIPT_COMMAND_COUNT ? COMMAND_WORDS[command] : "";
}

const char* ScanScriptBlock(const char* position, char* text, size_t* length) {
  size_t collected = 0;
  char line[SCRIPT_LINE_SIZE];
  const char* p = position;
  for (;;) {
    bool truncated = false;
    bool hasValue = false;
    const char* next = ReadScriptLine(p, line, nullptr, sizeof line, &truncated, &hasValue);
    if (next == nullptr) {
      p = nullptr;
      break;
    }
    if (collected == 0 && line[0] == '{') {
      p = next;
      continue;
    }
    if (line[0] == '}') {
      p = next;
      break;
    }
    size_t lineLength = std::strlen(line);
    // The block ends before a line that would not fit; the scan then meets
    // that line as an ordinary one.
    if (collected + lineLength > SCRIPT_BLOCK_LIMIT) break;
    if (text != nullptr) std::memcpy(text + collected, line, lineLength);
    if (truncated) {
      // Its continuation is the next line: join them as they were.
      collected += lineLength;
    } else {
      while (lineLength > 0 && line[lineLength - 1] == ' ') lineLength--;
      collected += lineLength;
      if (text != nullptr) {
        text[collected] = '\r';
        text[collected + 1] = '\n';
      }
      collected += 2;
    }
    p = next;
  }
  if (text != nullptr) text[collected] = 0;
  if (length != nullptr) *length = collected;
  return p != nullptr && *p != 0 ? p : nullptr;
}

const char* ReadScriptLine(const char* position, char* name, char* value, size_t capacity, bool* truncated,
                           bool* hasValue) {
  *truncated = false;
  *hasValue = false;
  if (capacity > SCRIPT_LINE_SIZE) capacity = SCRIPT_LINE_SIZE;
  name[0] = 0;
  if (value != nullptr) value[0] = 0;
  if (position == nullptr || *position == 0 || capacity == 0) return nullptr;

  const char* p = position;
  char* out = name;
  size_t outLength = 0;
  size_t taken = 0;  // characters of the line taken so far, "=" included
  while (*p != 0 && *p != '\n' && *p != '\r') {
    if (taken == capacity - 1) {
      *truncated = true;
      break;
    }
    if (*p == '=' && value != nullptr && !*hasValue) {
      out[outLength] = 0;
      out = value;
      outLength = 0;
      *hasValue = true;
    } else {
      out[outLength++] = *p;
    }
    p++;
    taken++;
  }
  out[outLength] = 0;
  if (!*truncated) {
    if (*p == '\r') {
      p++;
      if (*p == '\n') p++;
    } else if (*p == '\n') {
      p++;
    }
  }
  if (*hasValue) {
    char expanded[SCRIPT_LINE_SIZE];
    ExpandScriptValue(value, expanded, capacity);
    std::memcpy(value, expanded, std::strlen(expanded) + 1);
  }
  return p;
}

const char* NextScriptArgument(const char* position, char* argument, size_t capacity) {
  if (capacity == 0) return nullptr;
  argument[0] = 0;
  if (position == nullptr) return nullptr;
  const char* p = position;
  size_t length = 0;
  const auto put = [&](char c) {
    if (length + 1 < capacity) argument[length++] = c;
  };
  if (p[0] == '"' && p[1] == '"' && (p[2] == ',' || p[2] == 0)) {
    p += 2;  // an empty quoted argument
  } else {
    bool inQuotes = false;
    while (*p != 0) {
      if (*p == '"') {
        if (p[1] == '"') {  // a doubled quote is one literal quote
          put('"');
          p += 2;
        } else if (inQuotes) {
          inQuotes = false;
          p++;
        } else if (std::strchr(p + 1, '"') != nullptr) {
          inQuotes = true;
          p++;
        } else {
          put('"');  // nothing would close it: an ordinary character
          p++;
        }
        continue;
      }
      if (*p == ',' && !inQuotes) break;
      put(*p);
      p++;
    }
  }
  argument[length] = 0;
  if (*p != ',') return nullptr;
  p++;
  while (*p == ' ' || *p == '\t') p++;
  return p;
}

char* ReadScriptBlock(const char* position, const char** end) {
  char* text = static_cast<char*>(std::malloc(SCRIPT_BLOCK_SIZE));
  if (text == nullptr) ReportMemoryError();
  size_t length = 0;
  const char* after = ScanScriptBlock(position, text, &length);
  if (end != nullptr) *end = after;
  // Most blocks are far below the buffer; give the rest back.
  char* fitted = static_cast<char*>(std::realloc(text, length + 1));
  return fitted != nullptr ? fitted : text;
}

void UnescapeScriptText(char* text) {
  char* out = text;
  for (const char* p = text; *p != 0; p++) {
    if (p[0] == '\\' && p[1] == 'n') {
      *out++ = '\n';
      p++;
    } else if (p[0] == '\\' && p[1] == '\\') {
      *out++ = '\\';
      p++;
    } else {
      *out++ = *p;
    }
  }
  *out = 0;
}
