// The Win32 back end's system calls, behind the table tests can override.
// Each by-name call uses the W form when UseWideCalls() holds and a UTF-16
// name is given, else the A form with the 8-bit name.
#include "platform/win32/win32_api.h"

#include "platform/sys_calls.h"

namespace {

inline HANDLE ToHandle(OsHandle handle) { return static_cast<HANDLE>(handle); }
inline const wchar_t* W(const WideChar* text) { return reinterpret_cast<const wchar_t*>(text); }
inline bool Wide(const WideChar* wide) { return wide != nullptr && wide[0] != 0 && UseWideCalls(); }

OsHandle Win32Open(const char* name, const WideChar* wide, uint32_t access, uint32_t share, uint32_t mode,
                   uint32_t flags) {
  HANDLE handle;
  if (Wide(wide))
    handle = CreateFileW(W(wide), access, share, nullptr, mode, flags, nullptr);
  else if (name != nullptr)
    handle = CreateFileA(name, access, share, nullptr, mode, flags, nullptr);
  else {
    SetLastError(ERROR_INVALID_PARAMETER);
    return OS_INVALID_HANDLE;
  }
  return handle == INVALID_HANDLE_VALUE ? OS_INVALID_HANDLE : static_cast<OsHandle>(handle);
}

bool Win32Read(OsHandle handle, void* buffer, uint32_t count, uint32_t* done) {
  DWORD read = 0;
  const BOOL ok = ReadFile(ToHandle(handle), buffer, count, &read, nullptr);
  *done = read;
  return ok != FALSE;
}

bool Win32Write(OsHandle handle, const void* data, uint32_t count, uint32_t* done) {
  DWORD written = 0;
  const BOOL ok = WriteFile(ToHandle(handle), data, count, &written, nullptr);
  *done = written;
  // A write that reports success with fewer bytes ran out of room.
  if (ok && written != count) {
    SetLastError(ERROR_DISK_FULL);
    return false;
  }
  return ok != FALSE;
}

bool Win32Seek(OsHandle handle, int64_t offset, int method, uint64_t* position) {
  LONG high = static_cast<LONG>(static_cast<uint64_t>(offset) >> 32);
  const DWORD low = SetFilePointer(ToHandle(handle), static_cast<LONG>(offset & 0xFFFFFFFF), &high, method);
  if (low == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
  *position = (static_cast<uint64_t>(static_cast<DWORD>(high)) << 32) | low;
  return true;
}

bool Win32Close(OsHandle handle) { return CloseHandle(ToHandle(handle)) != FALSE; }

bool Win32SetEnd(OsHandle handle) { return SetEndOfFile(ToHandle(handle)) != FALSE; }

bool Win32SetTimes(OsHandle handle, const FileTimeValue* created, const FileTimeValue* accessed,
                   const FileTimeValue* modified) {
  // FileTimeValue has the layout of FILETIME.
  return SetFileTime(ToHandle(handle), reinterpret_cast<const FILETIME*>(created),
                     reinterpret_cast<const FILETIME*>(accessed), reinterpret_cast<const FILETIME*>(modified)) != FALSE;
}

int Win32FileType(OsHandle handle) { return static_cast<int>(GetFileType(ToHandle(handle))); }

bool Win32Delete(const char* name, const WideChar* wide) {
  return (Wide(wide) ? DeleteFileW(W(wide)) : DeleteFileA(name)) != FALSE;
}

bool Win32MakeDir(const char* name, const WideChar* wide) {
  return (Wide(wide) ? CreateDirectoryW(W(wide), nullptr) : CreateDirectoryA(name, nullptr)) != FALSE;
}

bool Win32RemoveDir(const char* name, const WideChar* wide) {
  return (Wide(wide) ? RemoveDirectoryW(W(wide)) : RemoveDirectoryA(name)) != FALSE;
}

uint32_t Win32GetAttr(const char* name, const WideChar* wide) {
  return Wide(wide) ? GetFileAttributesW(W(wide)) : GetFileAttributesA(name);
}

bool Win32SetAttr(const char* name, const WideChar* wide, uint32_t attributes) {
  return (Wide(wide) ? SetFileAttributesW(W(wide), attributes) : SetFileAttributesA(name, attributes)) != FALSE;
}

bool Win32Rename(const char* from, const WideChar* wideFrom, const char* to, const WideChar* wideTo) {
  if (Wide(wideFrom) && Wide(wideTo)) return MoveFileW(W(wideFrom), W(wideTo)) != FALSE;
  return MoveFileA(from, to) != FALSE;
}

bool Win32FreeSpace(const char* folder, const WideChar* wide, uint64_t* bytes) {
  ULARGE_INTEGER available;
  const BOOL done = Wide(wide) ? GetDiskFreeSpaceExW(W(wide), &available, nullptr, nullptr)
                               : GetDiskFreeSpaceExA(folder, &available, nullptr, nullptr);
  if (done == FALSE) return false;
  *bytes = available.QuadPart;
  return true;
}

}  // namespace

const SysCallTable SYSCALLS_DEFAULT = {
    Win32Open,     Win32Read,   Win32Write,   Win32Seek,      Win32Close,   Win32SetEnd,  Win32SetTimes,
    Win32FileType, Win32Delete, Win32MakeDir, Win32RemoveDir, Win32GetAttr, Win32SetAttr, Win32Rename,
    Win32FreeSpace,
};
SysCallTable g_SysCalls = SYSCALLS_DEFAULT;

uint32_t LastSystemError() { return GetLastError(); }
void SetLastSystemError(uint32_t code) { SetLastError(code); }

bool UseWideCalls() {
  static int answer = -1;  // asked once, on first use
  if (answer < 0) {
    OSVERSIONINFOA info;
    info.dwOSVersionInfoSize = sizeof info;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    answer = GetVersionExA(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT ? 1 : 0;
#pragma GCC diagnostic pop
  }
  return answer == 1;
}
