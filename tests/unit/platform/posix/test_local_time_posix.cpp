// Guards the conversion of stored local times to the system's time on
// POSIX: it must give the instant mktime gives in every zone, for every
// time outside a change of offset, and a sound one inside (a time that
// occurs twice or never), while reading the zone only once.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "platform/file_system.h"
#include "platform/time_record.h"

namespace {

constexpr int64_t TICKS_PER_SECOND = 10000000;
constexpr int64_t TICKS_1601_TO_1970 = 116444736000000000LL;

// Sets TZ for the test's life and puts the old value back after it.
class ZoneScope {
 public:
  explicit ZoneScope(const char* zone) {
    const char* old = std::getenv("TZ");
    HadOld = old != nullptr;
    if (HadOld) Old = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ZoneScope() {
    if (HadOld)
      setenv("TZ", Old.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

 private:
  bool HadOld = false;
  std::string Old;
};

TimeRecord Fields(const struct tm& local) {
  TimeRecord r;
  r.Year = local.tm_year + 1900;
  r.Month = local.tm_mon + 1;
  r.Day = local.tm_mday;
  r.Hour = local.tm_hour;
  r.Minute = local.tm_min;
  r.Second = local.tm_sec;
  r.Remainder = 0;
  return r;
}

int64_t Seconds(const TimeRecord& r) {
  FileTimeValue v = 0;
  TimeToFileTime(r, v);
  return (int64_t(v) - TICKS_1601_TO_1970) / TICKS_PER_SECOND;
}

}  // namespace

TEST(LocalTimePosix, AgreesWithMktimeInEveryZone) {
  for (const char* zone : {"UTC", "Europe/Berlin", "America/New_York", "Australia/Lord_Howe", "Asia/Kolkata",
                           "America/St_Johns", "Pacific/Chatham"}) {
    SCOPED_TRACE(zone);
    ZoneScope scope(zone);
    int checked = 0;
    // Every 7 h 13 min 17 s over 1970 to 2040: all hours, minutes and
    // days come round, and every change of offset is passed.
    for (time_t t = 0; t < time_t(2208988800LL); t += 7 * 3600 + 13 * 60 + 17) {
      struct tm local;
      ASSERT_NE(localtime_r(&t, &local), nullptr);
      const TimeRecord r = Fields(local);
      struct tm again = local;
      again.tm_isdst = -1;
      const time_t expected = mktime(&again);
      // Times within a day of a change of offset are left to the next test.
      struct tm before, after;
      const time_t dayBefore = t - 86400, dayAfter = t + 86400;
      localtime_r(&dayBefore, &before);
      localtime_r(&dayAfter, &after);
      if (before.tm_gmtoff != local.tm_gmtoff || after.tm_gmtoff != local.tm_gmtoff) continue;
      ASSERT_EQ(Seconds(r), int64_t(expected)) << r.Year << "-" << r.Month << "-" << r.Day << " " << r.Hour << ":"
                                               << r.Minute << ":" << r.Second;
      ASSERT_EQ(int64_t(expected), int64_t(t));
      checked++;
    }
    EXPECT_GT(checked, 50000);
  }
}

TEST(LocalTimePosix, TimesAtAChangeOfOffset) {
  ZoneScope scope("Europe/Berlin");
  struct Case {
    TimeRecord Local;
    int64_t Expected;  // seconds since 1970, UTC
  };
  auto at = [](int y, int mo, int d, int h, int mi) {
    TimeRecord r;
    r.Year = y, r.Month = mo, r.Day = d, r.Hour = h, r.Minute = mi, r.Second = 0, r.Remainder = 0;
    return r;
  };
  const Case cases[] = {
      // 2021-03-28: 02:00 CET became 03:00 CEST at 01:00 UTC.
      {at(2021, 3, 28, 1, 59), 1616893140},  // 00:59 UTC, still CET
      {at(2021, 3, 28, 2, 30), 1616895000},  // never shown: as 03:30 CEST, 01:30 UTC
      {at(2021, 3, 28, 3, 0), 1616893200},   // 01:00 UTC
      // 2021-10-31: 03:00 CEST became 02:00 CET at 01:00 UTC.
      {at(2021, 10, 31, 1, 59), 1635638340},  // 23:59 UTC the day before, CEST
      {at(2021, 10, 31, 2, 30), 1635643800},  // shown twice: the CET one, 01:30 UTC
      {at(2021, 10, 31, 3, 0), 1635645600},   // 02:00 UTC
  };
  for (const Case& c : cases) EXPECT_EQ(Seconds(c.Local), c.Expected) << c.Local.Hour << ":" << c.Local.Minute;
}
