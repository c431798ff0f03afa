// The process environment for the sfx tests, as the back end reads it.
#include <cstdlib>

#include "tests/unit/sfx/sfx_test_ui.h"

void SetTestEnvironment(const char* name, const char* value) {
  if (value != nullptr)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

bool GetTestEnvironment(const char* name, std::string& value) {
  const char* text = std::getenv(name);
  if (text == nullptr) return false;
  value = text;
  return true;
}
