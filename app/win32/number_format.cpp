// The user's grouping of digits, for the sizes of the replace question.
// Only the thousands separator comes from the user's locale; the rest of
// the format is fixed, so that a size never shows decimals.
#include "app/win32/number_format.h"

#include "platform/win32/win32_api.h"

namespace {

// The first character of the user's thousands separator, asked once.
char g_Separator[2];
bool g_SeparatorKnown = false;

char* ThousandsSeparator() {
  if (!g_SeparatorKnown) {
    char separator[8] = {};
    GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND, separator, sizeof separator);
    g_Separator[0] = separator[0];
    g_SeparatorKnown = true;
  }
  return g_Separator;
}

// The decimal digits of number, terminated (at most 20 digits and the
// terminator).
void WriteDigits(uint64_t number, char* digits) {
  char reversed[21];
  int count = 0;
  do {
    reversed[count++] = static_cast<char>('0' + number % 10);
    number /= 10;
  } while (number != 0);
  for (int i = 0; i < count; i++) digits[i] = reversed[count - 1 - i];
  digits[count] = 0;
}

}  // namespace

void FormatNumber(uint64_t number, char* text) {
  char digits[21];
  WriteDigits(number, digits);
  char decimal[] = ".";
  NUMBERFMTA format = {};
  // Without it an empty file's size would be no digit at all.
  format.LeadingZero = 1;
  format.Grouping = 3;
  format.lpDecimalSep = decimal;
  format.lpThousandSep = ThousandsSeparator();
  if (GetNumberFormatA(LOCALE_USER_DEFAULT, 0, digits, &format, text, NUMBER_TEXT_SIZE) == 0)
    lstrcpynA(text, digits, NUMBER_TEXT_SIZE);
}
