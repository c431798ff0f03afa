// Creating an output file where an existing file may stand in the way: the
// replace question with its answers, and the 8.3 alias trap of file
// systems that give long names a short one.
#include "extract/create_output.h"

#include <cstring>

#include "extract/extraction_run.h"
#include "extract/overwrite_prompt.h"
#include "platform/charset.h"
#include "platform/file_object.h"
#include "platform/file_system.h"
#include "platform/format_text.h"
#include "platform/path_utils.h"
#include "platform/sys_calls.h"
#include "report/error_reporter.h"

OverwriteState g_OverwriteState;

namespace {

// Temporary names of the alias fix: "rtmp<n>" for n = 0, 123, 246, ...
constexpr int ALIAS_TEMP_STEP = 123;
constexpr int ALIAS_TEMP_LIMIT = 10000;

// name with its file-name part replaced by part, into out (NAME_SIZE).
void WithNamePart(const char* name, const char* part, char* out) {
  const size_t folder = static_cast<size_t>(NamePartOf(name) - name);
  const size_t length = std::strlen(part);
  if (folder + length >= NAME_SIZE) {
    out[0] = 0;  // no such name: the callers find nothing there
    return;
  }
  std::memmove(out, name, folder);
  std::memcpy(out + folder, part, length + 1);
}

// True when an existing file's 8.3 alias is name's file-name part while its
// long name is another: writing to name would write into that file.
bool IsAliasOfOtherFile(const char* name, const WideChar* wide, FoundEntry& found) {
  if (!FindSingleName(name, wide, found)) return false;
  if (found.Name[0] == 0 || found.ShortName[0] == 0) return false;
  if (CompareNoCase(NamePartOf(found.Name), found.ShortName) == 0) return false;
  return CompareNoCase(NamePartOf(name), found.ShortName) == 0;
}

// True when the file at longPath answers to name's file-name part as its
// alias. Where aliases follow from the long name itself rather than from
// the order in which files took them (as under Wine), moving the file back
// gives it the same alias again.
bool HasAliasOf(const char* longPath, const char* name) {
  FoundEntry found;
  return FindSingleName(longPath, nullptr, found) && found.ShortName[0] != 0 &&
         CompareNoCase(NamePartOf(name), found.ShortName) == 0;
}

// A name of the output's folder that does not exist, or false.
bool FreeTemporaryName(const char* name, char* temporary) {
  for (int n = 0; n < ALIAS_TEMP_LIMIT; n += ALIAS_TEMP_STEP) {
    char part[16];
    FormatTextArgs(part, sizeof part, "rtmp%d", n);
    WithNamePart(name, part, temporary);
    if (!FileExists(temporary, nullptr)) return true;
  }
  return false;
}

// The rename answer: a bare name stays in the entry's folder, a name with
// a folder of its own is taken as it stands.
void ApplyNewName(char* name, const char* answer) {
  char renamed[NAME_SIZE];
  if (NamePartOf(answer) == answer)
    WithNamePart(name, answer, renamed);
  else
    std::memcpy(renamed, answer, NAME_SIZE);
  std::memcpy(name, renamed, NAME_SIZE);
}

// Settles an existing name: true when the way is to be cleared for it
// (replace, or the name is free after a rename or the alias fix), false
// when the entry is skipped.
bool SettleExistingName(int mode, char* name, WideChar* wide, int64_t unpackedSize, uint32_t dosTime,
                        bool folder, bool* skipped, bool* heldByAliasFix) {
  bool aliasTried = false;
  while (FileExists(name, wide != nullptr && wide[0] != 0 ? wide : nullptr)) {
    const WideChar* wideName = wide != nullptr && wide[0] != 0 ? wide : nullptr;
    if (!aliasTried) {
      aliasTried = true;
      // Free now, or held by the fix's own empty file, which the entry
      // replaces.
      if (FreeShortNameClash(name, wideName)) {
        *heldByAliasFix = FileExists(name, wideName);
        return true;
      }
    }
    if (mode == OVERWRITE_NONE) {
      *skipped = true;
      return false;
    }
    if (mode == OVERWRITE_ALL) return true;
    char answer[NAME_SIZE];
    std::memcpy(answer, name, NAME_SIZE);
    FoundEntry found;
    // The alias fix failed: replacing would truncate an unrelated file.
    // Replace-all is no answer for it; only the user's own is.
    if (g_OverwriteState.YesToAll && IsAliasOfOtherFile(name, wideName, found)) {
      LogErrorLine(LoadMessage(MSG_ALIAS_OF_OTHER_FILE), name, found.Name);
      SetExitCode(EXITCODE_WARNING);
      *skipped = true;
      return false;
    }
    switch (AskOverwrite(answer, sizeof answer, unpackedSize, dosTime, folder)) {
      case 'Y':
        return true;
      case 'N':
        *skipped = true;
        return false;
      case 'R':
        ApplyNewName(name, answer);
        if (wide != nullptr) wide[0] = 0;
        break;
      default:
        TerminateWithCode(EXITCODE_USER_BREAK);
    }
  }
  return true;
}

}  // namespace

// The output is always a new file: an entry that stood at its name (a file,
// a link, a dangling link) is removed first, so that nothing is written
// through a link and the other names of a hard-linked file keep their bytes.
bool CreateOutput(ExtractionSettings& settings, FileObject* output, char* name, WideChar* wide, uint32_t dosTime,
                  int64_t unpackedSize, bool* skipped) {
  *skipped = false;
  // A name that is free, as most are, is taken at once.
  if (output != nullptr && output->CreateNew(name, wide != nullptr && wide[0] != 0 ? wide : nullptr)) return true;
  // The installer always asks (mode 0): the script's choice to replace or
  // skip every file lives in the question's own state.
  bool held = false;
  if (!SettleExistingName(settings.OverwriteMode, name, wide, unpackedSize, dosTime, output == nullptr, skipped,
                          &held))
    return false;
  const WideChar* wideName = wide != nullptr && wide[0] != 0 ? wide : nullptr;
  // The alias fix's own empty file keeps the alias only while it stays.
  if (held && output != nullptr) return output->Create(name, wideName);
  // A read-only file must not block its deletion.
  if (FileExists(name, wideName)) {
    ClearAttributes(name, wideName);
    const bool deleted = DeleteByName(name, wideName);
    if (output == nullptr) return deleted;
    if (output->CreateNew(name, wideName)) return true;
  }
  // The entry's folders may be missing.
  CreatePath(name, wideName, true);
  if (output != nullptr) return output->CreateNew(name, wideName);
  return DeleteByName(name, wideName);
}

bool FreeShortNameClash(const char* name, const WideChar* wide) {
  FoundEntry found;
  if (!IsAliasOfOtherFile(name, wide, found)) return false;
  char temporary[NAME_SIZE];
  if (!FreeTemporaryName(name, temporary)) return false;
  char longPath[NAME_SIZE];
  WithNamePart(name, NamePartOf(found.Name), longPath);
  if (!g_SysCalls.Rename(longPath, nullptr, temporary, nullptr)) return false;
  // An empty file under the alias's name holds the alias while the long
  // name comes back, which then gets another one.
  FileObject holder;
  const bool holding = !FileExists(name, nullptr) && holder.Create(name, nullptr);
  const bool restored = g_SysCalls.Rename(temporary, nullptr, longPath, nullptr);
  if (!holding) return restored && !FileExists(name, nullptr);
  // Where the long name brings its alias back with it, the empty file keeps
  // the name: a file of that very name is found before any alias.
  if (restored && HasAliasOf(longPath, name)) return holder.Close();
  holder.CloseAndDelete();
  return restored;
}
