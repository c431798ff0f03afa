// Screenshots for the UI drivers: the screen's pixels under a window, as a
// PNG whose deflate stream is made of stored blocks (no compressor needed).
#include "screenshot.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace {

uint32_t g_CrcTable[256];

// Returns the running value without the final inversion, so the caller has to complement it, as
// PutChunk does.
uint32_t Crc(const unsigned char* data, size_t size, uint32_t crc = 0xFFFFFFFFu) {
  // Entry 1 tells whether the table is built: it is nonzero once filled, whereas entry 0 stays 0
  // even then.
  if (g_CrcTable[1] == 0)
    for (uint32_t i = 0; i < 256; i++) {
      uint32_t c = i;
      for (int k = 0; k < 8; k++) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      g_CrcTable[i] = c;
    }
  for (size_t i = 0; i < size; i++) crc = g_CrcTable[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
  return crc;
}

void PutBig32(std::vector<unsigned char>& out, uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(value >> shift));
}

// The length counts the data alone, while the checksum covers the four type bytes and the data.
// type must have at least four characters.
void PutChunk(std::vector<unsigned char>& out, const char* type, const std::vector<unsigned char>& data) {
  PutBig32(out, static_cast<uint32_t>(data.size()));
  std::vector<unsigned char> body(type, type + 4);
  body.insert(body.end(), data.begin(), data.end());
  out.insert(out.end(), body.begin(), body.end());
  PutBig32(out, ~Crc(body.data(), body.size()));
}

// bgra must hold width * height * 4 bytes; the fourth byte of each pixel is dropped.
bool WritePng(const std::string& path, int width, int height, const std::vector<unsigned char>& bgra) {
  std::vector<unsigned char> raw;
  for (int y = 0; y < height; y++) {
    raw.push_back(0);  // no filter
    for (int x = 0; x < width; x++) {
      const unsigned char* p = &bgra[(static_cast<size_t>(y) * width + x) * 4];
      raw.push_back(p[2]);
      raw.push_back(p[1]);
      raw.push_back(p[0]);
    }
  }
  std::vector<unsigned char> zlib = {0x78, 0x01};
  // Adler-32 runs over the uncompressed rows, not over the block headers added below.
  uint32_t a = 1, b = 0;
  for (unsigned char c : raw) {
    a = (a + c) % 65521;
    b = (b + a) % 65521;
  }
  // A stored block's length field has 16 bits, hence the 65535 limit. A 100 x 300 image gives 300
  // rows of 301 bytes, 90300 in all: one block of 65535, then a final one of 24765. The test for
  // at == 0 lets empty input still produce a final block.
  for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    const size_t n = raw.size() - at < 65535 ? raw.size() - at : 65535;
    zlib.push_back(at + n == raw.size() ? 1 : 0);
    zlib.push_back(static_cast<unsigned char>(n));
    zlib.push_back(static_cast<unsigned char>(n >> 8));
    // The length is repeated as its complement, low byte first like the length itself.
    zlib.push_back(static_cast<unsigned char>(~n));
    zlib.push_back(static_cast<unsigned char>(~n >> 8));
    zlib.insert(zlib.end(), raw.begin() + at, raw.begin() + at + n);
    if (n == 0) break;
  }
  // Unlike the block lengths, this checksum goes high byte first.
  PutBig32(zlib, (b << 16) | a);

  std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<unsigned char> header;
  PutBig32(header, width);
  PutBig32(header, height);
  // Eight bits per sample, colour type 2 (RGB without alpha), then default compression, default
  // filtering and no interlace.
  header.insert(header.end(), {8, 2, 0, 0, 0});
  PutChunk(png, "IHDR", header);
  PutChunk(png, "IDAT", zlib);
  PutChunk(png, "IEND", {});
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
  // fclose comes first so that the file is closed even after a short write; its result also
  // reveals a failed flush.
  return std::fclose(file) == 0 && written;
}

}  // namespace

// The screen's pixels under a window, top row first, as BGRA.
bool CaptureWindow(HWND window, int* widthOut, int* heightOut, std::vector<unsigned char>& pixels) {
  RECT rect;
  if (!GetWindowRect(window, &rect)) return false;
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return false;
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  bool captured = false;
  if (bitmap != nullptr) {
    HGDIOBJ old = SelectObject(memory, bitmap);
    captured = BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY) != FALSE;
    // GDI may batch drawing, so the copy must be finished before the bits are read directly.
    GdiFlush();
    // Rows of 32-bit pixels need no padding, so the size is exact. The copy is needed because the
    // bits go away with the bitmap.
    pixels.assign(static_cast<unsigned char*>(bits),
                  static_cast<unsigned char*>(bits) + static_cast<size_t>(width) * height * 4);
    // A bitmap must be selected out of its context before it is deleted.
    SelectObject(memory, old);
    DeleteObject(bitmap);
  }
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  *widthOut = width;
  *heightOut = height;
  return captured;
}

bool SaveShot(HWND window, const std::string& path) {
  int width = 0, height = 0;
  std::vector<unsigned char> pixels;
  // When the capture fails, no file is created.
  return CaptureWindow(window, &width, &height, pixels) && WritePng(path, width, height, pixels);
}
