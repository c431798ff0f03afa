// Windows code pages from UTF-8 through the C library's converter.
#include <iconv.h>

#include <string>

#include "pack/translation_block.h"

// Converts text with an iconv descriptor opened for this call; a code page iconv does not offer,
// or a conversion that fails, returns false and leaves converted untouched.
bool Utf8ToCodePage(const std::string& text, int codePage, std::string& converted) {
  const std::string name = "CP" + std::to_string(codePage);
  const iconv_t converter = iconv_open(name.c_str(), "UTF-8");
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  std::string input = text;
  std::string output(text.size() * 2 + 16, '\0');
  char* in = &input[0];
  size_t inLeft = input.size();
  char* out = &output[0];
  size_t outLeft = output.size();
  const bool ok = iconv(converter, &in, &inLeft, &out, &outLeft) != static_cast<size_t>(-1) && inLeft == 0;
  iconv_close(converter);
  if (!ok) return false;
  // outLeft counts unused bytes: 3 input bytes get 22 of room.
  converted.assign(&output[0], output.size() - outLeft);
  return true;
}
