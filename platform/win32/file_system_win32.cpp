// The Win32 side of times and of the by-name queries: local time through
// the system's conversions, full paths and the single-name lookup.
#include "platform/win32/win32_api.h"

#include <cstring>

#include "platform/charset.h"
#include "platform/file_system.h"
#include "platform/path_utils.h"
#include "platform/sys_calls.h"

namespace {

inline FILETIME ToFiletime(FileTimeValue value) {
  FILETIME result;
  result.dwLowDateTime = static_cast<DWORD>(value);
  result.dwHighDateTime = static_cast<DWORD>(value >> 32);
  return result;
}

inline FileTimeValue FromFiletime(const FILETIME& time) {
  return (static_cast<FileTimeValue>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Shared by both lookups. RawTimes keeps the UTC values in the order created, accessed, written;
// DosTime is worked out from ModifiedTime, so that one has to be converted first.
void FillFromFindData(FoundEntry& out, DWORD sizeHigh, DWORD sizeLow, DWORD attributes, const FILETIME& created,
                      const FILETIME& accessed, const FILETIME& written) {
  out.Size = (static_cast<uint64_t>(sizeHigh) << 32) | sizeLow;
  out.Attributes = attributes;
  out.RawTimes[0] = FromFiletime(created);
  out.RawTimes[1] = FromFiletime(accessed);
  out.RawTimes[2] = FromFiletime(written);
  TimeFromFileTime(out.ModifiedTime, out.RawTimes[2]);
  TimeFromFileTime(out.CreatedTime, out.RawTimes[0]);
  TimeFromFileTime(out.AccessedTime, out.RawTimes[1]);
  out.DosTime = TimeToDos(out.ModifiedTime);
  out.IsFolder = IsFolderAttributes(out.Attributes);
}

// Prefers the UTF-16 name and converts the 8-bit one only when that is null or empty. When nothing
// is found, out keeps its old contents apart from LookupError.
bool FindWide(const char* name, const WideChar* wide, FoundEntry& out) {
  WideChar searched[NAME_SIZE];
  searched[0] = 0;
  if (wide != nullptr && wide[0] != 0)
    WideCopyN(searched, wide, NAME_SIZE - 1);
  else
    AnsiToWide(name, searched, NAME_SIZE);
  searched[NAME_SIZE - 1] = 0;
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW(reinterpret_cast<const wchar_t*>(searched), &data);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A name that is simply absent is no lookup error; other causes, such as denied access, are
    // flagged.
    out.LookupError = error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND && error != ERROR_NO_MORE_FILES;
    return false;
  }
  // The search returns only the last component, so the folder part of the searched name stays and
  // the name part takes the spelling on disk: "dir\README.TXT" found as "ReadMe.txt" becomes
  // "dir\ReadMe.txt".
  WideChar* namePart = NamePartOfWide(searched);
  const size_t room = NAME_SIZE - 1 - static_cast<size_t>(namePart - searched);
  WideCopyN(namePart, reinterpret_cast<const WideChar*>(data.cFileName), room);
  searched[NAME_SIZE - 1] = 0;
  WideCopy(out.WideName, searched);
  out.Name[0] = 0;
  WideToAnsi(out.WideName, out.Name, NAME_SIZE);
  out.ShortName[0] = 0;
  WideToAnsi(reinterpret_cast<const WideChar*>(data.cAlternateFileName), out.ShortName, NAME_SIZE);
  // Emptied only after Name has been converted from it. An empty WideName makes the by-name calls
  // use the 8-bit form.
  if (IsPrintableAsciiWide(out.WideName)) out.WideName[0] = 0;
  FillFromFindData(out, data.nFileSizeHigh, data.nFileSizeLow, data.dwFileAttributes, data.ftCreationTime,
                   data.ftLastAccessTime, data.ftLastWriteTime);
  FindClose(find);
  return true;
}

// Works as FindWide does, but prefers the 8-bit name and derives WideName from the result.
bool FindNarrow(const char* name, const WideChar* wide, FoundEntry& out) {
  char searched[NAME_SIZE];
  searched[0] = 0;
  if (name != nullptr && name[0] != 0)
    lstrcpynA(searched, name, NAME_SIZE);
  else
    WideToAnsi(wide, searched, NAME_SIZE);
  WIN32_FIND_DATAA data;
  const HANDLE find = FindFirstFileA(searched, &data);
  if (find == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    out.LookupError = error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
    return false;
  }
  char* namePart = NamePartOf(searched);
  // lstrcpynA counts the terminator, so nothing is taken off here: a name part at offset 4 gets
  // NAME_SIZE - 4 bytes.
  lstrcpynA(namePart, data.cFileName, static_cast<int>(NAME_SIZE - static_cast<size_t>(namePart - searched)));
  lstrcpynA(out.Name, searched, NAME_SIZE);
  out.WideName[0] = 0;
  AnsiToWide(out.Name, out.WideName, NAME_SIZE);
  lstrcpynA(out.ShortName, data.cAlternateFileName, NAME_SIZE);
  if (IsPrintableAscii(out.Name)) out.WideName[0] = 0;
  FillFromFindData(out, data.nFileSizeHigh, data.nFileSizeLow, data.dwFileAttributes, data.ftCreationTime,
                   data.ftLastAccessTime, data.ftLastWriteTime);
  FindClose(find);
  return true;
}

}  // namespace

// Splits a UTC time into local calendar fields plus Remainder, the part below a full second in 100
// ns units; 0.25 s gives 2500000.
void TimeFromFileTime(TimeRecord& record, FileTimeValue utc) {
  const FILETIME utcTime = ToFiletime(utc);
  FILETIME local;
  SYSTEMTIME fields;
  FileTimeToLocalFileTime(&utcTime, &local);
  FileTimeToSystemTime(&local, &fields);
  record.Year = fields.wYear;
  record.Month = fields.wMonth;
  record.Day = fields.wDay;
  record.Hour = fields.wHour;
  record.Minute = fields.wMinute;
  record.Second = fields.wSecond;
  // Cleared so that the milliseconds end up in Remainder as well.
  fields.wMilliseconds = 0;
  FILETIME whole;
  SystemTimeToFileTime(&fields, &whole);
  // Both times lie less than a second apart, under 10000000 units, so the low halves suffice:
  // unsigned subtraction stays right even where the low half wrapped between them.
  record.Remainder = static_cast<int32_t>(local.dwLowDateTime - whole.dwLowDateTime);
}

char SystemPathSeparator() { return '\\'; }

FileTimeValue CurrentFileTime() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return FromFiletime(now);
}

void TimeToFileTime(const TimeRecord& record, FileTimeValue& utc) {
  SYSTEMTIME fields;
  fields.wYear = static_cast<WORD>(record.Year);
  fields.wMonth = static_cast<WORD>(record.Month);
  fields.wDay = static_cast<WORD>(record.Day);
  fields.wHour = static_cast<WORD>(record.Hour);
  fields.wMinute = static_cast<WORD>(record.Minute);
  fields.wSecond = static_cast<WORD>(record.Second);
  fields.wMilliseconds = 0;
  fields.wDayOfWeek = 0;
  FILETIME local;
  SystemTimeToFileTime(&fields, &local);
  // Remainder was taken from the local time, so it goes back in before the conversion to UTC.
  const FileTimeValue sum = FromFiletime(local) + static_cast<uint32_t>(record.Remainder);
  const FILETIME localSum = ToFiletime(sum);
  FILETIME result;
  LocalFileTimeToFileTime(&localSum, &result);
  utc = FromFiletime(result);
}

// The path is built in a local buffer, so destination may be name itself. A length of NAME_SIZE or
// more means it did not fit; then, as on failure, the name is kept as given.
void GetFullPath(const char* name, char* destination) {
  char full[NAME_SIZE];
  char* namePart = nullptr;
  const DWORD length = GetFullPathNameA(name, NAME_SIZE, full, &namePart);
  if (length != 0 && length < NAME_SIZE)
    lstrcpyA(destination, full);
  else if (destination != name)
    lstrcpyA(destination, name);
}

bool FindSingleName(const char* name, const WideChar* wide, FoundEntry& out) {
  out.LookupError = false;
  // A mask would make the search return its first match as if it were the name asked for.
  if (HasWildcards(name, wide)) return false;
  return UseWideCalls() ? FindWide(name, wide, out) : FindNarrow(name, wide, out);
}

uint32_t HostUnixAttributes(uint32_t mode, bool folder) {
  (void)mode;  // Unix permission bits mean nothing here
  return folder ? FILE_ATTR_DIRECTORY : FILE_ATTR_ARCHIVE;
}
