// The replace question: the state the script and the "to All" buttons set
// answers it without a dialog; otherwise the front end asks, and the
// button pressed becomes the answer with its side effect.
#include "extract/overwrite_prompt.h"

#include "platform/file_system.h"
#include "report/error_reporter.h"
#include "report/front_end.h"

namespace {

int ReplaceButton(const char* name, int64_t newSize, uint32_t newDosTime, bool newIsFolder) {
  if (g_OverwriteState.YesToAll) return REPLACE_YES;
  if (g_OverwriteState.NoToAll) return REPLACE_NO;
  return FrontEndAskReplace(name, newSize, newDosTime, newIsFolder);
}

}  // namespace

char AskOverwrite(char* name, size_t size, int64_t newSize, uint32_t newDosTime, bool newIsFolder) {
  for (;;) {
    switch (ReplaceButton(name, newSize, newDosTime, newIsFolder)) {
      case REPLACE_YES_TO_ALL:
        g_OverwriteState.YesToAll = true;
        [[fallthrough]];
      case REPLACE_YES:
        // A read-only file must not refuse its replacement.
        ClearAttributes(name, nullptr);
        return 'Y';
      case REPLACE_NO_TO_ALL:
        g_OverwriteState.NoToAll = true;
        [[fallthrough]];
      case REPLACE_NO:
        return 'N';
      case REPLACE_RENAME:
        // A cancelled rename puts the same question again.
        if (FrontEndAskRename(name, size)) return 'R';
        break;
      case REPLACE_CANCEL:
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
