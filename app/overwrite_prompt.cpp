// The replace question: the command line's --overwrite, the state the
// script and the "to All" buttons set, or in a silent run the rule that
// keeps the existing file, answer it without a dialog; otherwise the front
// end asks, and the button pressed becomes the answer with its side effect.
// Each answer is written to the run's log with what settled it.
#include "extract/overwrite_prompt.h"

#include "app/command_line.h"
#include "app/run_log.h"
#include "extract/extraction_run.h"
#include "platform/file_system.h"
#include "platform/format_text.h"
#include "report/error_reporter.h"
#include "report/front_end.h"

namespace {

int ReplaceButton(const char* name, int64_t newSize, uint32_t newDosTime, bool newIsFolder, const char** source) {
  // --overwrite has been put into the state when the run started; an
  // answer for all given since, or the script's Overwrite, put it there too.
  const bool fromSwitch = g_Switches.Overwrite == OVERWRITE_ALL || g_Switches.Overwrite == OVERWRITE_NONE;
  *source = fromSwitch ? "command line" : "to all";
  if (g_OverwriteState.YesToAll) return REPLACE_YES;
  if (g_OverwriteState.NoToAll) return REPLACE_NO;
  if (g_ErrorReporter.Unattended) {
    *source = "silent run";
    LogNoticeLine(LoadMessage(MSG_KEPT_EXISTING), name);
    SetExitCode(EXITCODE_WARNING);
    return REPLACE_NO;
  }
  *source = "user";
  return FrontEndAskReplace(name, newSize, newDosTime, newIsFolder);
}

void LogReplaceAnswer(const char* name, const char* answer, const char* source) {
  char question[NAME_SIZE + 16];
  FormatTextArgs(question, sizeof question, "Replace %s", name);
  LogRunAnswer(question, answer, source);
}

}  // namespace

char AskOverwrite(char* name, size_t size, int64_t newSize, uint32_t newDosTime, bool newIsFolder) {
  for (;;) {
    const char* source = "";
    switch (ReplaceButton(name, newSize, newDosTime, newIsFolder, &source)) {
      case REPLACE_YES_TO_ALL:
        g_OverwriteState.YesToAll = true;
        [[fallthrough]];
      case REPLACE_YES:
        LogReplaceAnswer(name, "yes", source);
        // A read-only file must not refuse its replacement.
        ClearAttributes(name, nullptr);
        return 'Y';
      case REPLACE_NO_TO_ALL:
        g_OverwriteState.NoToAll = true;
        [[fallthrough]];
      case REPLACE_NO:
        LogReplaceAnswer(name, "no", source);
        return 'N';
      case REPLACE_RENAME:
        // A cancelled rename puts the same question again.
        if (FrontEndAskRename(name, size)) {
          LogReplaceAnswer(name, "rename", source);
          return 'R';
        }
        break;
      case REPLACE_CANCEL:
        LogReplaceAnswer(name, "cancel", source);
        g_ErrorReporter.CancelState = CANCEL_REQUESTED;
        return 'C';
      default:
        // Nobody can answer: asking again would never end, so it is Cancel.
        LogErrorLine(LoadMessage(MSG_REPLACE_NOT_SHOWN), name);
        g_ErrorReporter.CancelState = CANCEL_REQUESTED;
        return 'C';
    }
  }
}
