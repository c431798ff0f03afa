// Creating an output file where an existing file may stand in the way.
#include "extract/create_output.h"

#include <cstring>

#include "extract/extraction_run.h"
#include "platform/file_object.h"
#include "platform/file_system.h"

namespace {

// The replace question. Until the prompt dialogs exist nobody can be
// asked, and the answer is "no": an existing file is kept.
char AskReplace(char* name, uint32_t dosTime, int64_t unpackedSize, bool folder) {
  (void)name;
  (void)dosTime;
  (void)unpackedSize;
  (void)folder;
  return 'N';
}

}  // namespace

bool CreateOutput(ExtractionSettings& settings, FileObject* output, const char* name, const WideChar* wide,
                  uint32_t dosTime, int64_t unpackedSize, bool* skipped) {
  *skipped = false;
  if (FileExists(name, wide)) {
    if (settings.OverwriteMode == OVERWRITE_NONE) {
      *skipped = true;
      return false;
    }
    if (settings.OverwriteMode == OVERWRITE_ASK) {
      char answerName[NAME_SIZE];
      std::strncpy(answerName, name, NAME_SIZE - 1);
      answerName[NAME_SIZE - 1] = 0;
      if (AskReplace(answerName, dosTime, unpackedSize, output == nullptr) != 'Y') {
        *skipped = true;
        return false;
      }
    }
  }
  if (output != nullptr && output->Create(name, wide)) return true;
  // A read-only file must not block, and the entry's folders may be missing.
  ClearAttributes(name, wide);
  CreatePath(name, wide, true);
  if (output != nullptr) return output->Create(name, wide);
  return DeleteByName(name, wide);
}
