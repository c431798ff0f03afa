// The script check; see script_check.h.
//
// The walk is the module's scan: ReadScriptLine for each line and, after a
// Text line without "=" or a License line, ScanScriptBlock over the block,
// whose lines are text and never commands. Lines that are plainly comments
// (anything that does not start like a word) are never findings; a word
// that is not a command is one when it has a value ("Titel=Setup") or is
// one slip away from a command ("Savepaht").
#include "sfx/script_check.h"

#include <cstring>

#include "platform/format_text.h"
#include "sfx/script_syntax.h"

namespace {

constexpr size_t FINDING_SIZE = 512;
// A name shown in a finding is cut to this many characters.
constexpr int SHOWN_NAME = 40;

struct CheckState {
  ScriptFindingSink Sink;
  void* Context;
  int Line = 1;
  int Findings = 0;
};

void Report(CheckState& state, const char* text) {
  state.Findings++;
  state.Sink(state.Context, state.Line, text);
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsWordStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// A name made of ASCII letters and digits only, starting with a letter.
bool IsWord(const char* name) {
  if (!IsWordStart(name[0])) return false;
  for (const char* p = name; *p != 0; p++)
    if (!IsWordStart(*p) && !(*p >= '0' && *p <= '9')) return false;
  return true;
}

// The edits (insert, delete, change, swap of neighbours) that turn a into b,
// ignoring case; anything above limit counts as limit + 1. Command words are
// short, so the table is small and fixed.
int EditDistance(const char* a, const char* b, int limit) {
  constexpr int MAX = 24;
  const int n = static_cast<int>(std::strlen(a));
  const int m = static_cast<int>(std::strlen(b));
  if (n >= MAX || m >= MAX) return limit + 1;
  int d[MAX][MAX];
  for (int i = 0; i <= n; i++) d[i][0] = i;
  for (int j = 0; j <= m; j++) d[0][j] = j;
  for (int i = 1; i <= n; i++) {
    for (int j = 1; j <= m; j++) {
      const int cost = LowerAscii(a[i - 1]) == LowerAscii(b[j - 1]) ? 0 : 1;
      int best = d[i - 1][j - 1] + cost;
      if (d[i - 1][j] + 1 < best) best = d[i - 1][j] + 1;
      if (d[i][j - 1] + 1 < best) best = d[i][j - 1] + 1;
      if (i > 1 && j > 1 && LowerAscii(a[i - 1]) == LowerAscii(b[j - 2]) &&
          LowerAscii(a[i - 2]) == LowerAscii(b[j - 1]) && d[i - 2][j - 2] + 1 < best)
        best = d[i - 2][j - 2] + 1;
      d[i][j] = best;
    }
  }
  return d[n][m] > limit ? limit + 1 : d[n][m];
}

// The command a slip of at most limit edits away from name, or
// SCRIPT_COMMAND_NONE.
int NearestCommand(const char* name, int limit) {
  int nearest = SCRIPT_COMMAND_NONE;
  int distance = limit + 1;
  for (int command = 0; command < SCRIPT_COMMAND_COUNT; command++) {
    const int d = EditDistance(name, ScriptCommandWord(command), limit);
    if (d < distance) {
      distance = d;
      nearest = command;
    }
  }
  return nearest;
}

// The name with the blanks around it removed, into trimmed.
void Trim(const char* name, char* trimmed, size_t size) {
  while (*name == ' ' || *name == '\t') name++;
  size_t length = std::strlen(name);
  while (length > 0 && (name[length - 1] == ' ' || name[length - 1] == '\t')) length--;
  if (length >= size) length = size - 1;
  std::memcpy(trimmed, name, length);
  trimmed[length] = 0;
}

// A line whose name is no command: a finding when it was most likely meant
// as one.
void CheckUnknownName(CheckState& state, const char* name, bool hasValue) {
  char text[FINDING_SIZE];
  char trimmed[SCRIPT_LINE_SIZE];
  Trim(name, trimmed, sizeof trimmed);
  const int command = FindScriptCommand(trimmed);
  if (command != SCRIPT_COMMAND_NONE) {
    FormatTextArgs(text, sizeof text,
                   "\"%s\" has a blank before or after it and is no command: write it as \"%s%s\"", trimmed,
                   ScriptCommandWord(command), hasValue ? "=" : "");
    Report(state, text);
    return;
  }
  if (!IsWord(name)) return;  // a comment
  char shown[SHOWN_NAME + 1];
  Trim(name, shown, sizeof shown);
  const int nearest = NearestCommand(name, hasValue ? 2 : 1);
  if (nearest != SCRIPT_COMMAND_NONE) {
    FormatTextArgs(text, sizeof text, "unknown command \"%s\" (did you mean %s?); the line does nothing", shown,
                   ScriptCommandWord(nearest));
    Report(state, text);
  } else if (hasValue) {
    FormatTextArgs(text, sizeof text, "unknown command \"%s\"; the line does nothing", shown);
    Report(state, text);
  }
}

// The value of a known command, where only some values mean something.
void CheckValue(CheckState& state, int command, const char* value, bool hasValue) {
  char text[FINDING_SIZE];
  char shown[SHOWN_NAME + 1];
  Trim(value, shown, sizeof shown);
  switch (command) {
    case SCRIPT_COMMAND_SILENT:
      if (hasValue && value[0] != 0 && !(value[0] >= '0' && value[0] <= '9')) {
        FormatTextArgs(text, sizeof text, "Silent=%s is not a digit 0 to 9; it is taken as Silent=2", shown);
        Report(state, text);
      } else if (hasValue && value[0] != 0 && value[1] != 0) {
        FormatTextArgs(text, sizeof text, "Silent=%s: only its first character counts", shown);
        Report(state, text);
      }
      break;
    case SCRIPT_COMMAND_OVERWRITE:
      if (hasValue && value[0] != 0 && (std::strchr("012", value[0]) == nullptr || value[1] != 0)) {
        FormatTextArgs(text, sizeof text,
                       "Overwrite=%s is out of range: 0 asks, 1 replaces, 2 skips existing files; the line does "
                       "nothing",
                       shown);
        Report(state, text);
      }
      break;
    case SCRIPT_COMMAND_SETUP:
    case SCRIPT_COMMAND_PRESETUP:
      if (value[0] == 0) {
        FormatTextArgs(text, sizeof text, "%s needs a command line after \"=\"", ScriptCommandWord(command));
        Report(state, text);
      }
      break;
    case SCRIPT_COMMAND_PATH:
      if (std::strlen(value) >= 1024) Report(state, "Path of 1024 characters or more is ignored");
      break;
    case SCRIPT_COMMAND_SHORTCUT: {
      char place[SCRIPT_LINE_SIZE];
      char target[SCRIPT_LINE_SIZE];
      const char* rest = NextScriptArgument(value, place, sizeof place);
      NextScriptArgument(rest, target, sizeof target);
      if (place[0] != 0 && std::strchr("DSPTdspt", place[0]) == nullptr) {
        FormatTextArgs(text, sizeof text, "Shortcut place \"%s\" is none of D, S, P, T; it is taken as D (desktop)",
                       place);
        Report(state, text);
      }
      if (target[0] == 0) Report(state, "Shortcut needs a target as its second argument");
      break;
    }
    default:
      break;
  }
}

// The line breaks between from and to: the lines the walk passed.
int LineBreaks(const char* from, const char* to) {
  int breaks = 0;
  for (const char* p = from; p < to; p++)
    if (*p == '\n' || (*p == '\r' && p[1] != '\n')) breaks++;
  return breaks;
}

}  // namespace

int CheckScript(const char* script, ScriptFindingSink sink, void* context) {
  CheckState state;
  state.Sink = sink;
  state.Context = context;
  if (script == nullptr) return 0;
  char name[SCRIPT_LINE_SIZE];
  char value[SCRIPT_LINE_SIZE];
  const char* p = script;
  for (;;) {
    bool truncated = false;
    bool hasValue = false;
    const char* next = ReadScriptLine(p, name, value, SCRIPT_LINE_SIZE, &truncated, &hasValue);
    if (next == nullptr) break;
    if (truncated) Report(state, "line longer than 4095 characters: the rest is read as a line of its own");
    const int command = FindScriptCommand(name);
    if (command == SCRIPT_COMMAND_NONE)
      CheckUnknownName(state, name, hasValue);
    else
      CheckValue(state, command, value, hasValue);
    state.Line += LineBreaks(p, next);
    p = next;
    const bool opensBlock = command == SCRIPT_COMMAND_LICENSE || (command == SCRIPT_COMMAND_TEXT && !hasValue);
    if (opensBlock) {
      next = ScanScriptBlock(p, nullptr, nullptr);
      if (next == nullptr) break;
      state.Line += LineBreaks(p, next);
      p = next;
    }
  }
  return state.Findings;
}
