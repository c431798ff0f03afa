// The password question, asked once per process: the first answer is kept
// and given to every later request, for entries and for headers alike. The
// front end only reads one answer (FrontEndReadPassword); a password file
// answers before anyone is asked, and a silent run asks nobody.
#include "extract/password_prompt.h"

#include <cstring>

#include "app/password_file.h"
#include "app/run_log.h"
#include "platform/file_object.h"
#include "report/error_reporter.h"
#include "report/front_end.h"
#include "archive/password_source.h"
#include "crypt/key_setup.h"
#include "crypt/secure_zero.h"

namespace {

char g_StoredPassword[CRYPT_PASSWORD_SIZE];

bool AskPassword(const char* name, char* password, size_t size) {
  if (size == 0) return false;
  if (g_StoredPassword[0] == 0 && g_ErrorReporter.Unattended) {
    password[0] = 0;
    RefusePasswordQuestion(name);
    return false;
  }
  if (g_StoredPassword[0] == 0) {
    char answer[CRYPT_PASSWORD_SIZE] = {};
    if (!FrontEndReadPassword(name, answer, sizeof answer)) {
      SecureZero(answer, sizeof answer);
      password[0] = 0;
      g_ErrorReporter.CancelState = CANCEL_REQUESTED;
      return false;
    }
    std::memcpy(g_StoredPassword, answer, sizeof g_StoredPassword);
    g_StoredPassword[CRYPT_PASSWORD_SIZE - 1] = 0;
    SecureZero(answer, sizeof answer);
    LogRunAnswer("Password", "entered", "user");
  }
  const size_t length = std::strlen(g_StoredPassword);
  const size_t copied = length < size - 1 ? length : size - 1;
  std::memcpy(password, g_StoredPassword, copied);
  password[copied] = 0;
  // An empty answer is no password; it is asked for again next time.
  return password[0] != 0;
}

}  // namespace

bool AskEntryPassword(const char* name, char* password, size_t size) { return AskPassword(name, password, size); }

bool GetArchivePassword(const char* archiveName, char* password, size_t size) {
  return AskPassword(archiveName, password, size);
}

bool HasStoredPassword() { return g_StoredPassword[0] != 0; }

void RefusePasswordQuestion(const char* name) {
  LogNoticeLine(LoadMessage(MSG_NO_PASSWORD_UNATTENDED), name);
  LogRunAnswer("Password", "cancel", "silent run");
  g_ErrorReporter.CancelState = CANCEL_REQUESTED;
}

bool LoadPasswordFile(const char* name) {
  FileObject file;
  if (!file.Open(name, nullptr)) return false;
  // One byte more than a password holds, to find where the first line ends.
  char text[CRYPT_PASSWORD_SIZE + 3] = {};
  const int32_t got = file.TryRead(text, sizeof text - 1);
  file.Close();
  if (got <= 0) {
    SecureZero(text, sizeof text);
    return false;
  }
  const size_t bom = std::memcmp(text, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
  size_t length = 0;
  while (bom + length < static_cast<size_t>(got) && text[bom + length] != '\n' && text[bom + length] != '\r' &&
         text[bom + length] != 0 && length < CRYPT_PASSWORD_SIZE - 1)
    length++;
  const bool found = length > 0;
  if (found) {
    std::memcpy(g_StoredPassword, text + bom, length);
    g_StoredPassword[length] = 0;
    LogRunAnswer("Password", "from the password file", "command line");
  }
  SecureZero(text, sizeof text);
  return found;
}

void ForgetStoredPassword() { SecureZero(g_StoredPassword, sizeof g_StoredPassword); }
