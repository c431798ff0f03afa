#include <cstring>
#include <unistd.h>

#include "platform/module_path.h"

bool GetModulePath(char* name, WideChar* wide) {
  wide[0] = 0;
  const ssize_t length = readlink("/proc/self/exe", name, NAME_SIZE - 1);
  if (length <= 0) {
    name[0] = 0;
    return false;
  }
  name[length] = 0;
  // Inside the system names use "\"; the system calls turn it back.
  for (char* p = name; *p != 0; p++)
    if (*p == '/') *p = '\\';
  return true;
}

bool ModuleHasDialogResource(const char*) { return false; }
