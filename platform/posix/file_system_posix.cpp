// The POSIX side of times and of the by-name queries that have no single
// system call behind them.
#include <cerrno>
#include <cstring>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/charset.h"
#include "platform/file_system.h"
#include "platform/path_utils.h"
#include "platform/posix/posix_names.h"
#include "platform/sys_calls.h"

namespace {

constexpr int64_t TICKS_PER_SECOND = 10000000;
constexpr int64_t TICKS_1601_TO_1970 = 116444736000000000LL;

FileTimeValue ToFileTime(const timespec& time) {
  return static_cast<FileTimeValue>(static_cast<int64_t>(time.tv_sec) * TICKS_PER_SECOND + time.tv_nsec / 100 +
                                    TICKS_1601_TO_1970);
}

// Days from 1970-01-01 to a date of the proleptic Gregorian calendar; the
// month may run past 1..12 and the day past the month, as in mktime.
int64_t DaysFromCivil(int64_t year, int64_t month, int64_t day) {
  year += (month - 1) / 12;
  month = (month - 1) % 12 + 1;
  if (month <= 0) {
    month += 12;
    year--;
  }
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t yearOfEra = year - era * 400;
  const int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

// The offset of local time from UTC at an instant, in seconds.
bool LocalOffsetAt(time_t t, int64_t& offset) {
  struct tm local;
  if (localtime_r(&t, &local) == nullptr) return false;
  offset = local.tm_gmtoff;
  return true;
}

}  // namespace

void TimeFromFileTime(TimeRecord& record, FileTimeValue utc) {
  const int64_t ticks = static_cast<int64_t>(utc) - TICKS_1601_TO_1970;
  int64_t seconds = ticks / TICKS_PER_SECOND;
  int64_t rest = ticks % TICKS_PER_SECOND;
  if (rest < 0) {
    rest += TICKS_PER_SECOND;
    seconds--;
  }
  const time_t t = static_cast<time_t>(seconds);
  struct tm local;
  if (localtime_r(&t, &local) == nullptr) {
    record = TimeRecord();
    return;
  }
  record.Year = local.tm_year + 1900;
  record.Month = local.tm_mon + 1;
  record.Day = local.tm_mday;
  record.Hour = local.tm_hour;
  record.Minute = local.tm_min;
  record.Second = local.tm_sec;
  record.Remainder = static_cast<int32_t>(rest);
}

char SystemPathSeparator() { return '/'; }

FileTimeValue CurrentFileTime() {
  timespec now = {};
  clock_gettime(CLOCK_REALTIME, &now);
  return ToFileTime(now);
}

// Local time to UTC by the offset the zone's rules give at that instant.
// Not mktime: with TZ unset it looks at /etc/localtime again on every call
// (a stat per extracted file), while localtime_r reads the zone once.
// The instant is found from the fields taken as UTC, moved by the offset
// there and then by the offset at the result, which settles every time
// but those in a change of offset: a time that occurs twice gets the later
// offset's instant, one that never occurs (skipped forward) the earlier
// offset's, as mktime does with the rules of that date deciding.
void TimeToFileTime(const TimeRecord& record, FileTimeValue& utc) {
  const int64_t asUtc = DaysFromCivil(record.Year, record.Month, record.Day) * 86400 +
                        int64_t(record.Hour) * 3600 + int64_t(record.Minute) * 60 + record.Second;
  int64_t offset = 0;
  int64_t t = asUtc;
  if (LocalOffsetAt(static_cast<time_t>(asUtc), offset)) {
    t = asUtc - offset;
    if (LocalOffsetAt(static_cast<time_t>(t), offset)) t = asUtc - offset;
  }
  utc = static_cast<FileTimeValue>(t * TICKS_PER_SECOND + TICKS_1601_TO_1970 + record.Remainder);
}

void GetFullPath(const char* name, char* destination) {
  char full[NAME_SIZE];
  size_t length = 0;
  if (!IsPathSeparator(static_cast<unsigned char>(name[0]))) {
    if (getcwd(full, sizeof full) == nullptr) {
      if (destination != name) std::strcpy(destination, name);
      return;
    }
    length = std::strlen(full);
    if (length > 0 && full[length - 1] != '/') full[length++] = '\\';
  }
  const size_t nameLength = std::strlen(name);
  if (length + nameLength >= sizeof full) {
    if (destination != name) std::strcpy(destination, name);
    return;
  }
  std::memcpy(full + length, name, nameLength + 1);
  // Inside the system names use "\"; the system calls turn it back.
  for (char* p = full; *p != 0; p++)
    if (*p == '/') *p = '\\';
  std::strcpy(destination, full);
}

bool FindSingleName(const char* name, const WideChar* wide, FoundEntry& out) {
  out.LookupError = false;
  if (HasWildcards(name, wide)) return false;
  char path[POSIX_PATH_SIZE];
  struct stat info;
  if (!ToPosixPath(name, wide, path) || lstat(path, &info) != 0) {
    const uint32_t error = MapErrno(errno);
    out.LookupError = error != SYSERR_FILE_NOT_FOUND && error != SYSERR_PATH_NOT_FOUND;
    return false;
  }
  // POSIX names are exact: the name found is the name searched for.
  if (wide != nullptr && wide[0] != 0) {
    out.Name[0] = 0;
    WideToAnsi(wide, out.Name, NAME_SIZE);
  } else {
    std::strncpy(out.Name, name, NAME_SIZE - 1);
    out.Name[NAME_SIZE - 1] = 0;
  }
  out.WideName[0] = 0;
  if (!IsPrintableAscii(out.Name)) AnsiToWide(out.Name, out.WideName, NAME_SIZE);
  out.ShortName[0] = 0;
  out.Size = static_cast<uint64_t>(info.st_size);
  out.Attributes = S_ISDIR(info.st_mode) ? FILE_ATTR_DIRECTORY : FILE_ATTR_ARCHIVE;
  if ((info.st_mode & 0222) == 0) out.Attributes |= FILE_ATTR_READONLY;
  out.IsFolder = IsFolderAttributes(out.Attributes);
  out.RawTimes[0] = ToFileTime(info.st_ctim);
  out.RawTimes[1] = ToFileTime(info.st_atim);
  out.RawTimes[2] = ToFileTime(info.st_mtim);
  TimeFromFileTime(out.CreatedTime, out.RawTimes[0]);
  TimeFromFileTime(out.AccessedTime, out.RawTimes[1]);
  TimeFromFileTime(out.ModifiedTime, out.RawTimes[2]);
  out.DosTime = TimeToDos(out.ModifiedTime);
  return true;
}

uint32_t HostUnixAttributes(uint32_t mode, bool folder) {
  return FILE_ATTR_UNIX_MODE | (mode & 0777) | (folder ? FILE_ATTR_DIRECTORY : 0);
}
