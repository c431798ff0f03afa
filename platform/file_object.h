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
  // The names are strings: only their first units are set here, since a
  // file object is made for every file extracted.
  FileObject() {
    Name[0] = 0;
    WideName[0] = 0;
  }
  FileObject(const FileObject&) = delete;
  FileObject& operator=(const FileObject&) = delete;
  // The one virtual operation: an archive object is destroyed through a
  // FileObject pointer. A created file still open is closed and deleted.
  virtual ~FileObject();

  bool Open(const char* name, const WideChar* wide, bool update = false, bool shareWrite = false);
  bool OpenOrReport(const char* name, const WideChar* wide);
  bool Create(const char* name, const WideChar* wide);
  // Creates a file that did not exist: fails on any entry of that name, a
  // link or a dangling link too, so nothing is ever written through one and
  // no other name of a hard-linked file sees the new bytes.
  bool CreateNew(const char* name, const WideChar* wide);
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
  // Sets the attributes through the open handle where the system can; false
  // when they are to be set by name after Close.
  bool SetAttributesOnHandle(uint32_t attributes);
  bool IsCharOrPipe();
  bool IsOpen() const { return Handle != OS_INVALID_HANDLE; }

  // Files read in many small pieces (an archive's block headers and small
  // entries) are read through a buffer of READ_AHEAD_SIZE bytes: position
  // queries and seeks within it cost no system call. Set before the first
  // read; the buffer comes with the first read and goes with the object.
  bool ReadAhead = false;

  OsHandle Handle = OS_INVALID_HANDLE;
  bool CreatedHere = false;
  bool DeleteUnfinished = true;
  bool ReportErrors = true;
  char Name[NAME_SIZE];
  WideChar WideName[NAME_SIZE];
  uint32_t CloseCounter = 0;

 private:
  // Read-ahead state. Invariant while the file is open with ReadAhead:
  // Ahead[0 .. AheadFill) holds the file's bytes from AheadBase on, the
  // file position seen by callers is AheadBase + AheadPos (AheadPos <=
  // AheadFill), and the system's own position is AheadBase + AheadFill.
  uint8_t* Ahead = nullptr;
  uint64_t AheadBase = 0;
  uint32_t AheadFill = 0;
  uint32_t AheadPos = 0;
  int32_t ReadThroughAhead(uint8_t* buffer, uint32_t count);
  // Puts the system's position where callers see it and empties the buffer
  // (before a write or a size change, which act at the system's position).
  void DropReadAhead();
  void ResetReadAhead() {
    AheadBase = 0;
    AheadFill = AheadPos = 0;
  }

  bool CreateWithMode(const char* name, const WideChar* wide, uint32_t mode);
  void StoreNames(const char* name, const WideChar* wide);
  void EnterIntoTable();
  void RemoveFromTable();
};

// Closes every file in the open-file table: created files are deleted (unless
// DeleteUnfinished is false), others closed. True when every entry went.
bool CloseAllFiles();

constexpr int OPEN_FILE_TABLE_SIZE = 256;
constexpr uint32_t READ_AHEAD_SIZE = 0x10000;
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
