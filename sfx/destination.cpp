// The destination folder: resolving Path values, the remembered folders of
// SavePath, and entering the folder.
#include "sfx/destination.h"

#include <cstring>

#include "report/error_reporter.h"
#include "platform/file_system.h"
#include "platform/format_text.h"
#include "platform/path_utils.h"
#include "sfx/script_settings.h"
#include "sfx/sfx_system.h"

namespace {

// Longest folder text, terminator not counted.
constexpr size_t FOLDER_LENGTH_LIMIT = NAME_SIZE - 1;

// Puts value where Path sends it, into result (NAME_SIZE).
void ResolvePathValue(const char* value, char* result) {
  if (value[0] == '.' && IsPathValueSeparator(value[1])) {
    std::strcpy(result, value + 2);  // relative to the current folder
    return;
  }
  if (IsPathValueSeparator(value[0]) || (value[0] != 0 && value[1] == ':')) {
    std::strcpy(result, value);
    return;
  }
  // A bare folder name goes under the Program Files folder.
  char programFiles[NAME_SIZE];
  if (!GetProgramFilesFolder(programFiles) || programFiles[0] == 0) {
    std::strcpy(result, value);
    return;
  }
  size_t length = std::strlen(programFiles);
  if (!IsPathSeparator(static_cast<unsigned char>(*LastCharOf(programFiles))) && length < FOLDER_LENGTH_LIMIT) {
    programFiles[length++] = '\\';
    programFiles[length] = 0;
  }
  std::strcpy(result, programFiles);
  const size_t valueLength = std::strlen(value);
  if (length + valueLength < FOLDER_LENGTH_LIMIT) std::memcpy(result + length, value, valueLength + 1);
}

}  // namespace

void ApplyPathCommand(UiWindow dialog, const char* value) {
  if (value[0] == '"') value++;
  if (std::strlen(value) >= NAME_SIZE) return;
  char result[NAME_SIZE];
  ResolvePathValue(value, result);
  const size_t length = std::strlen(result);
  if (length > 0 && result[length - 1] == '"') result[length - 1] = 0;

  std::strcpy(g_ScriptSettings.ScriptPath, result);
  LoadDestination(result);
  if (dialog == nullptr) return;
  FrontEndSetDestination(dialog, result);
  FrontEndAddDestinationChoice(dialog, g_ScriptSettings.ScriptPath);
  if (std::strcmp(result, g_ScriptSettings.ScriptPath) != 0) FrontEndAddDestinationChoice(dialog, result);
}

void MakeDestinationValueName(const char* folder, char* name) {
  size_t i = 0;
  for (; folder[i] != 0 && i < NAME_SIZE - 1; i++) {
    const char c = folder[i];
    name[i] = c == ':' || c == '\\' || c == '/' ? '%' : c;
  }
  name[i] = 0;
}

void LoadDestination(char* folder) {
  if (!g_ScriptSettings.SavePathEnabled) return;
  char name[NAME_SIZE];
  MakeDestinationValueName(folder, name);
  char stored[NAME_SIZE];
  if (ReadStoredDestination(name, stored)) std::strcpy(folder, stored);
}

void SaveDestination(const char* folder) {
  if (!g_ScriptSettings.SavePathEnabled || g_ScriptSettings.ScriptPath[0] == 0) return;
  char name[NAME_SIZE];
  MakeDestinationValueName(g_ScriptSettings.ScriptPath, name);
  WriteStoredDestination(name, folder);
}

bool EnterDestination(const char* folder) {
  char path[NAME_SIZE];
  std::strncpy(path, folder, FOLDER_LENGTH_LIMIT);
  path[FOLDER_LENGTH_LIMIT] = 0;
  // The folders are made at each "\"; a folder typed with "/" gets its
  // missing parents made too.
  char withBackslashes[NAME_SIZE];
  ToBackslashes(path, withBackslashes, sizeof withBackslashes);
  if (path[0] != 0) CreatePath(withBackslashes, nullptr, false);
  if (path[0] == 0 || !SetCurrentFolder(path)) {
    char text[2 * NAME_SIZE];
    FormatTextArgs(text, sizeof text, "\"%s\"\n%s", path, LoadMessage(MSG_FOLDER_NOT_ACCESSIBLE));
    FrontEndShowErrorBox(text, LoadMessage(MSG_ERROR));
    SetExitCode(EXITCODE_WARNING);
    LogErrorLine(nullptr);  // counted, with nothing in the pane
    return false;
  }
  SaveDestination(path);
  return true;
}
