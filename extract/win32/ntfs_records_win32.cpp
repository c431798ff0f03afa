// Security descriptors and alternate data streams restored on the entry
// just extracted, on the NT family (the records need its Unicode calls).
//
// A stream's name comes from the archive and is joined to the host's name,
// so only a real stream name is taken: ":name" or ":name:$DATA", with no
// separator and no further colon. Anything else would name a file of its
// own beside the host, or, with separators, somewhere else altogether.
#include "platform/win32/win32_api.h"

#include <cstring>

#include "archive/archive_file.h"
#include "archive/byte_array.h"
#include "archive/kiv_format.h"
#include "extract/extraction_run.h"
#include "extract/ntfs_records.h"
#include "platform/charset.h"
#include "platform/file_object.h"
#include "platform/file_system.h"
#include "platform/sys_calls.h"
#include "report/error_reporter.h"
#include "report/message_ids.h"

namespace {

// A stream path of this many units or more is refused; the file object
// keeps names in NAME_SIZE buffers, so that is the other bound.
constexpr size_t STREAM_PATH_LIMIT = 1026 < NAME_SIZE ? 1026 : NAME_SIZE;

bool g_PrivilegesTried = false;
bool g_SecurityPrivilegeHeld = false;

inline const wchar_t* W(const WideChar* text) { return reinterpret_cast<const wchar_t*>(text); }

// Enables one privilege of the token: true only when it was really granted
// (the call succeeds also when it grants nothing, and says so afterwards).
bool EnablePrivilege(HANDLE token, const char* privilege) {
  TOKEN_PRIVILEGES privileges;
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  if (!LookupPrivilegeValueA(nullptr, privilege, &privileges.Privileges[0].Luid)) return false;
  return AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) && GetLastError() == ERROR_SUCCESS;
}

// Once per process: the SACL may be set only with the security privilege,
// and the restore privilege lets the owner be any account.
void EnablePrivileges() {
  if (g_PrivilegesTried) return;
  g_PrivilegesTried = true;
  HANDLE token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token)) return;
  g_SecurityPrivilegeHeld = EnablePrivilege(token, "SeSecurityPrivilege");
  EnablePrivilege(token, "SeRestorePrivilege");
  CloseHandle(token);
}

void ApplySecurity(ArchiveFile& archive, const char* name, const WideChar* wide) {
  ByteArray descriptor;
  if (!archive.ReadServiceData(&descriptor, nullptr)) return;
  EnablePrivileges();
  SECURITY_INFORMATION parts = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  if (g_SecurityPrivilegeHeld) parts |= SACL_SECURITY_INFORMATION;
  PSECURITY_DESCRIPTOR data = descriptor.Data();
  const BOOL set = wide != nullptr && wide[0] != 0 ? SetFileSecurityW(W(wide), parts, data)
                                                   : SetFileSecurityA(name, parts, data);
  if (!set) {
    ReportError("");
    SetExitCode(EXITCODE_WARNING);
  }
}

bool SameUnits(const WideChar* a, const WideChar* b) {
  while (*a != 0 && *a == *b) a++, b++;
  return *a == *b;
}

bool IsStreamName(const WideChar* name) {
  if (name[0] != u':') return false;
  const WideChar* end = name + 1;
  for (; *end != 0 && *end != u':'; end++)
    if (*end == u'\\' || *end == u'/') return false;
  if (end == name + 1) return false;
  return *end == 0 || SameUnits(end, u":$DATA");
}

// The host's UTF-16 name, with ".\" before a one-letter name so that the
// letter and the stream's colon are not read as a drive.
bool HostPath(const char* name, const WideChar* wide, WideChar* path) {
  WideChar host[NAME_SIZE];
  if (wide != nullptr && wide[0] != 0)
    WideCopy(host, wide);
  else if (!AnsiToWide(name, host, NAME_SIZE))
    return false;
  path[0] = 0;
  if (host[0] != 0 && host[1] == 0) WideCopy(path, u".\\");
  WideAppend(path, host);
  return true;
}

// Writes the stream's data to path, leaving the host's times and read-only
// bit as they were before.
void WriteStream(ArchiveFile& archive, const char* name, const WideChar* wide, const WideChar* path) {
  FoundEntry host;
  const bool found = FindSingleName(name, wide, host);
  const bool readOnly = found && (host.Attributes & FILE_ATTR_READONLY) != 0;
  if (readOnly) SetAttributesByName(name, wide, host.Attributes & ~FILE_ATTR_READONLY);
  char narrowPath[NAME_SIZE];
  WideToAnsi(path, narrowPath, sizeof narrowPath);
  {
    // Destroyed unclosed (its data failed), the stream is deleted again.
    FileObject stream;
    if (stream.CreateOrReport(narrowPath, path) && archive.ReadServiceData(nullptr, &stream)) stream.Close();
  }
  if (found) {
    FileObject file;
    if (file.Open(name, wide, true, true)) {
      g_SysCalls.SetTimes(file.Handle, &host.RawTimes[0], &host.RawTimes[1], &host.RawTimes[2]);
      file.Close();
    }
  }
  if (readOnly) SetAttributesByName(name, wide, host.Attributes);
}

void ApplyStream(ArchiveFile& archive, const char* name, const WideChar* wide) {
  const ByteArray& stored = archive.CurrentService.ServiceData;
  const size_t units = stored.Size() / 2;
  WideChar path[NAME_SIZE];
  if (!HostPath(name, wide, path)) return;
  if (WideLength(path) + units >= STREAM_PATH_LIMIT) {
    SetExitCode(EXITCODE_CRC);
    return;
  }
  WideChar streamName[NAME_SIZE];
  LeBytesToWide(stored.Data(), streamName, units);
  streamName[units] = 0;
  if (!IsStreamName(streamName)) {
    ReportError(LoadMessage(MSG_BAD_STREAM_NAME), name);
    SetExitCode(EXITCODE_WARNING);
    return;
  }
  WideAppend(path, streamName);
  WriteStream(archive, name, wide, path);
}

}  // namespace

void ApplyNtfsRecord(ExtractionSettings& settings, ArchiveFile& archive, const char* name, const WideChar* wide) {
  if (!UseWideCalls()) return;
  const char* kind = archive.CurrentService.EntryName;
  if (settings.RestoreSecurity && std::strcmp(kind, SERVICE_SECURITY) == 0)
    ApplySecurity(archive, name, wide);
  else if (std::strcmp(kind, SERVICE_STREAM) == 0)
    ApplyStream(archive, name, wide);
}
