// Guards the sizes of the replace question: digits grouped in threes with
// the user's thousands separator and no decimals; a number whose grouped
// text would not fit keeps its bare digits.
#include <gtest/gtest.h>

#include <string>

#include "app/win32/number_format.h"

#include "platform/win32/win32_api.h"

namespace {

// The user's separator, as the dialog shows it (its first character).
std::string UserSeparator() {
  char separator[8] = {};
  GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, separator, sizeof separator);
  return std::string(separator, separator[0] != 0 ? 1 : 0);
}

// pattern with every "," replaced by the user's separator.
std::string Grouped(const char* pattern) {
  std::string text;
  for (const char* p = pattern; *p != 0; p++) text += *p == ',' ? UserSeparator() : std::string(1, *p);
  return text;
}

struct NumberCase {
  uint64_t Number;
  const char* Pattern;
};

TEST(FormatNumberTest, GroupsDigitsWithTheUsersSeparator) {
  const NumberCase cases[] = {
      {0, "0"},
      {999, "999"},
      {1000, "1,000"},
      {3000000000ull, "3,000,000,000"},
      // The longest grouped text that fits: 15 digits and 4 separators.
      {123456789012345ull, "123,456,789,012,345"},
  };
  for (const NumberCase& each : cases) {
    char text[NUMBER_TEXT_SIZE];
    FormatNumber(each.Number, text);
    EXPECT_EQ(Grouped(each.Pattern), text) << each.Number;
  }
}

TEST(FormatNumberTest, TooLongForGroupsKeepsTheBareDigits) {
  char text[NUMBER_TEXT_SIZE];
  FormatNumber(9223372036854775807ull, text);  // the largest 64-bit file size
  EXPECT_STREQ("9223372036854775807", text);
}

}  // namespace
