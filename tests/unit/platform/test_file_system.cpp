// Guards times (MS-DOS format, 100-ns remainders through the system's file
// time) and the by-name operations: folder creation with and without the
// last component, attributes, and the single-name lookup.
#include <gtest/gtest.h>

#include <string>

#include "platform/file_object.h"
#include "platform/file_system.h"
#include "tests/support/temp_folder.h"

namespace {

// Remainder counts 100-ns units within the second, so its range is 0 to 9999999. Nothing is
// checked or normalised here; the caller passes valid fields.
TimeRecord MakeTime(int year, int month, int day, int hour, int minute, int second, int remainder) {
  TimeRecord t;
  t.Year = year;
  t.Month = month;
  t.Day = day;
  t.Hour = hour;
  t.Minute = minute;
  t.Second = second;
  t.Remainder = remainder;
  return t;
}

TEST(TimeRecordTest, DosTimeRoundTripAndZero) {
  TimeRecord zero;
  // MS-DOS years count from 1980, so a zero value gives that year, while month and day are stored
  // as they are and stay 0.
  TimeFromDos(zero, 0);
  EXPECT_EQ(zero.Year, 1980);  // not absent
  EXPECT_EQ(zero.Month, 0);
  EXPECT_EQ(zero.Day, 0);

  // MS-DOS time keeps seconds in steps of two and nothing finer. An even second and a zero
  // remainder are needed for the records to compare equal.
  const TimeRecord t = MakeTime(2004, 7, 15, 13, 45, 58, 0);
  TimeRecord back;
  TimeFromDos(back, TimeToDos(t));
  EXPECT_TRUE(TimesEqual(t, back));
}

TEST(TimeRecordTest, RemainderSurvivesTheSystemFileTime) {
  // The remainders cover both ends of the range, 1 and 9999999, and one value between. The first
  // two dates are days on which clocks change in Europe and in the United States, where a slip in
  // local time handling would show.
  for (const TimeRecord& t : {MakeTime(2019, 3, 31, 1, 59, 59, 9999999), MakeTime(2023, 11, 5, 23, 0, 1, 1),
                              MakeTime(1999, 12, 31, 12, 30, 15, 1234567)}) {
    FileTimeValue value = 0;
    TimeToFileTime(t, value);
    TimeRecord back;
    TimeFromFileTime(back, value);
    EXPECT_TRUE(TimesEqual(t, back)) << t.Year;
    // Converting back once more compares the raw values too, so a difference that TimesEqual might
    // not see still fails.
    FileTimeValue again = 0;
    TimeToFileTime(back, again);
    EXPECT_EQ(value, again);
  }
}

TEST(TimeRecordTest, AbsentTimeIsOlderAndRemainderDecides) {
  // A record left as constructed is the absent time, and its file time value is 0.
  const TimeRecord absent;
  const TimeRecord a = MakeTime(2010, 1, 1, 0, 0, 0, 5);
  // The two times differ by a single 100-ns unit, so only the remainder can decide between them.
  const TimeRecord b = MakeTime(2010, 1, 1, 0, 0, 0, 6);
  EXPECT_EQ(TimeToFileTimeValue(absent), 0u);
  EXPECT_TRUE(TimeIsNewer(a, absent));
  EXPECT_TRUE(TimeIsNewerOrEqual(b, a));
  EXPECT_FALSE(TimeIsNewerOrEqual(a, b));
  EXPECT_TRUE(TimeIsNewerOrEqual(a, a));
}

TEST(FileSystemTest, CreatePathWithAndWithoutParentsOnly) {
  TempFolder folder;
  const std::string base = folder.Path();
  const std::string target = base + "a\\b\\c.txt";
  // With true, only the parents a and a\b are made; the last component is left to the caller.
  CreatePath(target.c_str(), nullptr, true);
  EXPECT_TRUE(IsFolderAttributes(GetAttributesByName((base + "a\\b").c_str(), nullptr)));
  EXPECT_FALSE(FileExists(target.c_str(), nullptr));

  CreatePath(target.c_str(), nullptr, false);
  // The same path with false makes a folder even of c.txt, since the extension plays no part. The
  // parents exist by now, and that must not stop the call.
  EXPECT_TRUE(IsFolderAttributes(GetAttributesByName(target.c_str(), nullptr)));

  // A trailing separator never makes a folder for the empty last part.
  CreatePath((base + "d\\e\\").c_str(), nullptr, false);
  EXPECT_TRUE(IsFolderAttributes(GetAttributesByName((base + "d\\e").c_str(), nullptr)));
}

TEST(FileSystemTest, CreatePathFromAWidePathLongerThanTheNarrowOne) {
  TempFolder folder;
  // The 8-bit path stops before the folders only the wide path names; they
  // are made from the wide prefixes, and the last from the whole wide path.
  const std::string narrow = folder / "w";
  // Widening char by char is right only for plain ASCII, which the temporary path has to be.
  std::u16string wide(narrow.begin(), narrow.end());
  wide += u"\\\u00e9t\u00e9\\\u4e2d";
  CreatePath(narrow.c_str(), reinterpret_cast<const WideChar*>(wide.c_str()), false);
  // With a null 8-bit name, the lookup can rest only on the wide path.
  EXPECT_TRUE(IsFolderAttributes(GetAttributesByName(nullptr, reinterpret_cast<const WideChar*>(wide.c_str()))));
}

TEST(FileSystemTest, MakeDirectoryResults) {
  TempFolder folder;
  // A missing parent has its own result, so a caller can tell it from other failures, such as the
  // name that already exists below.
  EXPECT_EQ(MakeDirectory((folder / "missing\\child").c_str(), nullptr, 0), MKDIR_NO_PATH);
  EXPECT_EQ(MakeDirectory((folder / "new").c_str(), nullptr, 0), MKDIR_OK);
  EXPECT_EQ(MakeDirectory((folder / "new").c_str(), nullptr, 0), MKDIR_FAILED);
}

TEST(FileSystemTest, ReadOnlyAttributeRoundTrip) {
  TempFolder folder;
  const std::string name = folder / "ro.txt";
  ASSERT_TRUE(WriteWholeFile(name, "x"));
  ASSERT_TRUE(SetAttributesByName(name.c_str(), nullptr, FILE_ATTR_READONLY));
  EXPECT_NE(GetAttributesByName(name.c_str(), nullptr) & FILE_ATTR_READONLY, 0u);
  // Windows refuses to delete a read-only file, so the attribute is cleared before DeleteByName.
  ASSERT_TRUE(ClearAttributes(name.c_str(), nullptr));
  EXPECT_EQ(GetAttributesByName(name.c_str(), nullptr) & FILE_ATTR_READONLY, 0u);
  EXPECT_TRUE(DeleteByName(name.c_str(), nullptr));
  EXPECT_FALSE(FileExists(name.c_str(), nullptr));
}

TEST(FileSystemTest, SetFolderTimesLeavesTheAttributesAsTheyWere) {
  TempFolder folder;
  const std::string name = folder / "ro";
  // A read-only folder is the hard case: if the attribute is lifted to set the times, it must be
  // back afterwards.
  ASSERT_EQ(MakeDirectory(name.c_str(), nullptr, FILE_ATTR_READONLY), MKDIR_OK);
  const uint32_t before = GetAttributesByName(name.c_str(), nullptr);
  const TimeRecord t = MakeTime(2001, 2, 3, 4, 5, 6, 700);
  // Only the modification time is given; the other two are null.
  SetFolderTimes(name.c_str(), &t, nullptr, nullptr);
  EXPECT_EQ(GetAttributesByName(name.c_str(), nullptr), before);
  FoundEntry found;
  ASSERT_TRUE(FindSingleName(name.c_str(), nullptr, found));
  EXPECT_TRUE(TimesEqual(found.ModifiedTime, t));
  // The attribute is taken off again because Windows does not remove a read-only folder.
  SetAttributesByName(name.c_str(), nullptr, 0);
}

TEST(FileSystemTest, FindSingleName) {
  TempFolder folder;
  FoundEntry found;
  // A mask is not expanded, even in an empty folder, and counts as not found, not as a lookup
  // error.
  EXPECT_FALSE(FindSingleName((folder / "*.txt").c_str(), nullptr, found));
  EXPECT_FALSE(found.LookupError);
  EXPECT_FALSE(FindSingleName((folder / "missing").c_str(), nullptr, found));
  EXPECT_FALSE(found.LookupError);

  const std::string name = folder / "plain.txt";
  ASSERT_TRUE(WriteWholeFile(name, "12345"));
  ASSERT_TRUE(FindSingleName(name.c_str(), nullptr, found));
  EXPECT_EQ(found.Size, 5u);
  EXPECT_FALSE(found.IsFolder);
  EXPECT_EQ(found.WideName[0], 0);  // plain ASCII: the 8-bit name carries it
  // The entry carries the whole path that was asked for, not just its last component.
  EXPECT_EQ(std::string(found.Name), name);
}

TEST(FileSystemTest, GetFullPathJoinsRelativeNames) {
  char full[NAME_SIZE];
  GetFullPath("some-name", full);
  const std::string result = full;
  // This check also protects the next line: the result has at least 10 characters, so size() - 10
  // cannot wrap around. Those 10 are the separator and the nine letters of the name.
  ASSERT_GT(result.size(), std::string("some-name").size());
  EXPECT_EQ(result.substr(result.size() - 10), "\\some-name");
}

}  // namespace
