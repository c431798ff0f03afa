// The POSIX back end's system calls, behind the table tests can override.
#ifndef _GNU_SOURCE
#define _GNU_SOURCE  // fallocate
#endif
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

#include "platform/charset.h"
#include "platform/file_system.h"
#include "platform/posix/posix_names.h"
#include "platform/sys_calls.h"

namespace {

uint32_t g_LastError = 0;

bool Fail() {
  g_LastError = MapErrno(errno);
  return false;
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
  const int fd = open(path, openFlags, 0666);
  if (fd < 0) {
    Fail();
    return OS_INVALID_HANDLE;
  }
  // Opening an existing folder as a file succeeds on POSIX for reading;
  // the Win32 call refuses it, and so do we unless a folder was asked for.
  struct stat info;
  if ((flags & OPEN_FLAG_BACKUP_SEMANTICS) == 0 && fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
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

bool PosixClose(OsHandle handle) { return close(handle) == 0 || Fail(); }

// Growing a file reserves its blocks (as the Win32 call does), so that the
// file system can place an output of known size in one piece; where that
// cannot be done the file simply gets its new length.
bool PosixSetEnd(OsHandle handle) {
  const off_t position = lseek(handle, 0, SEEK_CUR);
  if (position < 0) return Fail();
  struct stat info;
  if (fstat(handle, &info) == 0 && position > info.st_size &&
      fallocate(handle, 0, info.st_size, position - info.st_size) == 0)
    return true;
  return ftruncate(handle, position) == 0 || Fail();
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
  struct stat info;
  if (fstat(handle, &info) != 0) return 0;
  if (S_ISCHR(info.st_mode)) return OS_FILE_TYPE_CHAR;
  if (S_ISFIFO(info.st_mode) || S_ISSOCK(info.st_mode)) return OS_FILE_TYPE_PIPE;
  return OS_FILE_TYPE_DISK;
}

bool PosixDelete(const char* name, const WideChar* wide) {
  char path[POSIX_PATH_SIZE];
  if (!ToPosixPath(name, wide, path)) return false;
  return unlink(path) == 0 || Fail();
}

bool PosixMakeDir(const char* name, const WideChar* wide) {
  char path[POSIX_PATH_SIZE];
  if (!ToPosixPath(name, wide, path)) return false;
  return mkdir(path, 0777) == 0 || Fail();
}

bool PosixRemoveDir(const char* name, const WideChar* wide) {
  char path[POSIX_PATH_SIZE];
  if (!ToPosixPath(name, wide, path)) return false;
  return rmdir(path) == 0 || Fail();
}

uint32_t PosixGetAttr(const char* name, const WideChar* wide) {
  char path[POSIX_PATH_SIZE];
  struct stat info;
  if (!ToPosixPath(name, wide, path) || stat(path, &info) != 0) {
    Fail();
    return INVALID_ATTRIBUTES;
  }
  uint32_t attributes = S_ISDIR(info.st_mode) ? FILE_ATTR_DIRECTORY : FILE_ATTR_ARCHIVE;
  if ((info.st_mode & 0222) == 0) attributes |= FILE_ATTR_READONLY;
  return attributes;
}

mode_t CurrentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

// Read-only clears the write bits; anything else gives them back as the
// umask allows. Unix modes (host system 3 entries) are set as stored, less
// the umask.
bool PosixSetAttr(const char* name, const WideChar* wide, uint32_t attributes) {
  char path[POSIX_PATH_SIZE];
  struct stat info;
  if (!ToPosixPath(name, wide, path) || stat(path, &info) != 0) return Fail();
  mode_t mode = info.st_mode & 07777;
  if ((attributes & FILE_ATTR_UNIX_MODE) != 0)
    mode = static_cast<mode_t>(attributes & 0777) & ~CurrentUmask();
  else if ((attributes & FILE_ATTR_READONLY) != 0)
    mode &= ~static_cast<mode_t>(0222);
  else if ((mode & 0222) == 0)
    mode |= 0222 & ~CurrentUmask();
  if (mode == (info.st_mode & 07777)) return true;
  return chmod(path, mode) == 0 || Fail();
}

bool PosixRename(const char* from, const WideChar* wideFrom, const char* to, const WideChar* wideTo) {
  char source[POSIX_PATH_SIZE];
  char target[POSIX_PATH_SIZE];
  if (!ToPosixPath(from, wideFrom, source) || !ToPosixPath(to, wideTo, target)) return false;
  // The Win32 rename does not replace an existing file; neither does this.
  if (link(source, target) == 0) return unlink(source) == 0 || Fail();
  if (errno != EPERM && errno != EXDEV && errno != ENOSYS) return Fail();
  struct stat info;
  if (lstat(target, &info) == 0) {
    g_LastError = SYSERR_ALREADY_EXISTS;
    return false;
  }
  return rename(source, target) == 0 || Fail();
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
    PosixOpen,   PosixRead,    PosixWrite,     PosixSeek,   PosixClose,   PosixSetEnd,  PosixSetTimes,
    PosixFileType, PosixDelete, PosixMakeDir, PosixRemoveDir, PosixGetAttr, PosixSetAttr, PosixRename,
    PosixFreeSpace,
};
SysCallTable g_SysCalls = SYSCALLS_DEFAULT;

uint32_t LastSystemError() { return g_LastError; }
void SetLastSystemError(uint32_t code) { g_LastError = code; }

bool UseWideCalls() { return true; }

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
