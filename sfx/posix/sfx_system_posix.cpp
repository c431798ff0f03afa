// The POSIX side of the installer actions: environment, folders, deletion
// that never follows a symbolic link, and the temporary folder.
//
// Names arrive in the system's internal form ("\" separators) and are
// turned into POSIX paths at each call; folders go back in internal form.
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "report/error_reporter.h"
#include "platform/charset.h"
#include "platform/path_utils.h"
#include "platform/posix/posix_names.h"
#include "platform/sys_calls.h"
#include "platform/wildcard.h"
#include "sfx/sfx_system.h"

namespace {

// Deeper trees than names of NAME_SIZE characters can make are left alone;
// each level holds one open folder.
constexpr int MAX_TREE_DEPTH = 520;
// Environment variable names longer than this are taken as undefined.
constexpr size_t VARIABLE_NAME_SIZE = 1024;

// A POSIX path into internal form, into a NAME_SIZE buffer.
bool ToInternalName(const char* path, char* name) {
  const size_t length = std::strlen(path);
  if (length >= NAME_SIZE) return false;
  for (size_t i = 0; i <= length; i++) name[i] = path[i] == '/' ? '\\' : path[i];
  return true;
}

bool AppendText(char* destination, size_t size, const char* text) {
  const size_t used = std::strlen(destination);
  const size_t length = std::strlen(text);
  if (used + length >= size) return false;
  std::memcpy(destination + used, text, length + 1);
  return true;
}

// Removes name (relative to the folder parent) with everything below it.
// lstat decides, so a link is removed as itself and never entered.
bool RemoveTreeAt(int parent, const char* name, int depth) {
  struct stat info;
  if (fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (!S_ISDIR(info.st_mode)) return unlinkat(parent, name, 0) == 0 || errno == ENOENT;
  if (depth >= MAX_TREE_DEPTH) return false;
  // A folder without read or search rights for us (an archive may set
  // such a mode) could not be emptied.
  if ((info.st_mode & 0700) != 0700) fchmodat(parent, name, (info.st_mode | 0700) & 07777, 0);
  const int fd = openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  DIR* folder = fdopendir(fd);
  if (folder == nullptr) {
    close(fd);
    return false;
  }
  bool complete = true;
  while (const dirent* entry = readdir(folder)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    if (!RemoveTreeAt(dirfd(folder), entry->d_name, depth + 1)) complete = false;
  }
  closedir(folder);
  return (unlinkat(parent, name, AT_REMOVEDIR) == 0 || errno == ENOENT) && complete;
}

}  // namespace

void ExpandScriptValue(const char* value, char* destination, size_t capacity) {
  if (capacity == 0) return;
  size_t used = 0;
  const auto put = [&](const char* text, size_t length) {
    if (length > capacity - 1 - used) length = capacity - 1 - used;
    std::memcpy(destination + used, text, length);
    used += length;
  };
  const char* p = value;
  while (*p != 0) {
    const char* percent = std::strchr(p, '%');
    if (percent == nullptr) {
      put(p, std::strlen(p));
      break;
    }
    put(p, static_cast<size_t>(percent - p));
    const char* close = std::strchr(percent + 1, '%');
    if (close == nullptr) {
      put(percent, std::strlen(percent));
      break;
    }
    const size_t nameLength = static_cast<size_t>(close - percent - 1);
    const char* expansion = nullptr;
    if (nameLength > 0 && nameLength < VARIABLE_NAME_SIZE) {
      char name[VARIABLE_NAME_SIZE];
      std::memcpy(name, percent + 1, nameLength);
      name[nameLength] = 0;
      expansion = std::getenv(name);
    }
    if (expansion != nullptr)
      put(expansion, std::strlen(expansion));
    else
      put(percent, nameLength + 2);  // as written, both percent signs included
    p = close + 1;
  }
  destination[used] = 0;
}

bool IsPathValueSeparator(char c) { return c == '\\' || c == '/'; }

bool GetProgramFilesFolder(char* folder) {
  if (geteuid() == 0) return ToInternalName("/opt", folder);
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] == 0) return false;
  char path[NAME_SIZE];
  path[0] = 0;
  if (!AppendText(path, sizeof path, home) || !AppendText(path, sizeof path, "/.local/opt")) return false;
  return ToInternalName(path, folder);
}

void GetTempFolder(char* folder) {
  const char* temp = std::getenv("TMPDIR");
  if (temp == nullptr || temp[0] != '/' || std::strlen(temp) >= NAME_SIZE - 1) temp = "/tmp";
  ToInternalName(temp, folder);
  const size_t length = std::strlen(folder);
  if (folder[length - 1] != '\\') {
    folder[length] = '\\';
    folder[length + 1] = 0;
  }
}

bool GetCurrentFolder(char* folder) {
  char path[POSIX_PATH_SIZE];
  if (getcwd(path, sizeof path) == nullptr) return false;
  return ToInternalName(path, folder);
}

bool SetCurrentFolder(const char* folder) {
  char path[POSIX_PATH_SIZE];
  return ToPosixPath(folder, nullptr, path) && chdir(path) == 0;
}

void ForEachMaskMatch(const char* mask, bool (*visit)(const MaskMatch& match, void* context), void* context) {
  const char* pattern = NamePartOf(mask);
  if (pattern[0] == 0) return;
  char folderName[NAME_SIZE];
  CopyFolderPart(mask, folderName);
  char folderPath[POSIX_PATH_SIZE];
  if (folderName[0] == 0)
    std::strcpy(folderPath, ".");
  else if (!ToPosixPath(folderName, nullptr, folderPath))
    return;
  const int folderHandle = OpenFolder(folderPath);
  DIR* folder = folderHandle >= 0 ? fdopendir(folderHandle) : nullptr;
  if (folder == nullptr) {
    if (folderHandle >= 0) close(folderHandle);
    return;
  }
  // Names are exact on POSIX: a plain name matches itself only, while a
  // mask matches without regard to case, as the mask search of Windows does.
  const bool wildcards = std::strpbrk(pattern, "*?") != nullptr;
  MaskMatch match;
  while (const dirent* entry = readdir(folder)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    // A "\" inside a POSIX name cannot be said in internal form.
    if (std::strchr(name, '\\') != nullptr) continue;
    if (wildcards ? !MatchWildcard(pattern, name) : std::strcmp(pattern, name) != 0) continue;
    match.FullName[0] = 0;
    if (!AppendText(match.FullName, sizeof match.FullName, folderName) ||
        !AppendText(match.FullName, sizeof match.FullName, name))
      continue;
    struct stat info;
    if (fstatat(dirfd(folder), name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    match.IsFolder = S_ISDIR(info.st_mode);
    match.IsLink = S_ISLNK(info.st_mode);
    if (!visit(match, context)) break;
  }
  closedir(folder);
}

bool EntryPresent(const char* name) {
  char path[POSIX_PATH_SIZE];
  struct stat info;
  return ToPosixPath(name, nullptr, path) && lstat(path, &info) == 0;
}

bool FolderTreeDeletionAvailable() { return true; }

// The folder's parent is opened first, so that no link on the way to it is
// followed either.
bool DeleteFolderTree(const char* folder) {
  char path[POSIX_PATH_SIZE];
  if (!ToPosixPath(folder, nullptr, path)) return false;
  char* slash = std::strrchr(path, '/');
  if (slash == nullptr || slash == path) return RemoveTreeAt(AT_FDCWD, path, 0);
  *slash = 0;
  const int parent = OpenFolder(path);
  if (parent < 0) return false;
  const bool removed = RemoveTreeAt(parent, slash + 1, 0);
  close(parent);
  return removed;
}

// POSIX has no deletion at restart: the moved file stays.
void ScheduleDeleteAtRestart(const char* name) { (void)name; }

bool SlashStartsParameters() { return false; }

void PauseMilliseconds(uint32_t milliseconds) {
  timespec rest;
  rest.tv_sec = static_cast<time_t>(milliseconds / 1000);
  rest.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  // A signal that ends the run ends the pause as well.
  while (nanosleep(&rest, &rest) != 0 && errno == EINTR) PumpOneMessage();
}
