// Message texts by id: the table of this build, then the translation block.
#include <cstring>

#include "report/error_reporter.h"

const char* (*g_TranslateMessage)(int id, const char* text) = nullptr;

namespace {

constexpr int MESSAGE_BUFFERS = 8;
constexpr int MESSAGE_SIZE = 256;
char g_MessageBuffers[MESSAGE_BUFFERS][MESSAGE_SIZE];
int g_NextMessageBuffer = 0;

}  // namespace

const char* LoadMessage(int id) {
  // Eight rotating buffers: a caller may hold a few texts at once (a format
  // and its arguments) without copying them.
  char* buffer = g_MessageBuffers[g_NextMessageBuffer];
  g_NextMessageBuffer = (g_NextMessageBuffer + 1) % MESSAGE_BUFFERS;
  buffer[0] = 0;
  LoadMessageText(id, buffer, MESSAGE_SIZE);
  if (g_TranslateMessage != nullptr) {
    const char* translated = g_TranslateMessage(id, buffer);
    if (translated != nullptr && translated != buffer) {
      std::strncpy(buffer, translated, MESSAGE_SIZE - 1);
      buffer[MESSAGE_SIZE - 1] = 0;
    }
  }
  return buffer;
}
