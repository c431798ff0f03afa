// The parts of TimeRecord that need no system: comparisons and the MS-DOS
// date and time of the archive.
#include "platform/time_record.h"

// An absent time becomes 0 without being converted, so it never counts as newer than another
// absent one.
FileTimeValue TimeToFileTimeValue(const TimeRecord& record) {
  if (record.Year == 0) return 0;
  FileTimeValue value = 0;
  TimeToFileTime(record, value);
  return value;
}

bool TimesEqual(const TimeRecord& a, const TimeRecord& b) {
  return a.Year == b.Year && a.Month == b.Month && a.Day == b.Day && a.Hour == b.Hour && a.Minute == b.Minute &&
         a.Second == b.Second && a.Remainder == b.Remainder;
}

bool TimeIsNewer(const TimeRecord& a, const TimeRecord& b) { return TimeToFileTimeValue(a) > TimeToFileTimeValue(b); }

bool TimeIsNewerOrEqual(const TimeRecord& a, const TimeRecord& b) { return TimeIsNewer(a, b) || TimesEqual(a, b); }

// Seconds are stored halved in five bits, so an odd second is lost: 45 is packed as 22 and unpacks
// as 44. The year counts from 1980, so 2024 is stored as 44.
uint32_t TimeToDos(const TimeRecord& record) {
  return static_cast<uint32_t>(record.Second / 2) | static_cast<uint32_t>(record.Minute) << 5 |
         static_cast<uint32_t>(record.Hour) << 11 | static_cast<uint32_t>(record.Day) << 16 |
         static_cast<uint32_t>(record.Month) << 21 | static_cast<uint32_t>(record.Year - 1980) << 25;
}

// The year comes out between 1980 and 2107, never 0, so the record counts as present even for a
// dosTime of 0.
void TimeFromDos(TimeRecord& record, uint32_t dosTime) {
  record.Second = static_cast<int32_t>(dosTime & 0x1F) * 2;
  record.Minute = static_cast<int32_t>((dosTime >> 5) & 0x3F);
  record.Hour = static_cast<int32_t>((dosTime >> 11) & 0x1F);
  record.Day = static_cast<int32_t>((dosTime >> 16) & 0x1F);
  record.Month = static_cast<int32_t>((dosTime >> 21) & 0x0F);
  record.Year = static_cast<int32_t>(dosTime >> 25) + 1980;
  record.Remainder = 0;
}

void ToSystemTimes(SystemTimes& out, const TimeRecord* created, const TimeRecord* accessed,
                   const TimeRecord* modified) {
  const TimeRecord* records[3] = {created, accessed, modified};
  for (int i = 0; i < 3; i++) {
    out.Present[i] = nullptr;
    // A time is present when it is given and its year is not 0.
    if (records[i] == nullptr || records[i]->Year == 0) continue;
    TimeToFileTime(*records[i], out.Values[i]);
    // The pointer leads into out itself, so out must stay in place while Present is used; a copy
    // would still point at the original's Values.
    out.Present[i] = &out.Values[i];
  }
}
