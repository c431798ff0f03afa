// The process-wide script settings.
#include "sfx/script_settings.h"

#include <cstdlib>

// Holds the settings that script scans share, including two owned heap texts.
ScriptSettings g_ScriptSettings;
const char* g_CommandLineTail = "";

void ReleaseScriptText() {
  std::free(g_ScriptSettings.ScriptText);
  // Null lets a later AppendScriptText start afresh through realloc.
  g_ScriptSettings.ScriptText = nullptr;
}

void ReleaseLicenseText() {
  std::free(g_ScriptSettings.LicenseText);
  g_ScriptSettings.LicenseText = nullptr;
}

void ResetScriptSettings() {
  ReleaseScriptText();
  ReleaseLicenseText();
  // Comes last because it overwrites both text pointers.
  g_ScriptSettings = ScriptSettings();
}
