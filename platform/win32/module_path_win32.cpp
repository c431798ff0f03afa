/*
 * Finds the running program's own path and looks up dialogs in its resources; a null module stands
 * for the program itself.
 */
#include "platform/win32/win32_api.h"

#include "platform/module_path.h"
#include "platform/sys_calls.h"

bool GetModulePath(char* name, WideChar* wide) {
  name[0] = 0;
  wide[0] = 0;
  const DWORD length = GetModuleFileNameA(nullptr, name, NAME_SIZE);
  if (length == 0 || length >= NAME_SIZE) return false;
  if (UseWideCalls()) {
    const DWORD units = GetModuleFileNameW(nullptr, reinterpret_cast<wchar_t*>(wide), NAME_SIZE);
    // Not a failure: the 8-bit path already obtained still serves.
    if (units == 0 || units >= NAME_SIZE) wide[0] = 0;
  }
  return true;
}

bool ModuleHasDialogResource(const char* name) {
  return FindResourceA(GetModuleHandleA(nullptr), name, MAKEINTRESOURCEA(5) /* RT_DIALOG */) != nullptr;
}
