// The run's log (see run_log.h).
#include "app/run_log.h"

#include <cstring>

#include "platform/charset.h"
#include "platform/format_text.h"
#include "platform/path_utils.h"
#include "platform/sys_calls.h"
#include "platform/time_record.h"
#include "report/error_reporter.h"

namespace {

OsHandle g_Log = OS_INVALID_HANDLE;

// A pane line with its time stamp and marker in UTF-8 takes at most three
// bytes per character of the line.
constexpr size_t LOG_LINE_SIZE = 3 * (MAX_LINE + 1) + 64;

// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD. Gives the bytes written.
size_t EncodeUtf8(const WideChar* wide, char* out, size_t size) {
  size_t used = 0;
  for (size_t i = 0; wide[i] != 0; i++) {
    uint32_t c = wide[i];
    if (c >= 0xD800 && c <= 0xDBFF && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (wide[i + 1] - 0xDC00);
      i++;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    char bytes[4];
    size_t count;
    if (c < 0x80) {
      bytes[0] = static_cast<char>(c);
      count = 1;
    } else if (c < 0x800) {
      bytes[0] = static_cast<char>(0xC0 | (c >> 6));
      bytes[1] = static_cast<char>(0x80 | (c & 0x3F));
      count = 2;
    } else if (c < 0x10000) {
      bytes[0] = static_cast<char>(0xE0 | (c >> 12));
      bytes[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes[2] = static_cast<char>(0x80 | (c & 0x3F));
      count = 3;
    } else {
      bytes[0] = static_cast<char>(0xF0 | (c >> 18));
      bytes[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      bytes[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      bytes[3] = static_cast<char>(0x80 | (c & 0x3F));
      count = 4;
    }
    if (used + count >= size) break;
    std::memcpy(out + used, bytes, count);
    used += count;
  }
  return used;
}

// "YYYY-MM-DD HH:MM:SS " then the text (a line break inside it becomes a
// blank, so that each line of the log is one record), then "\n".
void WriteRecord(const char* marker, const char* text) {
  if (g_Log == OS_INVALID_HANDLE) return;
  TimeRecord now;
  TimeFromFileTime(now, CurrentFileTime());
  char line[LOG_LINE_SIZE];
  FormatTextArgs(line, sizeof line, "%04d-%02d-%02d %02d:%02d:%02d %s", now.Year, now.Month, now.Day, now.Hour,
                 now.Minute, now.Second, marker);
  size_t used = std::strlen(line);
  // The system's 8-bit text, through UTF-16, into UTF-8; a text that does
  // not convert keeps its ASCII.
  static WideChar wide[MAX_LINE + 1];
  if (!AnsiToWide(text, wide, MAX_LINE + 1)) {
    size_t i = 0;
    for (; text[i] != 0 && i < MAX_LINE; i++) wide[i] = static_cast<uint8_t>(text[i]) < 0x80 ? text[i] : '?';
    wide[i] = 0;
  }
  used += EncodeUtf8(wide, line + used, sizeof line - used - 1);
  const char separator = SystemPathSeparator();
  for (size_t i = 0; i < used; i++) {
    if (line[i] == '\n' || line[i] == '\r') line[i] = ' ';
    if (line[i] == '\\') line[i] = separator;
  }
  line[used++] = '\n';
  uint32_t done = 0;
  // A log that can no longer be written is given up; the run goes on.
  if (!g_SysCalls.Write(g_Log, line, static_cast<uint32_t>(used), &done) || done != used) {
    g_SysCalls.Close(g_Log);
    g_Log = OS_INVALID_HANDLE;
  }
}

}  // namespace

bool OpenRunLog(const char* name) {
  g_Log = g_SysCalls.Open(name, nullptr, ACCESS_WRITE, SHARE_READ, OPEN_MODE_CREATE_ALWAYS, 0);
  if (g_Log == OS_INVALID_HANDLE) return false;
  g_LogLine = WriteRunLog;
  return true;
}

void WriteRunLog(const char* text, bool highlight) { WriteRecord(highlight ? "! " : "", text); }

void LogRunAnswer(const char* question, const char* answer, const char* source) {
  char line[MAX_LINE + 1];
  FormatTextArgs(line, sizeof line, LoadMessage(MSG_ANSWER), question, answer, source);
  WriteRecord("", line);
}

void CloseRunLog(int exitCode) {
  if (g_Log == OS_INVALID_HANDLE) return;
  char line[64];
  FormatTextArgs(line, sizeof line, LoadMessage(MSG_EXIT_CODE), exitCode);
  WriteRecord("", line);
  g_SysCalls.Close(g_Log);
  g_Log = OS_INVALID_HANDLE;
  g_LogLine = nullptr;
}
