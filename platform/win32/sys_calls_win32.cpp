// The Win32 back end's system calls, behind the table tests can override.
// Each by-name call uses the W form when UseWideCalls() holds and a UTF-16
// name is given, else the A form with the 8-bit name.
#include "platform/win32/win32_api.h"

#include "platform/charset.h"
#include "platform/sys_calls.h"

namespace {

bool g_Confined = false;

inline HANDLE ToHandle(OsHandle handle) { return static_cast<HANDLE>(handle); }
inline const wchar_t* W(const WideChar* text) { return reinterpret_cast<const wchar_t*>(text); }
inline bool Wide(const WideChar* wide) { return wide != nullptr && wide[0] != 0 && UseWideCalls(); }

// A confined name in UTF-16, for the checks. Only the NT family has links
// and junctions, so only there is a name confined; its calls are made
// through this form.
struct ConfinedName {
  bool On = false;
  WideChar Name[NAME_SIZE];
  const wchar_t* Wide() const { return W(Name); }
};

// Every folder on the way to the name is a real folder: a junction, a
// symbolic link or another reparse point among them fails the call. Where
// a folder does not exist the call fails on its own.
[[gnu::noinline]] bool FoldersAreReal(const WideChar* name) {
  WideChar prefix[NAME_SIZE];
  for (size_t end = 0; name[end] != 0; end++) {
    prefix[end] = name[end];
    if (name[end] != '\\' && name[end] != '/') continue;
    prefix[end] = 0;
    const DWORD attributes = GetFileAttributesW(W(prefix));
    prefix[end] = name[end];
    if (attributes == INVALID_FILE_ATTRIBUTES) return true;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
      SetLastError(ERROR_ACCESS_DENIED);
      return false;
    }
  }
  return true;
}

// True when the name is not confined, or its folders are real ones.
// Called by every by-name call: kept out of line, so the module stays small.
[[gnu::noinline]] bool MayPass(const char* name, const WideChar* wide, ConfinedName& confined) {
  confined.On = false;
  if (!g_Confined || !UseWideCalls()) return true;
  if (Wide(wide)) {
    WideCopyN(confined.Name, wide, NAME_SIZE - 1);
    confined.Name[NAME_SIZE - 1] = 0;
  } else if (name == nullptr || !AnsiToWide(name, confined.Name, NAME_SIZE)) {
    return true;
  }
  const WideChar* n = confined.Name;
  if (n[0] == 0 || n[0] == '\\' || n[0] == '/' || n[1] == ':') return true;
  confined.On = true;
  return FoldersAreReal(n);
}

// Deletes the entry at name, whatever it is, without reaching what a link
// there points to. Wine shows a link to a file as the file itself, and
// deleting it deletes its target: instead a new empty file of ours is
// renamed over the name (a rename replaces the entry itself, a link as
// much as one name of a hard-linked file) and then deleted.
[[gnu::noinline]] bool DeleteInPlaceOf(const WideChar* name) {
  WideChar temporary[NAME_SIZE];
  size_t length = 0;
  while (name[length] != 0) length++;
  constexpr size_t SUFFIX_LENGTH = 8;  // ".NNN.del"
  if (length + SUFFIX_LENGTH >= NAME_SIZE) return DeleteFileW(W(name)) != FALSE;
  WideCopy(temporary, name);
  for (int n = 0; n < 1000; n++) {
    const char suffix[] = {'.', static_cast<char>('0' + n / 100), static_cast<char>('0' + n / 10 % 10),
                           static_cast<char>('0' + n % 10), '.', 'd', 'e', 'l', 0};
    for (size_t i = 0; i <= SUFFIX_LENGTH; i++) temporary[length + i] = static_cast<WideChar>(suffix[i]);
    const HANDLE handle = CreateFileW(W(temporary), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) continue;
      return false;
    }
    CloseHandle(handle);
    if (!MoveFileExW(W(temporary), W(name), MOVEFILE_REPLACE_EXISTING)) {
      const DWORD error = GetLastError();
      DeleteFileW(W(temporary));
      SetLastError(error);
      return false;
    }
    return DeleteFileW(W(name)) != FALSE;
  }
  return false;
}

inline bool IsReparse(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

OsHandle Win32Open(const char* name, const WideChar* wide, uint32_t access, uint32_t share, uint32_t mode,
                   uint32_t flags) {
  ConfinedName confined;
  const bool changes = mode != OPEN_MODE_OPEN_EXISTING || (access & ACCESS_WRITE) != 0;
  if (changes && !MayPass(name, wide, confined)) return OS_INVALID_HANDLE;
  // The link itself is opened, never what it points to.
  if (confined.On) flags |= FILE_FLAG_OPEN_REPARSE_POINT;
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

// The allocation size, where the system takes it through a handle (from
// Vista on): room without a new end of file.
bool Win32Reserve(OsHandle handle, uint64_t size) {
  using SetInformation = BOOL(WINAPI*)(HANDLE, FILE_INFO_BY_HANDLE_CLASS, LPVOID, DWORD);
  static SetInformation setInformation = reinterpret_cast<SetInformation>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetFileInformationByHandle")));
  if (setInformation == nullptr || size > static_cast<uint64_t>(INT64_MAX)) return false;
  FILE_ALLOCATION_INFO info;
  info.AllocationSize.QuadPart = static_cast<LONGLONG>(size);
  return setInformation(ToHandle(handle), FileAllocationInfo, &info, sizeof info) != FALSE;
}

bool Win32SetTimes(OsHandle handle, const FileTimeValue* created, const FileTimeValue* accessed,
                   const FileTimeValue* modified) {
  // FileTimeValue has the layout of FILETIME.
  return SetFileTime(ToHandle(handle), reinterpret_cast<const FILETIME*>(created),
                     reinterpret_cast<const FILETIME*>(accessed), reinterpret_cast<const FILETIME*>(modified)) != FALSE;
}

int Win32FileType(OsHandle handle) { return static_cast<int>(GetFileType(ToHandle(handle))); }

// An access list with one entry: everything for the current user, handed
// down to what the folder will hold. Nothing is inherited from the parent.
struct PrivateAcl {
  alignas(8) uint8_t User[256];
  alignas(8) uint8_t List[512];
  SECURITY_DESCRIPTOR Descriptor;
};

bool BuildPrivateAcl(PrivateAcl& acl) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
  DWORD size = 0;
  const BOOL known = GetTokenInformation(token, TokenUser, acl.User, sizeof acl.User, &size);
  CloseHandle(token);
  if (!known) return false;
  PSID user = reinterpret_cast<TOKEN_USER*>(acl.User)->User.Sid;
  ACL* list = reinterpret_cast<ACL*>(acl.List);
  void* entry = nullptr;
  if (!InitializeAcl(list, sizeof acl.List, ACL_REVISION) ||
      !AddAccessAllowedAce(list, ACL_REVISION, FILE_ALL_ACCESS, user) || !GetAce(list, 0, &entry))
    return false;
  static_cast<ACE_HEADER*>(entry)->AceFlags = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  if (!InitializeSecurityDescriptor(&acl.Descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !SetSecurityDescriptorDacl(&acl.Descriptor, TRUE, list, FALSE))
    return false;
  using SetControl = BOOL(WINAPI*)(PSECURITY_DESCRIPTOR, SECURITY_DESCRIPTOR_CONTROL, SECURITY_DESCRIPTOR_CONTROL);
  const SetControl setControl = reinterpret_cast<SetControl>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("advapi32.dll"), "SetSecurityDescriptorControl")));
  if (setControl != nullptr) setControl(&acl.Descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  return true;
}

// CreateDirectory fails on any name already there. Outside the NT family
// there are no access lists, and the folder is made without one.
bool Win32MakePrivateDir(const char* name, const WideChar* wide) {
  PrivateAcl acl;
  SECURITY_ATTRIBUTES attributes = {sizeof attributes, &acl.Descriptor, FALSE};
  SECURITY_ATTRIBUTES* security = UseWideCalls() && BuildPrivateAcl(acl) ? &attributes : nullptr;
  return (Wide(wide) ? CreateDirectoryW(W(wide), security) : CreateDirectoryA(name, security)) != FALSE;
}

bool Win32RemoveDir(const char* name, const WideChar* wide) {
  ConfinedName confined;
  if (!MayPass(name, wide, confined)) return false;
  return (Wide(wide) ? RemoveDirectoryW(W(wide)) : RemoveDirectoryA(name)) != FALSE;
}

// A link to a folder (a junction among them) is removed as the folder it
// poses as; its target stays untouched.
bool Win32Delete(const char* name, const WideChar* wide) {
  ConfinedName confined;
  if (!MayPass(name, wide, confined)) return false;
  if (!confined.On) return (Wide(wide) ? DeleteFileW(W(wide)) : DeleteFileA(name)) != FALSE;
  const DWORD attributes = GetFileAttributesW(confined.Wide());
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if (IsReparse(attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && RemoveDirectoryW(confined.Wide()))
    return true;
  return DeleteInPlaceOf(confined.Name);
}

bool Win32MakeDir(const char* name, const WideChar* wide) {
  ConfinedName confined;
  if (!MayPass(name, wide, confined)) return false;
  return (Wide(wide) ? CreateDirectoryW(W(wide), nullptr) : CreateDirectoryA(name, nullptr)) != FALSE;
}

// A link at a confined name is an entry like a file: never a folder, never
// read-only.
uint32_t Win32GetAttr(const char* name, const WideChar* wide) {
  ConfinedName confined;
  if (!MayPass(name, wide, confined)) return INVALID_FILE_ATTRIBUTES;
  const DWORD attributes = Wide(wide) ? GetFileAttributesW(W(wide)) : GetFileAttributesA(name);
  return confined.On && IsReparse(attributes) ? FILE_ATTRIBUTE_ARCHIVE : attributes;
}

bool Win32SetAttr(const char* name, const WideChar* wide, uint32_t attributes) {
  ConfinedName confined;
  if (!MayPass(name, wide, confined)) return false;
  if (confined.On && IsReparse(GetFileAttributesW(confined.Wide()))) {
    SetLastError(ERROR_ACCESS_DENIED);
    return false;
  }
  return (Wide(wide) ? SetFileAttributesW(W(wide), attributes) : SetFileAttributesA(name, attributes)) != FALSE;
}

// Before Vista no handle takes attributes: they are set by name.
bool Win32SetHandleAttr(OsHandle handle, uint32_t attributes) {
  (void)handle;
  (void)attributes;
  SetLastError(ERROR_NOT_SUPPORTED);
  return false;
}

bool Win32Rename(const char* from, const WideChar* wideFrom, const char* to, const WideChar* wideTo) {
  ConfinedName confined;
  if (!MayPass(from, wideFrom, confined) || !MayPass(to, wideTo, confined)) return false;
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
    Win32Open,    Win32Read,     Win32Write,    Win32Seek,          Win32Close,   Win32SetEnd,
    Win32Reserve, Win32SetTimes, Win32FileType, Win32Delete,        Win32MakeDir, Win32MakePrivateDir, Win32RemoveDir,
    Win32GetAttr, Win32SetAttr,  Win32SetHandleAttr, Win32Rename, Win32FreeSpace,
};
SysCallTable g_SysCalls = SYSCALLS_DEFAULT;

void ConfineToCurrentFolder(bool on) { g_Confined = on; }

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
