// The POSIX back end's system calls, behind the table tests can override.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // fallocate
#endif
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/charset.h"
#include "platform/file_system.h"
#include "platform/posix/posix_names.h"
#include "platform/sys_calls.h"

namespace {

uint32_t g_LastError = 0;
bool g_Confined = false;
// Cleared once the kernel turns out not to know openat2; the walk of one
// component at a time does the same job then.
bool g_HaveOpenat2 = true;

// New files are private until they are complete: whatever mode they end
// with is set at close.
constexpr mode_t NEW_FILE_MODE = 0600;

// The file an exclusive create has just made, whose type and mode are
// known without asking the system: a regular file of NEW_FILE_MODE less
// the umask, until its mode is set or it is closed. Saves a status call
// per check on each extracted file. Any other open forgets it, so that a
// number the system hands out again is never taken for it.
struct FreshFile {
  int Fd = -1;
  mode_t Mode = 0;
};
FreshFile g_Fresh;

bool Fail() {
  g_LastError = MapErrno(errno);
  return false;
}

bool IsConfined(const char* path) { return g_Confined && path[0] != '/'; }

// Opens path below the current folder through nothing but real folders:
// one component after the other, each refused when it is a link.
int WalkBelow(const char* path, int flags, mode_t mode) {
  int folder = AT_FDCWD;
  const char* p = path;
  char component[POSIX_PATH_SIZE];
  for (const char* slash; (slash = std::strchr(p, '/')) != nullptr; p = slash + 1) {
    const size_t length = static_cast<size_t>(slash - p);
    std::memcpy(component, p, length);
    component[length] = 0;
    if (length == 0 || std::strcmp(component, ".") == 0) continue;
    int next = -1;
    if (std::strcmp(component, "..") == 0)
      errno = EXDEV;  // nothing of the kind reaches here; never leave the folder
    else
      next = openat(folder, component, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int error = errno;
    if (folder != AT_FDCWD) close(folder);
    errno = error;
    if (next < 0) return -1;
    folder = next;
  }
  const int fd = openat(folder, p, flags | O_NOFOLLOW | O_CLOEXEC, mode);
  const int error = errno;
  if (folder != AT_FDCWD) close(folder);
  errno = error;
  return fd;
}

// The kernel's own walk where it has one: one call, and no link anywhere
// on the way or at the end is followed.
int OpenBelow(const char* path, int flags, mode_t mode) {
  if (g_HaveOpenat2) {
    open_how how;
    std::memset(&how, 0, sizeof how);
    how.flags = static_cast<uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
    how.mode = (flags & O_CREAT) != 0 ? mode : 0;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
    const long fd = syscall(SYS_openat2, AT_FDCWD, path, &how, sizeof how);
    if (fd >= 0 || errno != ENOSYS) return static_cast<int>(fd);
    g_HaveOpenat2 = false;
  }
  return WalkBelow(path, flags, mode);
}

// A confined name split into its folder, opened below the current folder,
// and its last component, for the *at calls.
class NameBelow {
 public:
  NameBelow() = default;
  NameBelow(const NameBelow&) = delete;
  NameBelow& operator=(const NameBelow&) = delete;
  ~NameBelow() {
    if (Folder >= 0) close(Folder);
  }
  bool Resolve(char* path) {
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr) {
      Leaf = path;
      return true;
    }
    *slash = 0;
    Folder = OpenBelow(path, O_PATH | O_DIRECTORY, 0);
    *slash = '/';
    Leaf = slash + 1;
    return Folder >= 0 || Fail();
  }
  int Folder = AT_FDCWD;
  const char* Leaf = nullptr;
};

// The mode process creation would give: 0777 less the umask, read once.
mode_t CurrentUmask() {
  static mode_t mask = static_cast<mode_t>(-1);
  if (mask == static_cast<mode_t>(-1)) {
    mask = umask(0);
    umask(mask);
  }
  return mask;
}

// Read-only clears the write bits; anything else gives them back as the
// umask allows. Unix modes (host system 3 entries) are set as stored, less
// the umask.
mode_t ModeWithAttributes(mode_t current, uint32_t attributes) {
  mode_t mode = current & 07777;
  if ((attributes & FILE_ATTR_UNIX_MODE) != 0)
    mode = static_cast<mode_t>(attributes & 0777) & ~CurrentUmask();
  else if ((attributes & FILE_ATTR_READONLY) != 0)
    mode &= ~static_cast<mode_t>(0222);
  else if ((mode & 0222) == 0)
    mode |= 0222 & ~CurrentUmask();
  return mode;
}

bool SetModeOf(int fd, const struct stat& info, uint32_t attributes) {
  const mode_t mode = ModeWithAttributes(info.st_mode, attributes);
  if (mode == (info.st_mode & 07777)) return true;
  return fchmod(fd, mode) == 0 || Fail();
}

OsHandle PosixOpen(const char* name, const WideChar* wide, uint32_t access, uint32_t share, uint32_t mode,
                   uint32_t flags) {
  (void)share;  // POSIX has no share modes
  char path[POSIX_PATH_SIZE];
  if (!ToPosixPath(name, wide, path)) {
    g_LastError = SYSERR_INVALID_PARAMETER;
    return OS_INVALID_HANDLE;
  }
  int openFlags = O_CLOEXEC;
  // A folder opens for reading only; its times are set through the handle.
  if ((flags & OPEN_FLAG_BACKUP_SEMANTICS) != 0)
    openFlags |= O_RDONLY;
  else if ((access & ACCESS_WRITE) != 0)
    openFlags |= (access & ACCESS_READ) != 0 ? O_RDWR : O_WRONLY;
  else
    openFlags |= O_RDONLY;
  if (mode == OPEN_MODE_CREATE_ALWAYS) openFlags |= O_CREAT | O_TRUNC;
  if (mode == OPEN_MODE_CREATE_NEW) openFlags |= O_CREAT | O_EXCL;
  const mode_t creationMode = mode == OPEN_MODE_CREATE_NEW ? NEW_FILE_MODE : 0666;
  const bool changes = mode != OPEN_MODE_OPEN_EXISTING || (access & ACCESS_WRITE) != 0;
  g_Fresh.Fd = -1;
  const int fd = changes && IsConfined(path) ? OpenBelow(path, openFlags, creationMode)
                                             : open(path, openFlags, creationMode);
  if (fd < 0) {
    Fail();
    return OS_INVALID_HANDLE;
  }
  if (mode == OPEN_MODE_CREATE_NEW) g_Fresh = {fd, static_cast<mode_t>(NEW_FILE_MODE & ~CurrentUmask())};
  // Opening an existing folder as a file succeeds on POSIX for reading;
  // the Win32 call refuses it, and so do we unless a folder was asked for.
  // Opened for writing, a folder is refused by the system itself.
  struct stat info;
  if ((flags & OPEN_FLAG_BACKUP_SEMANTICS) == 0 && (access & ACCESS_WRITE) == 0 && fstat(fd, &info) == 0 &&
      S_ISDIR(info.st_mode)) {
    close(fd);
    g_LastError = SYSERR_ACCESS_DENIED;
    return OS_INVALID_HANDLE;
  }
  // The Win32 sequential-scan hint: read ahead generously.
  if ((flags & OPEN_FLAG_SEQUENTIAL) != 0) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return fd;
}

bool PosixRead(OsHandle handle, void* buffer, uint32_t count, uint32_t* done) {
  *done = 0;
  uint8_t* p = static_cast<uint8_t*>(buffer);
  while (*done < count) {
    const ssize_t n = read(handle, p + *done, count - *done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail();
    }
    if (n == 0) break;
    *done += static_cast<uint32_t>(n);
  }
  return true;
}

bool PosixWrite(OsHandle handle, const void* data, uint32_t count, uint32_t* done) {
  *done = 0;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (*done < count) {
    const ssize_t n = write(handle, p + *done, count - *done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return Fail();
    }
    *done += static_cast<uint32_t>(n);
  }
  return true;
}

bool PosixSeek(OsHandle handle, int64_t offset, int method, uint64_t* position) {
  const int whence = method == FILE_BEGIN ? SEEK_SET : method == FILE_CURRENT ? SEEK_CUR : SEEK_END;
  const off_t result = lseek(handle, static_cast<off_t>(offset), whence);
  if (result < 0) return Fail();
  *position = static_cast<uint64_t>(result);
  return true;
}

bool PosixClose(OsHandle handle) {
  if (handle == g_Fresh.Fd) g_Fresh.Fd = -1;
  return close(handle) == 0 || Fail();
}

bool PosixSetEnd(OsHandle handle) {
  const off_t position = lseek(handle, 0, SEEK_CUR);
  if (position < 0) return Fail();
  return ftruncate(handle, position) == 0 || Fail();
}

// The blocks are reserved beyond the end, which moves only as data is
// written, so the file system can place an output of known size in one
// piece.
bool PosixReserve(OsHandle handle, uint64_t size) {
  if (size == 0 || size > static_cast<uint64_t>(INT64_MAX)) return false;
  return fallocate(handle, FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(size)) == 0 || Fail();
}

timespec ToTimespec(const FileTimeValue* value) {
  timespec result;
  if (value == nullptr) {
    result.tv_sec = 0;
    result.tv_nsec = UTIME_OMIT;
    return result;
  }
  // 100-ns ticks since 1601 to seconds since 1970.
  constexpr int64_t TICKS_1601_TO_1970 = 116444736000000000LL;
  const int64_t ticks = static_cast<int64_t>(*value) - TICKS_1601_TO_1970;
  int64_t seconds = ticks / 10000000;
  int64_t rest = ticks % 10000000;
  if (rest < 0) {
    rest += 10000000;
    seconds--;
  }
  result.tv_sec = static_cast<time_t>(seconds);
  result.tv_nsec = static_cast<long>(rest * 100);
  return result;
}

bool PosixSetTimes(OsHandle handle, const FileTimeValue* created, const FileTimeValue* accessed,
                   const FileTimeValue* modified) {
  (void)created;  // POSIX keeps no creation time
  const timespec times[2] = {ToTimespec(accessed), ToTimespec(modified)};
  return futimens(handle, times) == 0 || Fail();
}

int PosixFileType(OsHandle handle) {
  if (handle == g_Fresh.Fd) return OS_FILE_TYPE_DISK;
  struct stat info;
  if (fstat(handle, &info) != 0) return 0;
  if (S_ISCHR(info.st_mode)) return OS_FILE_TYPE_CHAR;
  if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) return OS_FILE_TYPE_PIPE;
  return OS_FILE_TYPE_DISK;
}

bool PosixDelete(const char* name, const WideChar* wide) {
  char path[POSIX_PATH_SIZE];
  if (!ToPosixPath(name, wide, path)) return false;
  if (!IsConfined(path)) return unlink(path) == 0 || Fail();
  NameBelow below;
  return below.Resolve(path) && (unlinkat(below.Folder, below.Leaf, 0) == 0 || Fail());
}

bool PosixMakeDir(const char* name, const WideChar* wide) {
  char path[POSIX_PATH_SIZE];
  if (!ToPosixPath(name, wide, path)) return false;
  if (!IsConfined(path)) return mkdir(path, 0777) == 0 || Fail();
  NameBelow below;
  return below.Resolve(path) && (mkdirat(below.Folder, below.Leaf, 0777) == 0 || Fail());
}

// mkdir never follows a link in the last place and fails on anything
// already there.
bool PosixMakePrivateDir(const char* name, const WideChar* wide) {
  char path[POSIX_PATH_SIZE];
  if (!ToPosixPath(name, wide, path)) return false;
  return mkdir(path, 0700) == 0 || Fail();
}

bool PosixRemoveDir(const char* name, const WideChar* wide) {
  char path[POSIX_PATH_SIZE];
  if (!ToPosixPath(name, wide, path)) return false;
  if (!IsConfined(path)) return rmdir(path) == 0 || Fail();
  NameBelow below;
  return below.Resolve(path) && (unlinkat(below.Folder, below.Leaf, AT_REMOVEDIR) == 0 || Fail());
}

// A link at a confined name is an entry like a file: never a folder, never
// read-only (its own mode means nothing).
uint32_t PosixGetAttr(const char* name, const WideChar* wide) {
  char path[POSIX_PATH_SIZE];
  struct stat info;
  bool found = ToPosixPath(name, wide, path);
  if (found && !IsConfined(path)) {
    found = stat(path, &info) == 0;
  } else if (found) {
    NameBelow below;
    found = below.Resolve(path) && fstatat(below.Folder, below.Leaf, &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (found && S_ISLNK(info.st_mode)) return FILE_ATTR_ARCHIVE;
  }
  if (!found) {
    Fail();
    return INVALID_ATTRIBUTES;
  }
  uint32_t attributes = S_ISDIR(info.st_mode) ? FILE_ATTR_DIRECTORY : FILE_ATTR_ARCHIVE;
  if ((info.st_mode & 0222) == 0) attributes |= FILE_ATTR_READONLY;
  return attributes;
}

// A confined name is opened itself, never through a link, and changed
// through that handle, so that no link put there meanwhile is followed.
// Only files and folders are opened (a device's open could act); an entry
// we may not even read is changed by name once it is known not to be a
// link.
bool SetAttrBelow(char* path, uint32_t attributes) {
  NameBelow below;
  if (!below.Resolve(path)) return false;
  struct stat info;
  if (fstatat(below.Folder, below.Leaf, &info, AT_SYMLINK_NOFOLLOW) != 0) return Fail();
  if (!S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    g_LastError = SYSERR_ACCESS_DENIED;
    return false;
  }
  const int fd = openat(below.Folder, below.Leaf, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno != EACCES) return Fail();
    const mode_t mode = ModeWithAttributes(info.st_mode, attributes);
    return fchmodat(below.Folder, below.Leaf, mode, 0) == 0 || Fail();
  }
  const bool done = fstat(fd, &info) == 0 && (S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) &&
                    SetModeOf(fd, info, attributes);
  close(fd);
  return done;
}

bool PosixSetAttr(const char* name, const WideChar* wide, uint32_t attributes) {
  char path[POSIX_PATH_SIZE];
  if (!ToPosixPath(name, wide, path)) return false;
  if (IsConfined(path)) return SetAttrBelow(path, attributes);
  struct stat info;
  if (stat(path, &info) != 0) return Fail();
  const mode_t mode = ModeWithAttributes(info.st_mode, attributes);
  if (mode == (info.st_mode & 07777)) return true;
  return chmod(path, mode) == 0 || Fail();
}

bool PosixSetHandleAttr(OsHandle handle, uint32_t attributes) {
  struct stat info;
  if (handle == g_Fresh.Fd) {
    info.st_mode = S_IFREG | g_Fresh.Mode;
  } else if (fstat(handle, &info) != 0) {
    return Fail();
  }
  if (!SetModeOf(handle, info, attributes)) return false;
  if (handle == g_Fresh.Fd) g_Fresh.Mode = ModeWithAttributes(g_Fresh.Mode, attributes);
  return true;
}

bool PosixRename(const char* from, const WideChar* wideFrom, const char* to, const WideChar* wideTo) {
  char source[POSIX_PATH_SIZE];
  char target[POSIX_PATH_SIZE];
  if (!ToPosixPath(from, wideFrom, source) || !ToPosixPath(to, wideTo, target)) return false;
  NameBelow sourceBelow;
  NameBelow targetBelow;
  sourceBelow.Leaf = source;
  targetBelow.Leaf = target;
  if (IsConfined(source) && !sourceBelow.Resolve(source)) return false;
  if (IsConfined(target) && !targetBelow.Resolve(target)) return false;
  const int fromFolder = sourceBelow.Folder;
  const int toFolder = targetBelow.Folder;
  // The Win32 rename does not replace an existing file; neither does this.
  if (renameat2(fromFolder, sourceBelow.Leaf, toFolder, targetBelow.Leaf, RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return Fail();
  // A file system without the no-replace rename: a second name, then the
  // first one goes.
  if (linkat(fromFolder, sourceBelow.Leaf, toFolder, targetBelow.Leaf, 0) == 0)
    return unlinkat(fromFolder, sourceBelow.Leaf, 0) == 0 || Fail();
  if (errno != EPERM && errno != EXDEV && errno != ENOSYS) return Fail();
  struct stat info;
  if (fstatat(toFolder, targetBelow.Leaf, &info, AT_SYMLINK_NOFOLLOW) == 0) {
    g_LastError = SYSERR_ALREADY_EXISTS;
    return false;
  }
  return renameat(fromFolder, sourceBelow.Leaf, toFolder, targetBelow.Leaf) == 0 || Fail();
}

bool PosixFreeSpace(const char* folder, const WideChar* wide, uint64_t* bytes) {
  char path[POSIX_PATH_SIZE];
  if (!ToPosixPath(folder, wide, path)) return false;
  struct statvfs info;
  if (statvfs(path, &info) != 0) return Fail();
  *bytes = static_cast<uint64_t>(info.f_bavail) * info.f_frsize;
  return true;
}

}  // namespace

const SysCallTable SYSCALLS_DEFAULT = {
    PosixOpen,    PosixRead,     PosixWrite,   PosixSeek,      PosixClose,   PosixSetEnd,
    PosixReserve, PosixSetTimes, PosixFileType, PosixDelete,   PosixMakeDir, PosixMakePrivateDir, PosixRemoveDir,
    PosixGetAttr, PosixSetAttr,  PosixSetHandleAttr, PosixRename, PosixFreeSpace,
};
SysCallTable g_SysCalls = SYSCALLS_DEFAULT;

uint32_t LastSystemError() { return g_LastError; }
void SetLastSystemError(uint32_t code) { g_LastError = code; }

bool UseWideCalls() { return true; }

void ConfineToCurrentFolder(bool on) { g_Confined = on; }

int OpenFolder(const char* path) {
  const int flags = O_RDONLY | O_DIRECTORY;
  return IsConfined(path) ? OpenBelow(path, flags, 0) : open(path, flags | O_CLOEXEC);
}

uint32_t MapErrno(int error) {
  switch (error) {
    case 0: return SYSERR_NONE;
    case ENOENT: return SYSERR_FILE_NOT_FOUND;
    case ENOTDIR: return SYSERR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR: return SYSERR_ACCESS_DENIED;
    case EBADF: return SYSERR_INVALID_HANDLE;
    case ETXTBSY:
    case EBUSY: return SYSERR_SHARING_VIOLATION;
    case EEXIST: return SYSERR_ALREADY_EXISTS;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return SYSERR_DISK_FULL;
    case ENOTEMPTY: return SYSERR_DIR_NOT_EMPTY;
    // A link on the way, or a way out of the folder: refused.
    case ELOOP:
    case EXDEV: return SYSERR_ACCESS_DENIED;
    case EINVAL:
    case ENAMETOOLONG: return SYSERR_INVALID_PARAMETER;
    default: return SYSERR_GENERIC;
  }
}

bool ToPosixPath(const char* name, const WideChar* wide, char* path) {
  path[0] = 0;
  if (wide != nullptr && wide[0] != 0) {
    if (!WideToAnsi(wide, path, POSIX_PATH_SIZE)) return false;
  } else if (name != nullptr) {
    const size_t length = std::strlen(name);
    if (length >= POSIX_PATH_SIZE) return false;
    std::memcpy(path, name, length + 1);
  }
  if (path[0] == 0) return false;
  for (char* p = path; *p != 0; p++)
    if (*p == '\\') *p = '/';
  return true;
}
