// The SFX script's line and argument syntax, its blocks, and the scan that
// carries out the commands of one phase.
//
// Lines are read as they stand: no blank is removed, so " Path=x" and
// "Path =x" name no command, and any line that is not a command line is a
// comment. Only the value after the first "=" is touched: its environment
// variables are expanded. Blocks (the lines after Text without "=" and
// after License) belong to their command: the scan goes on after a block's
// closing line in every phase, so a licence or text line that happens to
// look like a command never acts as one.
#include "sfx/sfx_script.h"

#include <cstdlib>
#include <cstring>

#include "report/error_reporter.h"
#include "platform/charset.h"
#include "extract/overwrite_prompt.h"
#include "sfx/destination.h"
#include "sfx/script_settings.h"
#include "sfx/setup_program.h"
#include "sfx/sfx_system.h"
#include "sfx/shortcuts.h"

namespace {

enum ScriptCommand {
  SCRIPT_COMMAND_NONE = -1,
  SCRIPT_COMMAND_DELETE = 0,
  SCRIPT_COMMAND_TEXT,
  SCRIPT_COMMAND_TITLE,
  SCRIPT_COMMAND_PATH,
  SCRIPT_COMMAND_SILENT,
  SCRIPT_COMMAND_OVERWRITE,
  SCRIPT_COMMAND_SETUP,
  SCRIPT_COMMAND_TEMPMODE,
  SCRIPT_COMMAND_LICENSE,
  SCRIPT_COMMAND_PRESETUP,
  SCRIPT_COMMAND_EXTSIGN,
  SCRIPT_COMMAND_SHORTCUT,
  SCRIPT_COMMAND_SAVEPATH,
};

// In the order of ScriptCommand: the first match wins.
const char* const COMMAND_WORDS[] = {"Delete", "Text",     "Title",   "Path",     "Silent",
                                     "Overwrite", "Setup", "TempMode", "License", "Presetup",
                                     "ExtSign", "Shortcut", "SavePath"};

int FindCommand(const char* name) {
  if (name[0] == 0) return SCRIPT_COMMAND_NONE;
  for (int i = 0; i < static_cast<int>(sizeof COMMAND_WORDS / sizeof COMMAND_WORDS[0]); i++)
    if (CompareNoCase(name, COMMAND_WORDS[i]) == 0) return i;
  return SCRIPT_COMMAND_NONE;
}

// Walks the block at position. With text, the lines are collected there
// (SCRIPT_BLOCK_SIZE bytes) and *length is the collected length; without,
// the block is only passed over. Gives the position after the block, or
// null when the script ended.
const char* ScanBlock(const char* position, char* text, size_t* length) {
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

void ApplySilent(const char* value) {
  // Neither "-s" nor an earlier Silent=1 can be undone.
  if (g_ScriptSettings.SilentMode == 1) return;
  if (value[0] >= '0' && value[0] <= '9')
    g_ScriptSettings.SilentMode = value[0] - '0';
  else
    g_ScriptSettings.SilentMode = 2;
}

// The choice goes into the replace question's own state, where the Yes to
// All and No to All buttons put theirs.
void ApplyOverwrite(const char* value) {
  switch (value[0]) {
    case 0:
    case '1':
      g_OverwriteState.YesToAll = true;
      g_OverwriteState.NoToAll = false;
      break;
    case '0':
      g_OverwriteState.YesToAll = false;
      g_OverwriteState.NoToAll = false;
      break;
    case '2':
      g_OverwriteState.YesToAll = false;
      g_OverwriteState.NoToAll = true;
      break;
    default:
      break;
  }
}

void SetLicenseText(char* text) {
  ReleaseLicenseText();
  g_ScriptSettings.LicenseText = text;
}

}  // namespace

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
  const char* after = ScanBlock(position, text, &length);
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

void AppendScriptText(const char* text) {
  static const char SEPARATOR[] = "<br>";
  char* current = g_ScriptSettings.ScriptText;
  const size_t currentLength = current != nullptr ? std::strlen(current) : 0;
  const size_t separatorLength = currentLength > 0 ? sizeof SEPARATOR - 1 : 0;
  const size_t textLength = std::strlen(text);
  char* joined = static_cast<char*>(std::realloc(current, currentLength + separatorLength + textLength + 1));
  if (joined == nullptr) ReportMemoryError();
  std::memcpy(joined + currentLength, SEPARATOR, separatorLength);
  std::memcpy(joined + currentLength + separatorLength, text, textLength + 1);
  g_ScriptSettings.ScriptText = joined;
}

void RunScript(UiWindow window, const char* script, int phase) {
  if (script == nullptr || *script == 0) return;
  char name[SCRIPT_LINE_SIZE];
  char value[SCRIPT_LINE_SIZE];
  char arguments[SCRIPT_ARGUMENT_COUNT][SCRIPT_LINE_SIZE];

  const char* p = script;
  while (p != nullptr) {
    bool truncated = false;
    bool hasValue = false;
    const char* next = ReadScriptLine(p, name, value, SCRIPT_LINE_SIZE, &truncated, &hasValue);
    if (next == nullptr) break;
    p = next;
    const char* argument = value;
    for (int i = 0; i < SCRIPT_ARGUMENT_COUNT; i++)
      argument = NextScriptArgument(argument, arguments[i], SCRIPT_LINE_SIZE);

    switch (FindCommand(name)) {
      case SCRIPT_COMMAND_DELETE:
        if (phase == SCRIPT_PHASE_BEFORE_EXTRACT) DeleteScriptEntries(value);
        break;
      case SCRIPT_COMMAND_TEXT:
        if (hasValue) {
          if (phase == SCRIPT_PHASE_DIALOG) AppendScriptText(value);
        } else if (phase == SCRIPT_PHASE_DIALOG) {
          char* block = ReadScriptBlock(p, &p);
          AppendScriptText(block);
          std::free(block);
        } else {
          p = ScanBlock(p, nullptr, nullptr);
        }
        break;
      case SCRIPT_COMMAND_TITLE:
        if (phase == SCRIPT_PHASE_DIALOG && window != nullptr) FrontEndSetCaption(window, value);
        break;
      case SCRIPT_COMMAND_PATH:
        if (phase == SCRIPT_PHASE_DIALOG) ApplyPathCommand(window, value);
        break;
      case SCRIPT_COMMAND_SILENT:
        ApplySilent(value);
        break;
      case SCRIPT_COMMAND_OVERWRITE:
        ApplyOverwrite(value);
        break;
      case SCRIPT_COMMAND_SETUP:
        if (phase == SCRIPT_PHASE_EXIT) RunProgram(value, false);
        break;
      case SCRIPT_COMMAND_TEMPMODE:
        if (phase == SCRIPT_PHASE_INIT) {
          g_ScriptSettings.TempModeActive = true;
          if (g_ScriptSettings.SilentMode == 0) g_ScriptSettings.SilentMode = 2;
          // A run that ends on a fatal error still removes the folder.
          g_TerminateCleanup = DeleteTempFolder;
        } else if (phase == SCRIPT_PHASE_AFTER_LICENSE) {
          StartTempMode(window, value, arguments[0], arguments[1]);
        }
        break;
      case SCRIPT_COMMAND_LICENSE:
        if (phase == SCRIPT_PHASE_LICENSE) {
          if (value[0] != 0 && window != nullptr) FrontEndSetCaption(window, value);
          SetLicenseText(ReadScriptBlock(p, &p));
        } else {
          p = ScanBlock(p, nullptr, nullptr);
        }
        break;
      case SCRIPT_COMMAND_PRESETUP:
        if (phase == SCRIPT_PHASE_PRESETUP) RunProgram(value, true);
        break;
      case SCRIPT_COMMAND_SHORTCUT:
        if (phase == SCRIPT_PHASE_AFTER_EXTRACT)
          ApplyShortcutCommand(arguments[0], arguments[1], arguments[2], arguments[3], arguments[4], arguments[5]);
        break;
      case SCRIPT_COMMAND_SAVEPATH:
        if (phase == SCRIPT_PHASE_INIT) g_ScriptSettings.SavePathEnabled = true;
        break;
      case SCRIPT_COMMAND_EXTSIGN:  // recognised, and nothing to do
      default:
        break;
    }
  }
}
