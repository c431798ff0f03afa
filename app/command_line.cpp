// The module's own switches (see command_line.h).
#include "app/command_line.h"

#include <cstring>

#include "extract/extraction_run.h"
#include "extract/overwrite_prompt.h"
#include "platform/charset.h"
#include "platform/format_text.h"
#include "sfx/argument_split.h"

CommandLineSwitches g_Switches;

namespace {

enum SwitchKind {
  SWITCH_SILENT,
  SWITCH_FOLDER,
  SWITCH_LOG,
  SWITCH_PASSWORD_FILE,
  SWITCH_OVERWRITE,
  SWITCH_LIST,
  SWITCH_TEST,
  SWITCH_EXTRACT,
  SWITCH_HELP,
  SWITCH_NO_SPACE_CHECK,
};

struct SwitchName {
  const char* Name;  // with its "-", "--" or "/"
  bool Slash;        // a "/" form, read only where slashSwitches holds
  bool TakesValue;
  SwitchKind Kind;
};

// "/D=DIR" and its kin carry their value after "="; the dash forms may
// also take it as the next word.
constexpr SwitchName SWITCH_NAMES[] = {
    {"-s", false, false, SWITCH_SILENT},
    {"/s", true, false, SWITCH_SILENT},
    {"-d", false, true, SWITCH_FOLDER},
    {"/D", true, true, SWITCH_FOLDER},
    {"--log", false, true, SWITCH_LOG},
    {"/LOG", true, true, SWITCH_LOG},
    {"--password-file", false, true, SWITCH_PASSWORD_FILE},
    {"/PASSWORDFILE", true, true, SWITCH_PASSWORD_FILE},
    {"--overwrite", false, true, SWITCH_OVERWRITE},
    {"/OVERWRITE", true, true, SWITCH_OVERWRITE},
    {"--list", false, false, SWITCH_LIST},
    {"/LIST", true, false, SWITCH_LIST},
    {"--test", false, false, SWITCH_TEST},
    {"/TEST", true, false, SWITCH_TEST},
    {"--extract", false, true, SWITCH_EXTRACT},
    {"/EXTRACT", true, true, SWITCH_EXTRACT},
    {"--help", false, false, SWITCH_HELP},
    {"/?", true, false, SWITCH_HELP},
    {"/HELP", true, false, SWITCH_HELP},
    {"--no-space-check", false, false, SWITCH_NO_SPACE_CHECK},
    {"/no-space-check", true, false, SWITCH_NO_SPACE_CHECK},
};

// One word of the tail: where it was written, and its value with the
// quotes taken off.
struct TailWord {
  const char* Start = nullptr;
  const char* End = nullptr;
  char Value[SCRIPT_LINE_SIZE] = {};
};

bool IsWordBlank(char c) { return c == ' ' || c == '\t'; }

// Reads the next word after p; false at the end of the tail.
bool NextWord(const char*& p, TailWord& word) {
  while (IsWordBlank(*p)) p++;
  if (*p == 0) return false;
  word.Start = p;
  p = ReadArgument(p, word.Value, sizeof word.Value);
  word.End = p;
  return true;
}

// The switch a word names, with the position of its "=value" (or null).
const SwitchName* FindSwitch(const char* word, bool slashSwitches, const char** inlineValue) {
  *inlineValue = nullptr;
  for (const SwitchName& name : SWITCH_NAMES) {
    if (name.Slash && !slashSwitches) continue;
    const size_t length = std::strlen(name.Name);
    if (CompareNoCaseN(word, name.Name, length) != 0) continue;
    if (word[length] == 0) return &name;
    if (word[length] == '=' && name.TakesValue) {
      *inlineValue = word + length + 1;
      return &name;
    }
  }
  return nullptr;
}

void KeepWord(CommandLineSwitches& out, const TailWord& word) {
  const size_t used = std::strlen(out.PassedOn);
  const size_t length = static_cast<size_t>(word.End - word.Start);
  // A setup program is never given a part of the words it was meant to get;
  // the tail, at most one script line long, always fits.
  if (used + 1 + length >= sizeof out.PassedOn) return;
  out.PassedOn[used] = ' ';
  std::memcpy(out.PassedOn + used + 1, word.Start, length);
  out.PassedOn[used + 1 + length] = 0;
}

bool Refuse(CommandLineSwitches& out, int messageId, const char* first, const char* second = "") {
  FormatTextArgs(out.Problem, sizeof out.Problem, LoadMessage(messageId), first, second);
  return false;
}

bool CopyValue(char* destination, const char* value) {
  const size_t length = std::strlen(value);
  if (length >= NAME_SIZE) return false;
  std::memcpy(destination, value, length + 1);
  return true;
}

// One inspection at a time; --help goes with anything, and wins.
bool SetAction(CommandLineSwitches& out, ModuleAction action, const char* name, const char*& actionName) {
  if (out.Action == ACTION_HELP) return true;
  if (action != ACTION_HELP && out.Action != ACTION_INSTALL && out.Action != action)
    return Refuse(out, MSG_SWITCHES_CONFLICT, actionName, name);
  out.Action = action;
  actionName = name;
  return true;
}

bool TakeOverwrite(CommandLineSwitches& out, const char* name, const char* value) {
  static const char* const VALUES[] = {"ask", "all", "none"};
  static const int MODES[] = {OVERWRITE_ASK, OVERWRITE_ALL, OVERWRITE_NONE};
  for (int i = 0; i < 3; i++) {
    if (CompareNoCase(value, VALUES[i]) == 0) {
      out.Overwrite = MODES[i];
      out.OverwriteGiven = true;
      return true;
    }
  }
  return Refuse(out, MSG_BAD_SWITCH_VALUE, name, value);
}

}  // namespace

bool ParseSwitches(const char* tail, bool slashSwitches, CommandLineSwitches& out) {
  out = CommandLineSwitches();
  if (tail == nullptr) return true;
  TailWord word;
  TailWord valueWord;
  const char* actionName = "";
  bool folderGiven = false;
  for (const char* p = tail; NextWord(p, word);) {
    if (std::strcmp(word.Value, "--") == 0) {
      // The rest is the setup program's, word for word.
      for (; NextWord(p, word);) KeepWord(out, word);
      break;
    }
    const char* inlineValue = nullptr;
    const SwitchName* name = FindSwitch(word.Value, slashSwitches, &inlineValue);
    if (name == nullptr) {
      if (word.Value[0] == '-' && word.Value[1] == '-') return Refuse(out, MSG_UNKNOWN_SWITCH, word.Value);
      KeepWord(out, word);
      continue;
    }
    const char* value = inlineValue;
    if (name->TakesValue && value == nullptr && !name->Slash) {
      // The next word is the value unless it is a switch of its own.
      const char* next = p;
      if (NextWord(next, valueWord) && valueWord.Value[0] != '-') {
        value = valueWord.Value;
        p = next;
      }
    }
    if (name->TakesValue && (value == nullptr || value[0] == 0))
      return Refuse(out, MSG_SWITCH_NEEDS_VALUE, name->Name);
    switch (name->Kind) {
      case SWITCH_SILENT:
        // Read by the program entry's own rule; setup programs get it.
        KeepWord(out, word);
        break;
      case SWITCH_FOLDER:
      case SWITCH_EXTRACT:
        if (folderGiven) return Refuse(out, MSG_SWITCHES_CONFLICT, "-d", "--extract");
        folderGiven = true;
        if (!CopyValue(out.Folder, value)) return Refuse(out, MSG_SWITCH_NEEDS_VALUE, name->Name);
        if (name->Kind == SWITCH_EXTRACT && !SetAction(out, ACTION_EXTRACT, name->Name, actionName)) return false;
        break;
      case SWITCH_LOG:
        if (!CopyValue(out.LogFile, value)) return Refuse(out, MSG_SWITCH_NEEDS_VALUE, name->Name);
        break;
      case SWITCH_PASSWORD_FILE:
        if (!CopyValue(out.PasswordFile, value)) return Refuse(out, MSG_SWITCH_NEEDS_VALUE, name->Name);
        break;
      case SWITCH_OVERWRITE:
        if (!TakeOverwrite(out, name->Name, value)) return false;
        break;
      case SWITCH_LIST:
        if (!SetAction(out, ACTION_LIST, name->Name, actionName)) return false;
        break;
      case SWITCH_TEST:
        if (!SetAction(out, ACTION_TEST, name->Name, actionName)) return false;
        break;
      case SWITCH_HELP:
        SetAction(out, ACTION_HELP, name->Name, actionName);
        break;
      case SWITCH_NO_SPACE_CHECK:
        out.SkipSpaceCheck = true;
        break;
    }
  }
  return true;
}

void ApplyOverwriteSwitch() {
  if (!g_Switches.OverwriteGiven) return;
  g_OverwriteState.YesToAll = g_Switches.Overwrite == OVERWRITE_ALL;
  g_OverwriteState.NoToAll = g_Switches.Overwrite == OVERWRITE_NONE;
}
