// The one table through which each back end makes its system calls.
//
// Every operation that touches the file system goes through these pointers,
// so that a test can replace one of them and make, say, the third write fail
// with "disk full" (tests/support/fault_injection.h does that). The back end
// fills the table with its real calls; nothing else writes it outside tests.
//
// Names come as a pair: the 8-bit name in the system ANSI code page (UTF-8 on
// POSIX) and an optional UTF-16 name (null or empty when absent). Each call
// uses the UTF-16 name when UseWideCalls() holds and it is not empty, and the
// 8-bit name otherwise. A failing call leaves its reason for LastSystemError().
#pragma once

#include "platform/base_types.h"
#include "os_types.h"

// Access, share and creation values of the open call, with the Win32 values.
constexpr uint32_t ACCESS_READ = 0x80000000u;   // GENERIC_READ
constexpr uint32_t ACCESS_WRITE = 0x40000000u;  // GENERIC_WRITE
constexpr uint32_t SHARE_READ = 1;
constexpr uint32_t SHARE_WRITE = 2;
constexpr uint32_t OPEN_MODE_CREATE_NEW = 1;  // fails on any name already there, a link too
constexpr uint32_t OPEN_MODE_CREATE_ALWAYS = 2;
constexpr uint32_t OPEN_MODE_OPEN_EXISTING = 3;
constexpr uint32_t OPEN_FLAG_SEQUENTIAL = 0x08000000u;        // FILE_FLAG_SEQUENTIAL_SCAN
constexpr uint32_t OPEN_FLAG_BACKUP_SEMANTICS = 0x02000000u;  // needed to open a folder

// What the FileType call reports.
constexpr int OS_FILE_TYPE_DISK = 1;
constexpr int OS_FILE_TYPE_CHAR = 2;
constexpr int OS_FILE_TYPE_PIPE = 3;

struct SysCallTable {
  OsHandle (*Open)(const char* name, const WideChar* wide, uint32_t access, uint32_t share,
                       uint32_t mode, uint32_t flags);
  // Read and Write report the bytes moved even when they fail midway.
  bool (*Read)(OsHandle handle, void* buffer, uint32_t count, uint32_t* done);
  bool (*Write)(OsHandle handle, const void* data, uint32_t count, uint32_t* done);
  // Moves the position and gives the new one; offset is taken as signed.
  bool (*Seek)(OsHandle handle, int64_t offset, int method, uint64_t* position);
  bool (*Close)(OsHandle handle);
  bool (*SetEnd)(OsHandle handle);
  // Reserves room for size bytes without moving the end of the file, so
  // that a file cut short (a crash, a power cut) never shows its full size
  // with a tail of zeros. False when nothing was reserved.
  bool (*Reserve)(OsHandle handle, uint64_t size);
  // Null times stay unchanged.
  bool (*SetTimes)(OsHandle handle, const FileTimeValue* created, const FileTimeValue* accessed,
                       const FileTimeValue* modified);
  int (*FileType)(OsHandle handle);
  bool (*Delete)(const char* name, const WideChar* wide);
  bool (*MakeDir)(const char* name, const WideChar* wide);
  // A new folder only the current user may enter, where the system keeps
  // such rights; fails with SYSERR_ALREADY_EXISTS on any name already there.
  bool (*MakePrivateDir)(const char* name, const WideChar* wide);
  bool (*RemoveDir)(const char* name, const WideChar* wide);
  uint32_t (*GetAttr)(const char* name, const WideChar* wide);  // 0xFFFFFFFF when absent
  bool (*SetAttr)(const char* name, const WideChar* wide, uint32_t attributes);
  // The same through an open handle, where the system can; false with
  // SYSERR_NOT_SUPPORTED where it cannot, and the caller sets them by name.
  bool (*SetHandleAttr)(OsHandle handle, uint32_t attributes);
  bool (*Rename)(const char* from, const WideChar* wideFrom, const char* to, const WideChar* wideTo);
  // The bytes the caller may still write on the file system of folder.
  bool (*FreeSpace)(const char* folder, const WideChar* wide, uint64_t* bytes);
};

extern SysCallTable g_SysCalls;
// The real calls, for tests that put the table back.
extern const SysCallTable SYSCALLS_DEFAULT;

// The last system error of this thread (GetLastError / errno mapped).
uint32_t LastSystemError();
void SetLastSystemError(uint32_t code);

// True on a Windows NT-family system, asked once. The POSIX back end answers
// true: its names are exact in both forms.
bool UseWideCalls();

// While on, every relative name that a by-name call creates, opens for
// writing, changes, deletes or asks about stays below the current folder
// and passes through no link: a symbolic link (POSIX) or a reparse point
// (Windows) met as a folder of the name fails the call, and one at the
// name itself is taken as a plain entry (it is never written, entered or
// changed through; deleting it removes the link). Reads and absolute names
// are not affected. The extraction run and the Delete command turn it on
// while they work in the destination folder, which someone else may be
// able to write to.
void ConfineToCurrentFolder(bool on);
