// The module's own file, which carries the archive.
#pragma once

#include "platform/base_types.h"

// The full path of the running executable in both forms (wide may be left
// empty where the 8-bit name is exact). False when the system cannot tell.
bool GetModulePath(char* name, WideChar* wide);

// True when the module's resources hold a dialog template of this name.
// Only the Windows module has resources; elsewhere the answer is false.
bool ModuleHasDialogResource(const char* name);
