// The translation block's marker test and key.
#include "platform/translation_key.h"

#include <cstring>

#include "platform/crc32.h"

const uint8_t TRANSLATION_MARKER_INVERTED[TRANSLATION_MARKER_SIZE] = {
    static_cast<uint8_t>(~'*'), static_cast<uint8_t>(~'*'), static_cast<uint8_t>(~'*'), static_cast<uint8_t>(~'m'),
    static_cast<uint8_t>(~'e'), static_cast<uint8_t>(~'s'), static_cast<uint8_t>(~'s'), static_cast<uint8_t>(~'a'),
    static_cast<uint8_t>(~'g'), static_cast<uint8_t>(~'e'), static_cast<uint8_t>(~'s'), static_cast<uint8_t>(~'*'),
    static_cast<uint8_t>(~'*')};

// The first mismatch ends the test, so a full match needs 13 readable bytes but a failed one reads
// no further.
bool IsTranslationMarkerAt(const uint8_t* bytes) {
  for (int i = 0; i < TRANSLATION_MARKER_SIZE; i++)
    if (static_cast<uint8_t>(~bytes[i]) != TRANSLATION_MARKER_INVERTED[i]) return false;
  return true;
}

void MakeTranslationKey(char prefix, const char* context, const char* text, char* key) {
  // One running CRC covers prefix, context and text as if they were a single string; the
  // complement is taken only after the last piece.
  uint32_t crc = Crc32Update(0xFFFFFFFFu, &prefix, 1);
  if (context != nullptr) crc = Crc32Update(crc, context, std::strlen(context));
  crc = ~Crc32Update(crc, text, std::strlen(text));
  static const char DIGITS[] = "0123456789abcdef";
  // The highest four bits come first and leading zeros stay: 0x0012ABCD gives "0012abcd".
  for (int i = 0; i < 8; i++) key[i] = DIGITS[(crc >> (28 - 4 * i)) & 0xF];
  key[8] = 0;
}
