// The process environment for the sfx tests, as the back end reads it.
#include "platform/win32/win32_api.h"

#include <vector>

#include "tests/unit/sfx/sfx_test_ui.h"

void SetTestEnvironment(const char* name, const char* value) { SetEnvironmentVariableA(name, value); }

bool GetTestEnvironment(const char* name, std::string& value) {
  std::vector<char> text(32768);
  const DWORD length = GetEnvironmentVariableA(name, text.data(), static_cast<DWORD>(text.size()));
  if (length == 0 || length >= text.size()) return false;
  value.assign(text.data(), length);
  return true;
}
