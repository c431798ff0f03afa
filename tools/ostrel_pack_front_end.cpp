// What the core's error reporter needs of a front end, for ostrel-pack: a
// command-line tool with no information pane and nobody to answer prompts.
// Plain lines go to standard output, error lines to standard error; a write
// failure is not retried; a termination ends the process at once. The
// password question is answered from --password-file, and this file keeps
// that password (tools/ostrel_pack_password.h).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "report/error_reporter.h"
#include "report/front_end.h"
#include "crypt/secure_zero.h"
#include "extract/password_prompt.h"
#include "platform/charset.h"
#include "tools/ostrel_pack_engine.h"
#include "tools/ostrel_pack_password.h"

char g_PackPassword[CRYPT_PASSWORD_SIZE];

namespace {

std::string Describe(const char* format, const char* path) {
  char text[2048];
  std::snprintf(text, sizeof text, format, path);
  return text;
}

}  // namespace

bool LoadPasswordFile(const char* path, std::string& error) {
  SecureZero(g_PackPassword, sizeof g_PackPassword);
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = Describe(LoadMessage(MSG_CANNOT_OPEN), path);
    return false;
  }
  // The longest line taken, its "\r\n", and one byte more, which tells a
  // line that is too long from one that ends the file.
  char bytes[CRYPT_PASSWORD_SIZE + 2];
  size_t got = 0;
  bool readFailed = false;
  while (got < sizeof bytes) {
    const ssize_t n = read(fd, bytes + got, sizeof bytes - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) readFailed = true;
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  const char* newline = static_cast<const char*>(std::memchr(bytes, '\n', got));
  size_t length = newline != nullptr ? static_cast<size_t>(newline - bytes) : got;
  if (length > 0 && bytes[length - 1] == '\r') length--;
  bool ok = false;
  if (readFailed) {
    error = Describe(LoadMessage(MSG_READ_ERROR), path);
  } else if (newline == nullptr && got == sizeof bytes) {
    error = Describe("The password in %s is longer than 127 bytes", path);
  } else if (length == 0) {
    error = Describe("The first line of %s holds no password", path);
  } else if (length > static_cast<size_t>(CRYPT_PASSWORD_SIZE - 1)) {
    error = Describe("The password in %s is longer than 127 bytes", path);
  } else if (std::memchr(bytes, 0, length) != nullptr) {
    error = Describe("The password in %s contains a zero byte", path);
  } else {
    std::memcpy(g_PackPassword, bytes, length);
    g_PackPassword[length] = 0;
    // The module turns the password into UTF-16 before hashing it; text
    // that does not convert would give a key nobody can type.
    WideChar wide[CRYPT_PASSWORD_SIZE];
    ok = AnsiToWide(g_PackPassword, wide, CRYPT_PASSWORD_SIZE) && wide[0] != 0;
    SecureZero(wide, sizeof wide);
    if (!ok) error = Describe("The password in %s is not valid text in the system's character set", path);
  }
  SecureZero(bytes, sizeof bytes);
  if (!ok) SecureZero(g_PackPassword, sizeof g_PackPassword);
  return ok;
}

void WipePackPassword() {
  SecureZero(g_PackPassword, sizeof g_PackPassword);
  ForgetStoredPassword();
  WipeKeyCache();
}

// Names travel with "\" between their parts; a POSIX name holds no "\" of
// its own, so every one in a line is a separator and is shown as "/".
void FrontEndAppendLine(const char* text, bool highlight) {
  if (text[0] == 0) return;
  std::string line = text;
  for (char& c : line)
    if (c == '\\') c = '/';
  std::fflush(stdout);
  std::fprintf(highlight ? stderr : stdout, "%s\n", line.c_str());
}

bool FrontEndAskRetry(const char* text) {
  std::fprintf(stderr, "%s\n", text);
  return false;
}

// Ctrl-C during extract: the signal only raises a flag; the engine's
// pump turns it into the same cancel as the module's Cancel button, which
// ends the run between files, or within one by the termination path that
// deletes the file it was writing.
volatile sig_atomic_t g_PackInterrupted = 0;

extern "C" void NoteInterrupt(int) { g_PackInterrupted = 1; }

void CancelOnInterrupt() {
  struct sigaction action = {};
  action.sa_handler = NoteInterrupt;
  // A second Ctrl-C ends the tool at once.
  action.sa_flags = SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

void FrontEndPumpOneMessage() {
  if (g_PackInterrupted != 0 && g_ErrorReporter.CancelState == CANCEL_RUNNING)
    g_ErrorReporter.CancelState = CANCEL_REQUESTED;
}

void FrontEndSetProgress(int) {}

void FrontEndFinishOnTerminate() {}

void FrontEndExitProcess(int code) {
  WipePackPassword();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

// The tool has no prompt: the answer is the password of --password-file,
// and without one the question is cancelled, with a hint.
bool FrontEndReadPassword(const char* name, char* password, size_t size) {
  if (size == 0) return false;
  if (g_PackPassword[0] == 0) {
    // Names travel with "\" between their parts; shown with "/".
    std::string shown = name;
    for (char& c : shown)
      if (c == '\\') c = '/';
    std::fflush(stdout);
    std::fprintf(stderr, "ostrel-pack: %s is encrypted: a password is needed; give it with --password-file FILE\n",
                 shown.c_str());
    return false;
  }
  const size_t length = std::strlen(g_PackPassword);
  const size_t copied = length < size - 1 ? length : size - 1;
  std::memcpy(password, g_PackPassword, copied);
  password[copied] = 0;
  return true;
}

// The tool asks nothing: an existing file is never replaced behind the
// user's back; the run ends as cancelled with a line that names it, after
// the hint of what settles it.
int FrontEndAskReplace(const char*, int64_t, uint32_t, bool) {
  std::fflush(stdout);
  std::fprintf(stderr, "ostrel-pack: files exist already: --overwrite all replaces them, --overwrite none keeps them\n");
  return REPLACE_NOT_SHOWN;
}
bool FrontEndAskRename(char*, size_t) { return false; }

// The volumes are looked for beside the first one; one that is not there
// is named by the switch ("The required volume is absent").
bool FrontEndAskNextVolume(char*, size_t) { return false; }
