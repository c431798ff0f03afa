// The message table of the Windows module: the string table resource.
#include "platform/win32/win32_api.h"

#include "report/error_reporter.h"

void LoadMessageText(int id, char* buffer, int size) {
  if (size <= 0) return;
  buffer[0] = 0;
  if (LoadStringA(GetModuleHandleA(nullptr), static_cast<UINT>(id), buffer, size) <= 0) buffer[0] = 0;
}
