// File system operations by name: folders, existence, attributes, deletion,
// folder times, full paths and the single-name lookup. None of them reports
// to the user; callers report.
#pragma once

#include "platform/base_types.h"
#include "platform/time_record.h"

enum MakeDirectoryResult { MKDIR_OK = 0, MKDIR_FAILED = 1, MKDIR_NO_PATH = 2 };

constexpr uint32_t FILE_ATTR_READONLY = 0x01;
constexpr uint32_t FILE_ATTR_DIRECTORY = 0x10;
constexpr uint32_t FILE_ATTR_ARCHIVE = 0x20;
constexpr uint32_t INVALID_ATTRIBUTES = 0xFFFFFFFFu;
// Attributes that carry Unix permission bits in their low nine bits: how the
// Linux module restores the mode of entries made on a Unix host. Only the
// POSIX back end produces or takes them (HostUnixAttributes).
constexpr uint32_t FILE_ATTR_UNIX_MODE = 0x80000000u;

struct FoundEntry {
  char Name[NAME_SIZE];
  WideChar WideName[NAME_SIZE];
  char ShortName[NAME_SIZE];
  uint64_t Size;
  uint32_t Attributes;
  bool IsFolder;
  FileTimeValue RawTimes[3];  // creation, last access, last write (UTC)
  TimeRecord ModifiedTime, CreatedTime, AccessedTime;
  uint32_t DosTime;
  bool LookupError;
};

MakeDirectoryResult MakeDirectory(const char* name, const WideChar* wide, uint32_t attributes);
void CreatePath(const char* path, const WideChar* wide, bool parentsOnly);
void SetFolderTimes(const char* name, const TimeRecord* modified, const TimeRecord* created,
                    const TimeRecord* accessed);
bool FileExists(const char* name, const WideChar* wide);
uint32_t GetAttributesByName(const char* name, const WideChar* wide);
inline bool IsFolderAttributes(uint32_t attributes) {
  return attributes != INVALID_ATTRIBUTES && (attributes & FILE_ATTR_DIRECTORY) != 0;
}
bool SetAttributesByName(const char* name, const WideChar* wide, uint32_t attributes);
bool ClearAttributes(const char* name, const WideChar* wide);
bool DeleteByName(const char* name, const WideChar* wide);
void GetFullPath(const char* name, char* destination);
// The attributes to give an entry stored on a Unix host with this mode: the
// fixed 0x20 (0x10 for a folder) on Windows, the mode itself on POSIX.
uint32_t HostUnixAttributes(uint32_t mode, bool folder);
bool FindSingleName(const char* name, const WideChar* wide, FoundEntry& out);
