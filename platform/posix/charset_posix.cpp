// The POSIX character set back end. The ANSI code page is UTF-8 and the OEM
// code page is CP437, from a table of our own; UTF-16 conversions are exact,
// and comparisons without regard to case compare code points after Unicode
// simple case folding.
//
// Walking: NextChar steps over one whole well-formed UTF-8 sequence, or one
// byte when what follows is not well formed (a stray continuation byte, a
// truncated or overlong sequence, an encoded surrogate). Every byte of a
// multibyte sequence is 0x80 or above, so no walk ever takes part of a
// character for a separator, a dot or a colon, and no step can jump over the
// terminator: a zero byte is never a valid continuation byte.
#include <cstring>

#include "platform/charset.h"

namespace {

// A byte that is not part of a well-formed sequence stands for itself as a
// value above every code point: it equals only the same byte and sorts after
// all characters.
constexpr uint32_t STRAY_BYTE_BASE = 0x110000;

// The length of the well-formed UTF-8 sequence at p and its code point, or 0
// when the bytes at p do not form one (also for the terminator). With an end
// the sequence must lie wholly before it.
size_t DecodeUtf8(const uint8_t* p, const uint8_t* end, uint32_t* codePoint) {
  if (end != nullptr && p >= end) return 0;
  const uint8_t lead = p[0];
  if (lead == 0) return 0;
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  }
  size_t length;
  uint8_t low = 0x80, high = 0xBF;  // allowed range of the second byte
  uint32_t value;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;   // overlong below U+0800
    if (lead == 0xED) high = 0x9F;  // the surrogates U+D800..U+DFFF
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;   // overlong below U+10000
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  for (size_t k = 1; k < length; k++) {
    if (end != nullptr && p + k >= end) return 0;
    const uint8_t byte = p[k];
    if (byte < (k == 1 ? low : 0x80) || byte > (k == 1 ? high : 0xBF)) return 0;
    value = (value << 6) | (byte & 0x3F);
  }
  *codePoint = value;
  return length;
}

// Encodes a code point (not a surrogate, at most U+10FFFF) into out, which
// has room for four bytes; returns the byte count.
size_t EncodeUtf8(uint32_t codePoint, char* out) {
  uint8_t* o = reinterpret_cast<uint8_t*>(out);
  if (codePoint < 0x80) {
    o[0] = static_cast<uint8_t>(codePoint);
    return 1;
  }
  if (codePoint < 0x800) {
    o[0] = static_cast<uint8_t>(0xC0 | (codePoint >> 6));
    o[1] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
    return 2;
  }
  if (codePoint < 0x10000) {
    o[0] = static_cast<uint8_t>(0xE0 | (codePoint >> 12));
    o[1] = static_cast<uint8_t>(0x80 | ((codePoint >> 6) & 0x3F));
    o[2] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
    return 3;
  }
  o[0] = static_cast<uint8_t>(0xF0 | (codePoint >> 18));
  o[1] = static_cast<uint8_t>(0x80 | ((codePoint >> 12) & 0x3F));
  o[2] = static_cast<uint8_t>(0x80 | ((codePoint >> 6) & 0x3F));
  o[3] = static_cast<uint8_t>(0x80 | (codePoint & 0x3F));
  return 4;
}

size_t Utf8Length(uint32_t codePoint) {
  return codePoint < 0x80 ? 1 : codePoint < 0x800 ? 2 : codePoint < 0x10000 ? 3 : 4;
}

// The character at p, bounded by end (null: by the terminator only), as one
// value: its code point, or the stray-byte value of its first byte. Returns
// the bytes it takes (1 for a stray byte).
size_t ReadChar(const uint8_t* p, const uint8_t* end, uint32_t* value) {
  const size_t length = DecodeUtf8(p, end, value);
  if (length != 0) return length;
  *value = STRAY_BYTE_BASE + p[0];
  return 1;
}

// Unicode simple case folding (status C and S of the Unicode 14.0 folding
// data), as runs: code points First, First + Stride, ... (Count of them) fold
// to themselves plus Delta. Sorted by First; runs do not overlap.
struct FoldRun {
  uint32_t First;
  uint16_t Count;
  uint8_t Stride;
  int32_t Delta;
};

const FoldRun FOLD_RUNS[] = {
    {0x00041, 26, 1, 32},
    {0x000B5, 1, 1, 775},
    {0x000C0, 23, 1, 32},
    {0x000D8, 7, 1, 32},
    {0x00100, 24, 2, 1},
    {0x00132, 3, 2, 1},
    {0x00139, 8, 2, 1},
    {0x0014A, 23, 2, 1},
    {0x00178, 1, 1, -121},
    {0x00179, 3, 2, 1},
    {0x0017F, 1, 1, -268},
    {0x00181, 1, 1, 210},
    {0x00182, 2, 2, 1},
    {0x00186, 1, 1, 206},
    {0x00187, 1, 1, 1},
    {0x00189, 2, 1, 205},
    {0x0018B, 1, 1, 1},
    {0x0018E, 1, 1, 79},
    {0x0018F, 1, 1, 202},
    {0x00190, 1, 1, 203},
    {0x00191, 1, 1, 1},
    {0x00193, 1, 1, 205},
    {0x00194, 1, 1, 207},
    {0x00196, 1, 1, 211},
    {0x00197, 1, 1, 209},
    {0x00198, 1, 1, 1},
    {0x0019C, 1, 1, 211},
    {0x0019D, 1, 1, 213},
    {0x0019F, 1, 1, 214},
    {0x001A0, 3, 2, 1},
    {0x001A6, 1, 1, 218},
    {0x001A7, 1, 1, 1},
    {0x001A9, 1, 1, 218},
    {0x001AC, 1, 1, 1},
    {0x001AE, 1, 1, 218},
    {0x001AF, 1, 1, 1},
    {0x001B1, 2, 1, 217},
    {0x001B3, 2, 2, 1},
    {0x001B7, 1, 1, 219},
    {0x001B8, 1, 1, 1},
    {0x001BC, 1, 1, 1},
    {0x001C4, 1, 1, 2},
    {0x001C5, 1, 1, 1},
    {0x001C7, 1, 1, 2},
    {0x001C8, 1, 1, 1},
    {0x001CA, 1, 1, 2},
    {0x001CB, 9, 2, 1},
    {0x001DE, 9, 2, 1},
    {0x001F1, 1, 1, 2},
    {0x001F2, 2, 2, 1},
    {0x001F6, 1, 1, -97},
    {0x001F7, 1, 1, -56},
    {0x001F8, 20, 2, 1},
    {0x00220, 1, 1, -130},
    {0x00222, 9, 2, 1},
    {0x0023A, 1, 1, 10795},
    {0x0023B, 1, 1, 1},
    {0x0023D, 1, 1, -163},
    {0x0023E, 1, 1, 10792},
    {0x00241, 1, 1, 1},
    {0x00243, 1, 1, -195},
    {0x00244, 1, 1, 69},
    {0x00245, 1, 1, 71},
    {0x00246, 5, 2, 1},
    {0x00345, 1, 1, 116},
    {0x00370, 2, 2, 1},
    {0x00376, 1, 1, 1},
    {0x0037F, 1, 1, 116},
    {0x00386, 1, 1, 38},
    {0x00388, 3, 1, 37},
    {0x0038C, 1, 1, 64},
    {0x0038E, 2, 1, 63},
    {0x00391, 17, 1, 32},
    {0x003A3, 9, 1, 32},
    {0x003C2, 1, 1, 1},
    {0x003CF, 1, 1, 8},
    {0x003D0, 1, 1, -30},
    {0x003D1, 1, 1, -25},
    {0x003D5, 1, 1, -15},
    {0x003D6, 1, 1, -22},
    {0x003D8, 12, 2, 1},
    {0x003F0, 1, 1, -54},
    {0x003F1, 1, 1, -48},
    {0x003F4, 1, 1, -60},
    {0x003F5, 1, 1, -64},
    {0x003F7, 1, 1, 1},
    {0x003F9, 1, 1, -7},
    {0x003FA, 1, 1, 1},
    {0x003FD, 3, 1, -130},
    {0x00400, 16, 1, 80},
    {0x00410, 32, 1, 32},
    {0x00460, 17, 2, 1},
    {0x0048A, 27, 2, 1},
    {0x004C0, 1, 1, 15},
    {0x004C1, 7, 2, 1},
    {0x004D0, 48, 2, 1},
    {0x00531, 38, 1, 48},
    {0x010A0, 38, 1, 7264},
    {0x010C7, 1, 1, 7264},
    {0x010CD, 1, 1, 7264},
    {0x013F8, 6, 1, -8},
    {0x01C80, 1, 1, -6222},
    {0x01C81, 1, 1, -6221},
    {0x01C82, 1, 1, -6212},
    {0x01C83, 2, 1, -6210},
    {0x01C85, 1, 1, -6211},
    {0x01C86, 1, 1, -6204},
    {0x01C87, 1, 1, -6180},
    {0x01C88, 1, 1, 35267},
    {0x01C90, 43, 1, -3008},
    {0x01CBD, 3, 1, -3008},
    {0x01E00, 75, 2, 1},
    {0x01E9B, 1, 1, -58},
    {0x01E9E, 1, 1, -7615},
    {0x01EA0, 48, 2, 1},
    {0x01F08, 8, 1, -8},
    {0x01F18, 6, 1, -8},
    {0x01F28, 8, 1, -8},
    {0x01F38, 8, 1, -8},
    {0x01F48, 6, 1, -8},
    {0x01F59, 4, 2, -8},
    {0x01F68, 8, 1, -8},
    {0x01F88, 8, 1, -8},
    {0x01F98, 8, 1, -8},
    {0x01FA8, 8, 1, -8},
    {0x01FB8, 2, 1, -8},
    {0x01FBA, 2, 1, -74},
    {0x01FBC, 1, 1, -9},
    {0x01FBE, 1, 1, -7173},
    {0x01FC8, 4, 1, -86},
    {0x01FCC, 1, 1, -9},
    {0x01FD8, 2, 1, -8},
    {0x01FDA, 2, 1, -100},
    {0x01FE8, 2, 1, -8},
    {0x01FEA, 2, 1, -112},
    {0x01FEC, 1, 1, -7},
    {0x01FF8, 2, 1, -128},
    {0x01FFA, 2, 1, -126},
    {0x01FFC, 1, 1, -9},
    {0x02126, 1, 1, -7517},
    {0x0212A, 1, 1, -8383},
    {0x0212B, 1, 1, -8262},
    {0x02132, 1, 1, 28},
    {0x02160, 16, 1, 16},
    {0x02183, 1, 1, 1},
    {0x024B6, 26, 1, 26},
    {0x02C00, 48, 1, 48},
    {0x02C60, 1, 1, 1},
    {0x02C62, 1, 1, -10743},
    {0x02C63, 1, 1, -3814},
    {0x02C64, 1, 1, -10727},
    {0x02C67, 3, 2, 1},
    {0x02C6D, 1, 1, -10780},
    {0x02C6E, 1, 1, -10749},
    {0x02C6F, 1, 1, -10783},
    {0x02C70, 1, 1, -10782},
    {0x02C72, 1, 1, 1},
    {0x02C75, 1, 1, 1},
    {0x02C7E, 2, 1, -10815},
    {0x02C80, 50, 2, 1},
    {0x02CEB, 2, 2, 1},
    {0x02CF2, 1, 1, 1},
    {0x0A640, 23, 2, 1},
    {0x0A680, 14, 2, 1},
    {0x0A722, 7, 2, 1},
    {0x0A732, 31, 2, 1},
    {0x0A779, 2, 2, 1},
    {0x0A77D, 1, 1, -35332},
    {0x0A77E, 5, 2, 1},
    {0x0A78B, 1, 1, 1},
    {0x0A78D, 1, 1, -42280},
    {0x0A790, 2, 2, 1},
    {0x0A796, 10, 2, 1},
    {0x0A7AA, 1, 1, -42308},
    {0x0A7AB, 1, 1, -42319},
    {0x0A7AC, 1, 1, -42315},
    {0x0A7AD, 1, 1, -42305},
    {0x0A7AE, 1, 1, -42308},
    {0x0A7B0, 1, 1, -42258},
    {0x0A7B1, 1, 1, -42282},
    {0x0A7B2, 1, 1, -42261},
    {0x0A7B3, 1, 1, 928},
    {0x0A7B4, 8, 2, 1},
    {0x0A7C4, 1, 1, -48},
    {0x0A7C5, 1, 1, -42307},
    {0x0A7C6, 1, 1, -35384},
    {0x0A7C7, 2, 2, 1},
    {0x0A7D0, 1, 1, 1},
    {0x0A7D6, 2, 2, 1},
    {0x0A7F5, 1, 1, 1},
    {0x0AB70, 80, 1, -38864},
    {0x0FF21, 26, 1, 32},
    {0x10400, 40, 1, 40},
    {0x104B0, 36, 1, 40},
    {0x10570, 11, 1, 39},
    {0x1057C, 15, 1, 39},
    {0x1058C, 7, 1, 39},
    {0x10594, 2, 1, 39},
    {0x10C80, 51, 1, 64},
    {0x118A0, 32, 1, 32},
    {0x16E40, 32, 1, 32},
    {0x1E900, 34, 1, 34},
};

uint32_t FoldCase(uint32_t codePoint) {
  if (codePoint < 0x80) {
    return (codePoint >= 'A' && codePoint <= 'Z') ? codePoint + 32 : codePoint;
  }
  size_t low = 0, high = sizeof(FOLD_RUNS) / sizeof(FOLD_RUNS[0]);
  while (low < high) {  // the last run with First <= codePoint
    const size_t middle = (low + high) / 2;
    if (FOLD_RUNS[middle].First <= codePoint)
      low = middle + 1;
    else
      high = middle;
  }
  if (low == 0) return codePoint;
  const FoldRun& run = FOLD_RUNS[low - 1];
  const uint32_t offset = codePoint - run.First;
  if (offset % run.Stride != 0 || offset / run.Stride >= run.Count) return codePoint;
  return static_cast<uint32_t>(static_cast<int32_t>(codePoint) + run.Delta);
}

// CP437 bytes 0x80 to 0xFF as code points; 0x00 to 0x7F are ASCII (the
// control bytes stay control bytes, so that name checks still see them).
const uint16_t CP437_HIGH[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,  // 0x80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 0x88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,  // 0x90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,  // 0x98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,  // 0xA0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // 0xA8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,  // 0xB0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,  // 0xB8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,  // 0xC0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,  // 0xC8
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,  // 0xD0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,  // 0xD8
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,  // 0xE0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,  // 0xE8
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,  // 0xF0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,  // 0xF8
};

uint32_t OemToCodePoint(uint8_t byte) { return byte < 0x80 ? byte : CP437_HIGH[byte - 0x80]; }

// The CP437 byte of a code point, or -1 when CP437 has none.
int CodePointToOem(uint32_t codePoint) {
  if (codePoint < 0x80) return static_cast<int>(codePoint);
  for (int i = 0; i < 128; i++)
    if (CP437_HIGH[i] == codePoint) return 0x80 + i;
  return -1;
}

// The character that stands in for one CP437 lacks.
constexpr char OEM_REPLACEMENT = '_';

// The CP437 letters whose upper case CP437 also has, as (lower, upper) pairs
// beyond ASCII. The others (such as a-circumflex or pi) have no upper-case
// form in the code page and stay as they are.
const uint8_t OEM_UPPER_PAIRS[][2] = {
    {0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F}, {0x87, 0x80},
    {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5}, {0xE5, 0xE4}, {0xED, 0xE8},
};

int CompareFolded(const char* a, const char* aEnd, const char* b, const char* bEnd) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(a);
  const uint8_t* q = reinterpret_cast<const uint8_t*>(b);
  const uint8_t* pEnd = reinterpret_cast<const uint8_t*>(aEnd);
  const uint8_t* qEnd = reinterpret_cast<const uint8_t*>(bEnd);
  for (;;) {
    const bool pDone = p == pEnd || *p == 0;
    const bool qDone = q == qEnd || *q == 0;
    if (pDone || qDone) return pDone && qDone ? 0 : pDone ? -1 : 1;
    uint32_t x, y;
    p += ReadChar(p, pEnd, &x);
    q += ReadChar(q, qEnd, &y);
    x = FoldCase(x);
    y = FoldCase(y);
    if (x != y) return x < y ? -1 : 1;
  }
}

}  // namespace

void InitCodePageInfo() {
  // 0xC0, 0xC1 and 0xF5 to 0xFF never start a well-formed sequence.
  for (int byte = 0; byte < 256; byte++) g_CodePageInfo.IsLeadByte[byte] = byte >= 0xC2 && byte <= 0xF4;
  g_CodePageInfo.IsMultibyte = true;
}

const char* NextChar(const char* p) {
  if (*p == 0) return p;
  if (static_cast<uint8_t>(*p) < 0x80) return p + 1;  // the usual case, decoded at once
  uint32_t codePoint;
  const size_t length = DecodeUtf8(reinterpret_cast<const uint8_t*>(p), nullptr, &codePoint);
  return p + (length != 0 ? length : 1);
}

bool SameCharNoCase(const char* a, const char* b) {
  uint32_t x, y;
  ReadChar(reinterpret_cast<const uint8_t*>(a), nullptr, &x);
  ReadChar(reinterpret_cast<const uint8_t*>(b), nullptr, &y);
  // The terminator reads as a stray byte 0 and so equals only itself.
  return FoldCase(x) == FoldCase(y);
}

bool WideToAnsi(const WideChar* wide, char* buffer, size_t bufferSize) {
  if (bufferSize == 0) return false;
  size_t used = 0;
  for (size_t i = 0;; i++) {
    uint32_t codePoint = wide[i];
    if (codePoint >= 0xD800 && codePoint <= 0xDBFF && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      i++;
    } else if (codePoint >= 0xD800 && codePoint <= 0xDFFF) {
      buffer[0] = 0;  // a lone surrogate has no UTF-8 form
      return false;
    }
    if (used + Utf8Length(codePoint) > bufferSize) {
      buffer[0] = 0;
      return false;
    }
    used += EncodeUtf8(codePoint, buffer + used);
    if (codePoint == 0) return true;
  }
}

bool AnsiToWide(const char* text, WideChar* buffer, size_t bufferUnits) {
  if (bufferUnits == 0) return false;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(text);
  size_t used = 0;
  for (;;) {
    uint32_t codePoint = 0;
    size_t length = 0;
    if (*p != 0) {
      length = DecodeUtf8(p, nullptr, &codePoint);
      if (length == 0) {
        buffer[0] = 0;
        return false;
      }
    }
    const size_t units = codePoint >= 0x10000 ? 2 : 1;
    if (used + units > bufferUnits) {
      buffer[0] = 0;
      return false;
    }
    if (units == 2) {
      buffer[used++] = static_cast<WideChar>(0xD800 + ((codePoint - 0x10000) >> 10));
      buffer[used++] = static_cast<WideChar>(0xDC00 + ((codePoint - 0x10000) & 0x3FF));
    } else {
      buffer[used++] = static_cast<WideChar>(codePoint);
    }
    if (codePoint == 0) return true;
    p += length;
  }
}

// One CP437 byte per character of the source, never more bytes than the
// character took, so the conversion can run in place from the front.
void AnsiToOem(const char* source, char* destination) {
  const uint8_t* p = reinterpret_cast<const uint8_t*>(source);
  size_t out = 0;
  while (*p != 0) {
    uint32_t codePoint;
    const size_t length = DecodeUtf8(p, nullptr, &codePoint);
    int oem = -1;
    if (length != 0) oem = CodePointToOem(codePoint);
    destination[out++] = oem >= 0 ? static_cast<char>(oem) : OEM_REPLACEMENT;
    p += length != 0 ? length : 1;
  }
  destination[out] = 0;
}

// A CP437 byte becomes one to three UTF-8 bytes. The output is measured
// first and then written from its end backwards: each character's bytes land
// at or after its source byte, so a source shared with the destination is
// read before it is overwritten.
void OemToAnsi(const char* source, char* destination, size_t destinationSize) {
  if (destinationSize == 0) return;
  const uint8_t* src = reinterpret_cast<const uint8_t*>(source);
  // ASCII, as most names are, reads the same in both: only copied.
  size_t ascii = 0;
  while (src[ascii] != 0 && src[ascii] < 0x80) ascii++;
  if (src[ascii] == 0) {
    const size_t length = ascii < destinationSize - 1 ? ascii : destinationSize - 1;
    std::memmove(destination, source, length);
    destination[length] = 0;
    return;
  }
  size_t count = 0, total = 0;
  while (src[count] != 0) {
    const size_t length = Utf8Length(OemToCodePoint(src[count]));
    if (total + length > destinationSize - 1) break;
    total += length;
    count++;
  }
  destination[total] = 0;
  size_t out = total;
  while (count > 0) {
    const uint32_t codePoint = OemToCodePoint(src[--count]);
    char bytes[4];
    const size_t length = EncodeUtf8(codePoint, bytes);
    out -= length;
    std::memcpy(destination + out, bytes, length);
  }
}

uint8_t OemUpperChar(uint8_t byte) {
  if (byte >= 'a' && byte <= 'z') return static_cast<uint8_t>(byte - 32);
  for (const auto& pair : OEM_UPPER_PAIRS)
    if (pair[0] == byte) return pair[1];
  return byte;
}

// A single byte of UTF-8 text is a whole character only when it is ASCII.
uint8_t AnsiUpperChar(uint8_t byte) {
  return (byte >= 'a' && byte <= 'z') ? static_cast<uint8_t>(byte - 32) : byte;
}

int CompareNoCase(const char* a, const char* b) { return CompareFolded(a, nullptr, b, nullptr); }

// n counts bytes, as the character counts of the 8-bit system calls do; a
// sequence cut by the limit compares as stray bytes.
int CompareNoCaseN(const char* a, const char* b, size_t n) {
  return CompareFolded(a, a + strnlen(a, n), b, b + strnlen(b, n));
}
