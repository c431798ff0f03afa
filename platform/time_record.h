// TimeRecord: a broken-down local time with a 100-ns remainder; Year 0 means
// the time is absent. Conversions to and from the system's UTC file time and
// the MS-DOS date and time of the archive.
#pragma once

#include "platform/base_types.h"

struct TimeRecord {
  int32_t Year = 0;
  int32_t Month = 0;
  int32_t Day = 0;
  int32_t Hour = 0;
  int32_t Minute = 0;
  int32_t Second = 0;
  int32_t Remainder = 0;  // below one second, in 100-ns units
};

// Local time conversions, made by the back end.
void TimeFromFileTime(TimeRecord& record, FileTimeValue utc);
void TimeToFileTime(const TimeRecord& record, FileTimeValue& utc);

// The system's clock now, as a UTC file time (the log's time stamps).
FileTimeValue CurrentFileTime();

FileTimeValue TimeToFileTimeValue(const TimeRecord& record);
bool TimesEqual(const TimeRecord& a, const TimeRecord& b);
bool TimeIsNewer(const TimeRecord& a, const TimeRecord& b);
bool TimeIsNewerOrEqual(const TimeRecord& a, const TimeRecord& b);
uint32_t TimeToDos(const TimeRecord& record);
void TimeFromDos(TimeRecord& record, uint32_t dosTime);

// The three times of a file in the order of the system call (creation, last
// access, last write); each pointer is null when that time is absent.
struct SystemTimes {
  FileTimeValue Values[3];
  const FileTimeValue* Present[3];
};
void ToSystemTimes(SystemTimes& out, const TimeRecord* created, const TimeRecord* accessed,
                   const TimeRecord* modified);
