// Shortcuts on Linux desktops: desktop entry files in the folders of the
// XDG base directories. The desktop is where `xdg-user-dir DESKTOP` says
// (else ~/Desktop), the start and programs menus are the user's
// applications folder ($XDG_DATA_HOME, else ~/.local/share), the startup
// folder is the user's autostart folder ($XDG_CONFIG_HOME, else ~/.config).
//
// The helpers run without a shell, with an argument vector, and a missing
// helper is no error: the shortcut is written all the same.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_system.h"
#include "platform/posix/posix_names.h"
#include "platform/sys_calls.h"
#include "sfx/argument_split.h"
#include "sfx/posix/desktop_entry.h"
#include "sfx/sfx_script.h"
#include "sfx/sfx_system.h"
#include "sfx/shortcut_system.h"

extern char** environ;

namespace {

// The program and every argument a one-character text could give.
constexpr int MAX_COMMAND = static_cast<int>(SCRIPT_LINE_SIZE / 2 + 2);
// Each byte of the target and the parameters may take four in Exec.
constexpr size_t ENTRY_TEXT_SIZE = 4 * (POSIX_PATH_SIZE + SCRIPT_LINE_SIZE) + 3 * POSIX_PATH_SIZE;

bool JoinPath(char* path, const char* first, const char* second, const char* third = "") {
  const size_t a = std::strlen(first), b = std::strlen(second), c = std::strlen(third);
  if (a + b + c >= POSIX_PATH_SIZE) return false;
  std::memcpy(path, first, a);
  std::memcpy(path + a, second, b);
  std::memcpy(path + a + b, third, c + 1);
  return true;
}

// The folder under an XDG base variable when it holds an absolute path,
// else under the home folder's default for it.
bool BaseFolder(const char* variable, const char* homeDefault, const char* tail, char* path) {
  const char* base = std::getenv(variable);
  if (base != nullptr && base[0] == '/') return JoinPath(path, base, tail);
  const char* home = std::getenv("HOME");
  return home != nullptr && home[0] == '/' && JoinPath(path, home, homeDefault, tail);
}

// Starts a helper with standard input and error on /dev/null and standard
// output on output (or /dev/null when it is -1), searched on the path.
bool SpawnHelper(char* const* arguments, int output, ProgramLaunch& launch) {
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (output >= 0)
    posix_spawn_file_actions_adddup2(&actions, output, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t process = 0;
  const int result = posix_spawnp(&process, arguments[0], &actions, nullptr, arguments, environ);
  posix_spawn_file_actions_destroy(&actions);
  launch = ProgramLaunch();
  if (result != 0) return false;
  launch.Process = static_cast<intptr_t>(process);
  return true;
}

// Reads the helper's output up to its end or until path is full.
size_t ReadOutput(int input, char* path) {
  size_t used = 0;
  while (used < POSIX_PATH_SIZE - 1) {
    const ssize_t got = read(input, path + used, POSIX_PATH_SIZE - 1 - used);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    used += static_cast<size_t>(got);
  }
  path[used] = 0;
  return used;
}

// The desktop folder as `xdg-user-dir DESKTOP` prints it (one line).
bool AskDesktopFolder(char* path) {
  int ends[2];
  if (pipe2(ends, O_CLOEXEC) != 0) return false;
  char program[] = "xdg-user-dir";
  char which[] = "DESKTOP";
  char* arguments[] = {program, which, nullptr};
  ProgramLaunch launch;
  const bool started = SpawnHelper(arguments, ends[1], launch);
  close(ends[1]);
  size_t length = started ? ReadOutput(ends[0], path) : 0;
  // Closed first, so that a helper with more to say than fits ends.
  close(ends[0]);
  if (started && WaitForProgram(launch) != 0) return false;
  while (length > 0 && path[length - 1] == '\n') path[--length] = 0;
  return length > 0 && path[0] == '/' && !HasControlCharacter(path);
}

bool PlacePath(ShortcutPlace place, char* path) {
  switch (place) {
    case SHORTCUT_PLACE_DESKTOP: {
      if (AskDesktopFolder(path)) return true;
      const char* home = std::getenv("HOME");
      return home != nullptr && home[0] == '/' && JoinPath(path, home, "/Desktop");
    }
    case SHORTCUT_PLACE_STARTUP:
      return BaseFolder("XDG_CONFIG_HOME", "/.config", "/autostart", path);
    default:
      return BaseFolder("XDG_DATA_HOME", "/.local/share", "/applications", path);
  }
}

// A POSIX folder path in internal form with a final "\".
bool ToFolderName(const char* path, char* folder) {
  const size_t length = std::strlen(path);
  if (length + 1 >= NAME_SIZE) return false;
  for (size_t i = 0; i < length; i++) folder[i] = path[i] == '/' ? '\\' : path[i];
  size_t end = length;
  if (end == 0 || folder[end - 1] != '\\') folder[end++] = '\\';
  folder[end] = 0;
  return true;
}

// The target's folder: the path up to its last "/", "/" itself for a
// file at the root.
void FolderOf(const char* target, char* folder) {
  std::strcpy(folder, target);
  char* slash = std::strrchr(folder, '/');
  if (slash == nullptr)
    folder[0] = 0;
  else
    slash[slash == folder ? 1 : 0] = 0;
}

// A bare name without an extension is an icon of the desktop's theme;
// anything else names a file, given by its full path, as desktops take
// no other file name.
bool IconPath(const char* icon, char* path) {
  const bool themeIcon = std::strpbrk(icon, "\\/") == nullptr && std::strchr(icon, '.') == nullptr;
  if (themeIcon || std::strlen(icon) >= NAME_SIZE) return JoinPath(path, icon, "");
  char full[NAME_SIZE];
  GetFullPath(icon, full);
  return ToPosixPath(full, nullptr, path);
}

// Writes text to path; a file not written in full is removed again.
bool SaveText(const char* path, const char* text) {
  const OsHandle handle = g_SysCalls.Open(path, nullptr, ACCESS_WRITE, 0, OPEN_MODE_CREATE_ALWAYS, 0);
  if (handle == OS_INVALID_HANDLE) return false;
  const uint32_t length = static_cast<uint32_t>(std::strlen(text));
  uint32_t done = 0;
  const bool written = g_SysCalls.Write(handle, text, length, &done) && done == length;
  if (g_SysCalls.Close(handle) && written) return true;
  g_SysCalls.Delete(path, nullptr);
  return false;
}

// Desktops start an entry outside their own folders only when it may be
// executed: execute rights for whoever may read it.
void MakeExecutable(const char* path) {
  char posixPath[POSIX_PATH_SIZE];
  struct stat info;
  if (!ToPosixPath(path, nullptr, posixPath) || stat(posixPath, &info) != 0) return;
  chmod(posixPath, (info.st_mode & 07777) | ((info.st_mode & 0444) >> 2));
}

}  // namespace

const char* ShortcutFileExtension() { return "desktop"; }

bool GetShortcutPlaceFolder(ShortcutPlace place, char* folder) {
  char path[POSIX_PATH_SIZE];
  return PlacePath(place, path) && ToFolderName(path, folder);
}

bool WriteShortcutFile(const char* path, const ShortcutContent& content) {
  static char words[SCRIPT_LINE_SIZE + 1];
  static char* command[MAX_COMMAND + 1];
  static char text[ENTRY_TEXT_SIZE];
  char target[POSIX_PATH_SIZE];
  char folder[POSIX_PATH_SIZE];
  char icon[POSIX_PATH_SIZE];
  if (HasControlCharacter(path) || !ToPosixPath(content.Target, nullptr, target) || !IconPath(content.IconFile, icon))
    return false;
  FolderOf(target, folder);
  command[0] = target;
  const int count = SplitArguments(content.Parameters, words, sizeof words, command + 1,
                                   MAX_COMMAND - 1);
  const DesktopEntry entry = {content.DisplayName, content.Description, icon, folder, command, count + 1};
  if (!BuildDesktopEntry(entry, text, sizeof text) || !SaveText(path, text)) return false;
  MakeExecutable(path);
  return true;
}

void NotifyShortcutFolder(ShortcutPlace place, const char* folder) {
  (void)folder;  // the menus are told about their whole folder
  if (place != SHORTCUT_PLACE_START_MENU && place != SHORTCUT_PLACE_PROGRAMS) return;
  char applications[POSIX_PATH_SIZE];
  if (!PlacePath(place, applications)) return;
  char program[] = "update-desktop-database";
  char quiet[] = "-q";
  char* arguments[] = {program, quiet, applications, nullptr};
  ProgramLaunch launch;
  if (SpawnHelper(arguments, -1, launch)) WaitForProgram(launch);
}
