// The scan of the SFX script that carries out the commands of one phase
// (the syntax it reads is in sfx/script_syntax.cpp).
//
// Blocks (the lines after Text without "=" and after License) belong to
// their command: the scan goes on after a block's closing line in every
// phase, so a licence or text line that happens to look like a command never
// acts as one.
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

    switch (FindScriptCommand(name)) {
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
          p = ScanScriptBlock(p, nullptr, nullptr);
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
          p = ScanScriptBlock(p, nullptr, nullptr);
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
