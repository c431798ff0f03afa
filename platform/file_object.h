// FileObject: the one class through which every file is read or written.
//
// It wraps one system handle and the file's name in both encodings, and it
// decides how failures are handled: an open or create failure is returned
// to the caller; read, seek, close and write failures are reported through
// the error reporter and end the process (a failed write first offers a
// retry), unless ReportErrors was cleared by CloseAllFiles.
//
// Open objects are entered into a process-wide table of 256 slots so that the
// termination path can close every file and delete unfinished output.
#pragma once

#include "platform/base_types.h"
#include "platform/time_record.h"
#include "os_types.h"

class FileObject {
 public:
  FileObject() = default;
  FileObject(const FileObject&) = delete;
  FileObject& operator=(const FileObject&) = delete;
  // The one virtual operation: an archive object is destroyed through a
  // FileObject pointer. A created file still open is closed and deleted.
  virtual ~FileObject();

  bool Open(const char* name, const WideChar* wide, bool update = false, bool shareWrite = false);
  bool OpenOrReport(const char* name, const WideChar* wide);
  bool Create(const char* name, const WideChar* wide);
  bool CreateOrReport(const char* name, const WideChar* wide);
  bool Close();
  bool CloseAndDelete();

  int32_t Read(void* buffer, uint32_t count);
  int32_t TryRead(void* buffer, uint32_t count);
  uint8_t ReadByte();
  void Write(const void* data, uint32_t count);

  bool Seek(int64_t offset, int method);
  bool TrySeek(int64_t offset, int method);
  uint64_t GetPosition();
  uint64_t GetLength();
  bool PresetSize(uint64_t size);
  bool SetEnd();
  bool SetTimes(const TimeRecord* modified, const TimeRecord* created, const TimeRecord* accessed);
  bool SetAttributes(uint32_t attributes);
  bool IsCharOrPipe();
  bool IsOpen() const { return Handle != OS_INVALID_HANDLE; }

  OsHandle Handle = OS_INVALID_HANDLE;
  bool CreatedHere = false;
  bool DeleteUnfinished = true;
  bool ReportErrors = true;
  char Name[NAME_SIZE] = {};
  WideChar WideName[NAME_SIZE] = {};
  uint32_t CloseCounter = 0;

 private:
  void StoreNames(const char* name, const WideChar* wide);
  void EnterIntoTable();
  void RemoveFromTable();
};

// Closes every file in the open-file table: created files are deleted (unless
// DeleteUnfinished is false), others closed. True when every entry went.
bool CloseAllFiles();

constexpr int OPEN_FILE_TABLE_SIZE = 256;
extern FileObject* g_OpenFileTable[OPEN_FILE_TABLE_SIZE];

// Saves a file position and restores it when it goes out of scope, unless
// the file was closed (perhaps reopened on another volume) meanwhile.
class PositionGuard {
 public:
  explicit PositionGuard(FileObject& file)
      : File(file), Position(file.GetPosition()), CloseCounter(file.CloseCounter) {}
  ~PositionGuard() {
    if (File.CloseCounter == CloseCounter) File.Seek(static_cast<int64_t>(Position), FILE_BEGIN);
  }
  PositionGuard(const PositionGuard&) = delete;
  PositionGuard& operator=(const PositionGuard&) = delete;

 private:
  FileObject& File;
  uint64_t Position;
  uint32_t CloseCounter;
};
