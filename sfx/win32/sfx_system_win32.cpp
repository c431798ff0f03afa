// The Win32 side of the installer actions: the calls the script, the
// destination and the setup programs are defined by (environment expansion,
// the registry, the shell's folder deletion and program start).
#include "platform/win32/win32_api.h"

#include <shellapi.h>

#include <cstdlib>
#include <cstring>

#include "report/error_reporter.h"
#include "platform/file_system.h"
#include "platform/path_utils.h"
#include "platform/sys_calls.h"
#include "sfx/sfx_system.h"

namespace {

const char DESTINATION_KEY[] = "Software\\Ostrel SFX";
const char WINDOWS_KEY[] = "Software\\Microsoft\\Windows\\CurrentVersion";

// A registry text value into a NAME_SIZE buffer, always terminated.
bool QueryText(HKEY root, const char* keyName, const char* valueName, char* text) {
  HKEY key;
  if (RegOpenKeyExA(root, keyName, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  DWORD size = NAME_SIZE;
  DWORD type = 0;
  const LONG result = RegQueryValueExA(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS) return false;
  // The data need not end with a terminator of its own.
  text[size < NAME_SIZE ? size : NAME_SIZE - 1] = 0;
  return true;
}

bool IsWindowsNt4() {
  OSVERSIONINFOA version;
  std::memset(&version, 0, sizeof version);
  version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!GetVersionExA(&version)) return false;
#pragma GCC diagnostic pop
  return version.dwPlatformId == VER_PLATFORM_WIN32_NT && version.dwMajorVersion == 4;
}

}  // namespace

void ExpandScriptValue(const char* value, char* destination, size_t capacity) {
  if (capacity == 0) return;
  const DWORD needed = ExpandEnvironmentStringsA(value, destination, static_cast<DWORD>(capacity));
  if (needed == 0) {
    lstrcpynA(destination, value, static_cast<int>(capacity));
    return;
  }
  if (needed <= capacity) return;
  // Too long for the buffer: expand in full, then cut.
  char* full = static_cast<char*>(std::malloc(needed));
  if (full == nullptr) ReportMemoryError();
  if (ExpandEnvironmentStringsA(value, full, needed) == 0)
    lstrcpynA(destination, value, static_cast<int>(capacity));
  else
    lstrcpynA(destination, full, static_cast<int>(capacity));
  std::free(full);
}

bool IsPathValueSeparator(char c) { return c == '\\'; }

bool GetProgramFilesFolder(char* folder) {
  return QueryText(HKEY_LOCAL_MACHINE, WINDOWS_KEY, "ProgramFilesDir", folder);
}

void GetTempFolder(char* folder) {
  const DWORD length = GetTempPathA(NAME_SIZE - 1, folder);
  if (length == 0 || length >= NAME_SIZE - 1) {
    folder[0] = 0;
    return;
  }
  if (folder[length - 1] != '\\') {
    folder[length] = '\\';
    folder[length + 1] = 0;
  }
}

bool GetCurrentFolder(char* folder) {
  const DWORD length = GetCurrentDirectoryA(NAME_SIZE, folder);
  return length > 0 && length < NAME_SIZE;
}

bool SetCurrentFolder(const char* folder) { return SetCurrentDirectoryA(folder) != FALSE; }

bool ReadStoredDestination(const char* valueName, char* folder) {
  char text[NAME_SIZE];
  if (!QueryText(HKEY_CURRENT_USER, DESTINATION_KEY, valueName, text)) return false;
  std::strcpy(folder, text);
  return true;
}

void WriteStoredDestination(const char* valueName, const char* folder) {
  HKEY key;
  DWORD disposition = 0;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, DESTINATION_KEY, 0, nullptr, 0, KEY_WRITE, nullptr, &key, &disposition) !=
      ERROR_SUCCESS)
    return;
  RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(folder),
                 static_cast<DWORD>(std::strlen(folder) + 1));
  RegCloseKey(key);
}

// The search does not say whether it went through a link on the way: the
// mask's folder is asked first, and a confined lookup finds no folder where
// a link or a junction stands.
void ForEachMaskMatch(const char* mask, bool (*visit)(const MaskMatch& match, void* context), void* context) {
  char folder[NAME_SIZE];
  CopyFolderPart(mask, folder);
  const size_t folderLength = std::strlen(folder);
  if (folderLength > 0) {
    char folderName[NAME_SIZE];
    std::memcpy(folderName, folder, folderLength - 1);  // without its final "\\"
    folderName[folderLength - 1] = 0;
    if (!IsFolderAttributes(g_SysCalls.GetAttr(folderName, nullptr))) return;
  }
  WIN32_FIND_DATAA data;
  const HANDLE find = FindFirstFileA(mask, &data);
  if (find == INVALID_HANDLE_VALUE) return;
  MaskMatch match;
  do {
    const char* name = data.cFileName;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    const size_t nameLength = std::strlen(name);
    if (folderLength + nameLength >= NAME_SIZE) continue;
    std::memcpy(match.FullName, folder, folderLength);
    std::memcpy(match.FullName + folderLength, name, nameLength + 1);
    match.IsFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    match.IsLink = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (!visit(match, context)) break;
  } while (FindNextFileA(find, &data));
  FindClose(find);
}

bool EntryPresent(const char* name) { return GetFileAttributesA(name) != INVALID_FILE_ATTRIBUTES; }

bool FolderTreeDeletionAvailable() { return !IsWindowsNt4(); }

bool DeleteFolderTree(const char* folder) {
  // The shell call takes a list of names ended by an empty one.
  char from[NAME_SIZE + 1];
  const size_t length = std::strlen(folder);
  if (length >= NAME_SIZE) return false;
  std::memcpy(from, folder, length + 1);
  from[length + 1] = 0;
  SHFILEOPSTRUCTA operation;
  std::memset(&operation, 0, sizeof operation);
  operation.wFunc = FO_DELETE;
  operation.pFrom = from;
  operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;
  return SHFileOperationA(&operation) == 0 && !operation.fAnyOperationsAborted;
}

void ScheduleDeleteAtRestart(const char* name) {
  if (UseWideCalls()) MoveFileExA(name, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

bool SlashStartsParameters() { return true; }

bool LaunchProgram(const char* program, const char* parameters, bool installVerb, bool systemUi,
                   ProgramLaunch& launch) {
  launch = ProgramLaunch();
  SHELLEXECUTEINFOA info;
  std::memset(&info, 0, sizeof info);
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_CONNECTNETDRV | SEE_MASK_FLAG_DDEWAIT;
  if (!systemUi) info.fMask |= SEE_MASK_FLAG_NO_UI;
  info.lpVerb = installVerb ? "Install" : nullptr;
  info.lpFile = program;
  info.lpParameters = parameters;
  info.lpDirectory = nullptr;
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExA(&info)) return false;
  launch.Process = reinterpret_cast<intptr_t>(info.hProcess);
  launch.IsProgram = HasExtension(program, "exe");
  return true;
}

int WaitForProgram(ProgramLaunch& launch) {
  const HANDLE process = reinterpret_cast<HANDLE>(launch.Process);
  if (process == nullptr) return -1;
  WaitForInputIdle(process, 2000);
  // The dialog is hidden meanwhile; what arrives for it is dropped rather
  // than handled, so that no button acts while the program runs.
  while (WaitForSingleObject(process, 100) == WAIT_TIMEOUT) {
    MSG message;
    PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
  }
  DWORD code = 0;
  if (!GetExitCodeProcess(process, &code)) return -1;
  return static_cast<int>(code);
}

void CloseProgram(ProgramLaunch& launch) {
  if (launch.Process != 0) CloseHandle(reinterpret_cast<HANDLE>(launch.Process));
  launch.Process = 0;
}

void PauseMilliseconds(uint32_t milliseconds) { Sleep(milliseconds); }
