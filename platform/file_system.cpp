// File system operations by name that are the same on every system: they
// reach the system only through g_SysCalls.
#include "platform/file_system.h"

#include <cstring>

#include "platform/charset.h"
#include "platform/path_utils.h"
#include "platform/sys_calls.h"

// The attributes are set in a second step once the folder exists, and a failure there is ignored:
// the result is still MKDIR_OK.
MakeDirectoryResult MakeDirectory(const char* name, const WideChar* wide, uint32_t attributes) {
  if (g_SysCalls.MakeDir(name, wide)) {
    SetAttributesByName(name, wide, attributes);
    return MKDIR_OK;
  }
  const uint32_t error = LastSystemError();
  return error == SYSERR_FILE_NOT_FOUND || error == SYSERR_PATH_NOT_FOUND ? MKDIR_NO_PATH : MKDIR_FAILED;
}

// Makes the folders from the outermost inwards, since each needs its parent: "a\b\c" gives "a",
// then "a\b", then the whole path unless parentsOnly is set. Results are ignored, so a prefix that
// cannot be made does not stop the walk.
void CreatePath(const char* path, const WideChar* wide, bool parentsOnly) {
  const bool useWide = wide != nullptr && wide[0] != 0;
  char prefix[NAME_SIZE];
  WideChar widePrefix[NAME_SIZE];
  const char* p = path;
  const WideChar* w = wide;
  // The walks go on while their text lasts; with a wide path it decides
  // where the loop ends and where the folders are.
  for (;;) {
    // Stopping at NAME_SIZE keeps a prefix to at most NAME_SIZE - 1 units, which leaves room for
    // its terminator.
    const bool narrowDone = *p == 0 || static_cast<size_t>(p - path) >= NAME_SIZE;
    const bool wideDone = !useWide || *w == 0 || static_cast<size_t>(w - wide) >= NAME_SIZE;
    if (useWide ? wideDone : narrowDone) break;
    const bool isSeparator = useWide ? *w == '\\' : *p == '\\';
    if (isSeparator) {
      const WideChar* wideArgument = nullptr;
      if (useWide) {
        const size_t units = static_cast<size_t>(w - wide);
        std::memcpy(widePrefix, wide, units * sizeof(WideChar));
        widePrefix[units] = 0;
        wideArgument = widePrefix;
      }
      // The narrow text can end first only when the wide path leads, so widePrefix is already
      // filled when the narrow prefix is converted from it.
      if (!narrowDone) {
        const size_t bytes = static_cast<size_t>(p - path);
        std::memcpy(prefix, path, bytes);
        prefix[bytes] = 0;
      } else {
        prefix[0] = 0;
        if (!WideToAnsi(widePrefix, prefix, NAME_SIZE)) prefix[0] = 0;
      }
      MakeDirectory(prefix, wideArgument, 0);
    }
    if (!narrowDone) p = StepChar(p);
    if (useWide) w++;
  }
  // After a trailing separator nothing is left to make: for "a\b\" the loop has already made
  // "a\b".
  if (parentsOnly || path[0] == 0) return;
  if (!IsPathSeparator(static_cast<unsigned char>(*LastCharOf(path)))) MakeDirectory(path, wide, 0);
}

void SetFolderTimes(const char* name, const TimeRecord* modified, const TimeRecord* created,
                    const TimeRecord* accessed) {
  if (!UseWideCalls()) return;
  const uint32_t attributes = GetAttributesByName(name, nullptr);
  // INVALID_ATTRIBUTES has every bit set and would pass for read-only without the first test.
  const bool readOnly = attributes != INVALID_ATTRIBUTES && (attributes & FILE_ATTR_READONLY) != 0;
  if (readOnly) SetAttributesByName(name, nullptr, 0);
  // Windows opens a folder only with the backup flag.
  const OsHandle handle = g_SysCalls.Open(name, nullptr, ACCESS_WRITE, SHARE_READ | SHARE_WRITE,
                                          OPEN_MODE_OPEN_EXISTING, OPEN_FLAG_BACKUP_SEMANTICS);
  if (handle != OS_INVALID_HANDLE) {
    SystemTimes times;
    // The order here differs from this function's own parameters; all three share one type, so the
    // compiler would not catch a swap.
    ToSystemTimes(times, created, accessed, modified);
    g_SysCalls.SetTimes(handle, times.Present[0], times.Present[1], times.Present[2]);
    g_SysCalls.Close(handle);
  }
  // Runs even when the open failed, so the folder gets its saved attributes back.
  if (readOnly) SetAttributesByName(name, nullptr, attributes);
}

bool FileExists(const char* name, const WideChar* wide) {
  return g_SysCalls.GetAttr(name, wide) != INVALID_ATTRIBUTES;
}

uint32_t GetAttributesByName(const char* name, const WideChar* wide) { return g_SysCalls.GetAttr(name, wide); }

bool SetAttributesByName(const char* name, const WideChar* wide, uint32_t attributes) {
  return g_SysCalls.SetAttr(name, wide, attributes);
}

bool ClearAttributes(const char* name, const WideChar* wide) { return SetAttributesByName(name, wide, 0); }

bool DeleteByName(const char* name, const WideChar* wide) { return g_SysCalls.Delete(name, wide); }
