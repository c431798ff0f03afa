// What the module and ostrel-pack agree on about a translation block: the
// marker that introduces it and the key under which a text is translated.
//
// A translation is found not by a message id but by the CRC32 of the English
// text behind a one-character prefix ("s" for a message, "$" for a dialog
// text, the scale and the direction entries) and an optional context (the
// dialog's template name), so a translation can be written without knowing
// any ids.
#pragma once

#include <cstddef>
#include <cstdint>

// The marker "***messages**" is 13 characters. The module keeps it inverted
// so that its own file never holds it in a row: the search that looks for
// the block starts at the module's first byte and would otherwise stop at
// the module's copy of the marker. Writers and tests spell it out.
constexpr int TRANSLATION_MARKER_SIZE = 13;
extern const uint8_t TRANSLATION_MARKER_INVERTED[TRANSLATION_MARKER_SIZE];
bool IsTranslationMarkerAt(const uint8_t* bytes);

// The longest block the module reads, marker included.
constexpr size_t TRANSLATION_BLOCK_LIMIT = 65536;

// Prefixes of the key.
constexpr char TRANSLATION_PREFIX_MESSAGE = 's';
constexpr char TRANSLATION_PREFIX_DIALOG = '$';
// The text-direction entry: context and text "LTR", translated as "RTL" by a
// right-to-left language.
constexpr const char* TRANSLATION_DIRECTION_TEXT = "LTR";

// Eight lower-case hex digits and a terminator.
constexpr int TRANSLATION_KEY_SIZE = 9;
// key receives the key of text under prefix and context (context may be
// null). text and context are counted up to their terminators.
void MakeTranslationKey(char prefix, const char* context, const char* text, char* key);
