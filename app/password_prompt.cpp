// The password question, asked once per process: the first answer is kept
// and given to every later request, for entries and for headers alike. The
// front end only reads one answer (FrontEndReadPassword).
#include "extract/password_prompt.h"

#include <cstring>

#include "report/error_reporter.h"
#include "report/front_end.h"
#include "archive/password_source.h"
#include "crypt/key_setup.h"
#include "crypt/secure_zero.h"

namespace {

char g_StoredPassword[CRYPT_PASSWORD_SIZE];

bool AskPassword(const char* name, char* password, size_t size) {
  if (size == 0) return false;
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

void ForgetStoredPassword() { SecureZero(g_StoredPassword, sizeof g_StoredPassword); }
