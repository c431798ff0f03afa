// Shortcuts. The script already hands every Shortcut line here with its six
// arguments; making the shortcut files (shell links on Windows, .desktop
// files on Linux) comes later. Until then a Shortcut line does nothing,
// which is also what a failure to create one looks like to the user.
#include "sfx/shortcuts.h"

void ApplyShortcutCommand(const char* place, const char* target, const char* subFolder, const char* description,
                          const char* shortcutName, const char* iconFile) {
  (void)place;
  (void)target;
  (void)subFolder;
  (void)description;
  (void)shortcutName;
  (void)iconFile;
}
