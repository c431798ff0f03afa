// FileObject: every file the system reads or writes, and the table of open
// files that the termination path closes.
#include "platform/file_object.h"

#include <cstdlib>
#include <cstring>

#include "report/error_reporter.h"
#include "platform/charset.h"
#include "platform/file_system.h"
#include "platform/sys_calls.h"

FileObject* g_OpenFileTable[OPEN_FILE_TABLE_SIZE];

namespace {

// How many CloseAllFiles calls are running; while one runs, a file whose
// close fails stays in the table so that the caller sees the failure.
int g_CloseAllNesting = 0;

// A device or pipe that refuses a large read is asked once more for this.
constexpr uint32_t PIPE_READ_RETRY_SIZE = 20000;

}  // namespace

FileObject::~FileObject() {
  std::free(Ahead);
  if (!IsOpen()) return;
  if (CreatedHere)
    CloseAndDelete();
  else
    Close();
}

void FileObject::StoreNames(const char* name, const WideChar* wide) {
  WideName[0] = 0;
  if (wide != nullptr) {
    WideCopyN(WideName, wide, NAME_SIZE - 1);
    WideName[NAME_SIZE - 1] = 0;
  }
  if (name != nullptr) {
    size_t length = 0;
    while (length < NAME_SIZE - 1 && name[length] != 0) length++;
    std::memcpy(Name, name, length);
    Name[length] = 0;
  } else {
    Name[0] = 0;
    if (!WideToAnsi(WideName, Name, NAME_SIZE)) Name[0] = 0;
    Name[NAME_SIZE - 1] = 0;
  }
}

void FileObject::EnterIntoTable() {
  for (FileObject*& slot : g_OpenFileTable) {
    if (slot == nullptr) {
      slot = this;
      return;
    }
  }
  // A full table only means CloseAllFiles will not see this file.
}

void FileObject::RemoveFromTable() {
  for (FileObject*& slot : g_OpenFileTable) {
    if (slot == this) {
      slot = nullptr;
      return;
    }
  }
}

bool FileObject::Open(const char* name, const WideChar* wide, bool update, bool shareWrite) {
  const uint32_t access = ACCESS_READ | (update ? ACCESS_WRITE : 0);
  const uint32_t share = SHARE_READ | (shareWrite ? SHARE_WRITE : 0);
  const OsHandle handle = g_SysCalls.Open(name, wide, access, share, OPEN_MODE_OPEN_EXISTING, OPEN_FLAG_SEQUENTIAL);
  CreatedHere = false;
  if (handle == OS_INVALID_HANDLE) return false;
  Handle = handle;
  ResetReadAhead();
  StoreNames(name, wide);
  EnterIntoTable();
  return true;
}

bool FileObject::OpenOrReport(const char* name, const WideChar* wide) {
  if (Open(name, wide, false, false)) return true;
  ReportOpenError(name != nullptr ? name : Name);
  return false;
}

bool FileObject::Create(const char* name, const WideChar* wide) {
  return CreateWithMode(name, wide, OPEN_MODE_CREATE_ALWAYS);
}

bool FileObject::CreateNew(const char* name, const WideChar* wide) {
  return CreateWithMode(name, wide, OPEN_MODE_CREATE_NEW);
}

bool FileObject::CreateWithMode(const char* name, const WideChar* wide, uint32_t mode) {
  Handle = g_SysCalls.Open(name, wide, ACCESS_READ | ACCESS_WRITE, SHARE_READ, mode, 0);
  CreatedHere = true;
  ResetReadAhead();
  StoreNames(name, wide);
  if (!IsOpen()) return false;
  EnterIntoTable();
  return true;
}

bool FileObject::CreateOrReport(const char* name, const WideChar* wide) {
  if (Create(name, wide)) return true;
  SetExitCode(EXITCODE_CREATE);
  ReportCreateError(Name);
  return false;
}

bool FileObject::Close() {
  bool closed = true;
  if (IsOpen()) {
    closed = g_SysCalls.Close(Handle);
    if (closed || g_CloseAllNesting == 0) RemoveFromTable();
    Handle = OS_INVALID_HANDLE;
    if (!closed && ReportErrors) {
      // A created file whose close failed may not hold what was written;
      // it is removed rather than left behind looking complete.
      if (CreatedHere && DeleteUnfinished) DeleteByName(Name, WideName);
      CloseErrorExit(Name);
    }
  }
  CloseCounter++;
  return closed;
}

bool FileObject::CloseAndDelete() {
  if (!DeleteUnfinished) return false;
  if (IsOpen()) Close();
  return DeleteByName(Name, WideName);
}

// Serves a read from the buffer, refilling it for small reads; a read of
// a buffer's size or more, once the buffer is used up, goes straight to
// the caller's memory, so that large sequential reads are copied once.
int32_t FileObject::ReadThroughAhead(uint8_t* buffer, uint32_t count) {
  if (Ahead == nullptr) {
    Ahead = static_cast<uint8_t*>(std::malloc(READ_AHEAD_SIZE));
    if (Ahead == nullptr) ReportMemoryError();
  }
  uint32_t copied = AheadFill - AheadPos < count ? AheadFill - AheadPos : count;
  std::memcpy(buffer, Ahead + AheadPos, copied);
  AheadPos += copied;
  if (copied == count) return int32_t(copied);
  AheadBase += AheadFill;
  AheadFill = AheadPos = 0;
  uint32_t done = 0;
  const uint32_t rest = count - copied;
  if (rest >= READ_AHEAD_SIZE) {
    const bool read = g_SysCalls.Read(Handle, buffer + copied, rest, &done);
    AheadBase += done;
    if (!read) return copied > 0 ? int32_t(copied) : -1;
    return int32_t(copied + done);
  }
  const bool read = g_SysCalls.Read(Handle, Ahead, READ_AHEAD_SIZE, &done);
  if (!read) {
    AheadBase += done;
    return copied > 0 ? int32_t(copied) : -1;
  }
  AheadFill = done;
  const uint32_t more = done < rest ? done : rest;
  std::memcpy(buffer + copied, Ahead, more);
  AheadPos = more;
  return int32_t(copied + more);
}

void FileObject::DropReadAhead() {
  if (!ReadAhead || !IsOpen()) return;
  if (AheadPos != AheadFill) {
    uint64_t position = 0;
    if (!g_SysCalls.Seek(Handle, int64_t(AheadBase + AheadPos), FILE_BEGIN, &position) && ReportErrors)
      SeekErrorExit(Name);
  }
  AheadBase += AheadPos;
  AheadFill = AheadPos = 0;
}

int32_t FileObject::TryRead(void* buffer, uint32_t count) {
  if (ReadAhead) return ReadThroughAhead(static_cast<uint8_t*>(buffer), count);
  uint32_t done = 0;
  if (g_SysCalls.Read(Handle, buffer, count, &done)) return static_cast<int32_t>(done);
  if (IsCharOrPipe() && count > PIPE_READ_RETRY_SIZE) return TryRead(buffer, PIPE_READ_RETRY_SIZE);
  return -1;
}

int32_t FileObject::Read(void* buffer, uint32_t count) {
  const int32_t result = TryRead(buffer, count);
  if (result != -1) return result;
  if (!ReportErrors) return -1;
  AskRetryRead(Name);  // always declines: a failed read is never repeated
  ReadErrorExit(Name);
}

uint8_t FileObject::ReadByte() {
  uint8_t byte = 0;
  return Read(&byte, 1) == 1 ? byte : 0;
}

void FileObject::Write(const void* data, uint32_t count) {
  if (count == 0) return;
  DropReadAhead();
  for (;;) {
    uint32_t written = 0;
    const bool done = g_SysCalls.Write(Handle, data, count, &written);
    if (ReadAhead) AheadBase += written;
    if (done || !ReportErrors) return;
    if (!AskRetryWrite(Name)) WriteErrorExit(Name);
    // The whole block is written again, so what a failed call managed to
    // write is taken back first.
    if (written > 0 && written < count) Seek(static_cast<int64_t>(GetPosition() - written), FILE_BEGIN);
  }
}

bool FileObject::TrySeek(int64_t offset, int method) {
  if (!IsOpen()) return true;
  if (offset < 0 && method != FILE_BEGIN) {
    const uint64_t base = method == FILE_CURRENT ? GetPosition() : GetLength();
    offset += static_cast<int64_t>(base);
    method = FILE_BEGIN;
  }
  uint64_t position = 0;
  if (!ReadAhead) return g_SysCalls.Seek(Handle, offset, method, &position);
  if (method == FILE_CURRENT) {
    offset += int64_t(AheadBase + AheadPos);
    method = FILE_BEGIN;
  }
  if (method == FILE_BEGIN && offset >= 0 && uint64_t(offset) >= AheadBase &&
      uint64_t(offset) <= AheadBase + AheadFill) {
    AheadPos = uint32_t(uint64_t(offset) - AheadBase);
    return true;
  }
  if (!g_SysCalls.Seek(Handle, offset, method, &position)) return false;
  AheadBase = position;
  AheadFill = AheadPos = 0;
  return true;
}

bool FileObject::Seek(int64_t offset, int method) {
  if (TrySeek(offset, method)) return true;
  if (ReportErrors) SeekErrorExit(Name);
  return false;
}

uint64_t FileObject::GetPosition() {
  if (ReadAhead && IsOpen()) return AheadBase + AheadPos;
  uint64_t position = 0;
  if (g_SysCalls.Seek(Handle, 0, FILE_CURRENT, &position)) return position;
  if (ReportErrors) SeekErrorExit(Name);
  return ~uint64_t{0};
}

uint64_t FileObject::GetLength() {
  PositionGuard guard(*this);
  Seek(0, FILE_END);
  return GetPosition();
}

// Room is reserved, but the end of the file moves only with the data: a
// run cut short by a crash never leaves a file of the full size whose tail
// is zeros.
bool FileObject::PresetSize(uint64_t size) { return g_SysCalls.Reserve(Handle, size); }

bool FileObject::SetEnd() {
  DropReadAhead();
  return g_SysCalls.SetEnd(Handle);
}

bool FileObject::SetTimes(const TimeRecord* modified, const TimeRecord* created, const TimeRecord* accessed) {
  SystemTimes times;
  ToSystemTimes(times, created, accessed, modified);
  return g_SysCalls.SetTimes(Handle, times.Present[0], times.Present[1], times.Present[2]);
}

bool FileObject::SetAttributes(uint32_t attributes) { return SetAttributesByName(Name, WideName, attributes); }

bool FileObject::SetAttributesOnHandle(uint32_t attributes) {
  return IsOpen() && g_SysCalls.SetHandleAttr(Handle, attributes);
}

bool FileObject::IsCharOrPipe() {
  if (!IsOpen()) return false;
  const int type = g_SysCalls.FileType(Handle);
  return type == OS_FILE_TYPE_CHAR || type == OS_FILE_TYPE_PIPE;
}

bool CloseAllFiles() {
  g_CloseAllNesting++;
  bool all = true;
  for (FileObject*& slot : g_OpenFileTable) {
    FileObject* file = slot;
    if (file == nullptr) continue;
    // A failure here must not start a second termination.
    file->ReportErrors = false;
    const bool done = file->CreatedHere ? file->CloseAndDelete() : file->Close();
    if (done)
      slot = nullptr;
    else
      all = false;
  }
  g_CloseAllNesting--;
  return all;
}
