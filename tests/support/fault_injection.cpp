/*
 * Makes chosen system calls fail on demand by putting wrappers into the g_SysCalls table. Except
 * for the file type, a wrapper asks ShouldFail, which counts the calls of the armed kind, and then
 * either reports the planned error or forwards to SYSCALLS_DEFAULT. The plan and the counter sit
 * in one global state, so one injection can be active at a time: a second one overwrites the plan,
 * and the end of either restores the default table.
 */
#include "tests/support/fault_injection.h"

#include "platform/sys_calls.h"

namespace {

struct InjectionState {
  SysCallKind Kind;
  int Nth;
  uint32_t Error;
  uint32_t PartialBytes;
  int Count;
  int Calls;
  bool Pipes;
};
InjectionState g_State;

// Counts a call of the armed kind and tells whether this one fails.
bool ShouldFail(SysCallKind kind) {
  if (kind != g_State.Kind && g_State.Kind != SysCallKind::Any) return false;
  const int call = ++g_State.Calls;
  // Calls count from 1 and the window is half open: with Nth 3 and Count 2, calls 3 and 4 fail and
  // call 5 goes through. Failed calls count too, and with Any all kinds share the one counter. Nth
  // 0 with Count 1 fails nothing and just counts.
  if (call < g_State.Nth || call >= g_State.Nth + g_State.Count) return false;
  SetLastSystemError(g_State.Error);
  return true;
}

// Sets the error again because a real call made after ShouldFail, such as the partial write or the
// close, may have changed it.
bool Fail() {
  SetLastSystemError(g_State.Error);
  return false;
}

OsHandle FaultOpen(const char* n, const WideChar* w, uint32_t a, uint32_t s, uint32_t m, uint32_t f) {
  if (ShouldFail(SysCallKind::Open)) {
    Fail();
    return OS_INVALID_HANDLE;
  }
  return SYSCALLS_DEFAULT.Open(n, w, a, s, m, f);
}

bool FaultRead(OsHandle h, void* b, uint32_t c, uint32_t* d) {
  if (ShouldFail(SysCallKind::Read)) {
    *d = 0;
    return Fail();
  }
  return SYSCALLS_DEFAULT.Read(h, b, c, d);
}

bool FaultWrite(OsHandle h, const void* data, uint32_t count, uint32_t* done) {
  if (!ShouldFail(SysCallKind::Write)) return SYSCALLS_DEFAULT.Write(h, data, count, done);
  *done = 0;
  // A partial size of count or more writes nothing: with PartialBytes 100, a write of 300 puts
  // down 100 bytes and one of 80 none. The real call bypasses the wrapper, so it is not counted.
  const uint32_t partial = g_State.PartialBytes < count ? g_State.PartialBytes : 0;
  if (partial > 0) SYSCALLS_DEFAULT.Write(h, data, partial, done);
  return Fail();
}

bool FaultSeek(OsHandle h, int64_t o, int m, uint64_t* p) {
  return ShouldFail(SysCallKind::Seek) ? Fail() : SYSCALLS_DEFAULT.Seek(h, o, m, p);
}

bool FaultClose(OsHandle h) {
  if (!ShouldFail(SysCallKind::Close)) return SYSCALLS_DEFAULT.Close(h);
  // The handle is released anyway, as a failing close releases it.
  SYSCALLS_DEFAULT.Close(h);
  return Fail();
}

bool FaultSetEnd(OsHandle h) { return ShouldFail(SysCallKind::SetEnd) ? Fail() : SYSCALLS_DEFAULT.SetEnd(h); }

// Reserving room is a kind of setting the end.
bool FaultReserve(OsHandle h, uint64_t size) {
  // Shares the counter with FaultSetEnd: a reserve and then a set end are calls 1 and 2.
  return ShouldFail(SysCallKind::SetEnd) ? Fail() : SYSCALLS_DEFAULT.Reserve(h, size);
}

bool FaultSetTimes(OsHandle h, const FileTimeValue* c, const FileTimeValue* a, const FileTimeValue* m) {
  return ShouldFail(SysCallKind::SetTimes) ? Fail() : SYSCALLS_DEFAULT.SetTimes(h, c, a, m);
}

// Depends on Pipes alone and is not counted, even with Any.
int FaultFileType(OsHandle h) { return g_State.Pipes ? OS_FILE_TYPE_PIPE : SYSCALLS_DEFAULT.FileType(h); }

bool FaultDelete(const char* n, const WideChar* w) {
  return ShouldFail(SysCallKind::Delete) ? Fail() : SYSCALLS_DEFAULT.Delete(n, w);
}

bool FaultMakeDir(const char* n, const WideChar* w) {
  return ShouldFail(SysCallKind::MakeDir) ? Fail() : SYSCALLS_DEFAULT.MakeDir(n, w);
}

bool FaultMakePrivateDir(const char* n, const WideChar* w) {
  return ShouldFail(SysCallKind::MakeDir) ? Fail() : SYSCALLS_DEFAULT.MakePrivateDir(n, w);
}

bool FaultSetAttr(const char* n, const WideChar* w, uint32_t a) {
  return ShouldFail(SysCallKind::SetAttr) ? Fail() : SYSCALLS_DEFAULT.SetAttr(n, w, a);
}

bool FaultSetHandleAttr(OsHandle h, uint32_t a) {
  return ShouldFail(SysCallKind::SetAttr) ? Fail() : SYSCALLS_DEFAULT.SetHandleAttr(h, a);
}

uint32_t FaultGetAttr(const char* n, const WideChar* w) {
  if (!ShouldFail(SysCallKind::GetAttr)) return SYSCALLS_DEFAULT.GetAttr(n, w);
  Fail();
  return 0xFFFFFFFFu;
}

bool FaultRemoveDir(const char* n, const WideChar* w) {
  return ShouldFail(SysCallKind::RemoveDir) ? Fail() : SYSCALLS_DEFAULT.RemoveDir(n, w);
}

bool FaultFreeSpace(const char* f, const WideChar* w, uint64_t* b) {
  return ShouldFail(SysCallKind::FreeSpace) ? Fail() : SYSCALLS_DEFAULT.FreeSpace(f, w, b);
}

bool FaultRename(const char* f, const WideChar* wf, const char* t, const WideChar* wt) {
  return ShouldFail(SysCallKind::Rename) ? Fail() : SYSCALLS_DEFAULT.Rename(f, wf, t, wt);
}

}  // namespace

FaultInjection::FaultInjection(SysCallKind kind, int nth, uint32_t error, uint32_t partialBytes, int count) {
  // The values follow the field order of InjectionState. Pipes starts false, so ReportPipes has to
  // come after the construction.
  g_State = {kind, nth, error, partialBytes, count, 0, false};
  g_SysCalls.Open = FaultOpen;
  g_SysCalls.Read = FaultRead;
  g_SysCalls.Write = FaultWrite;
  g_SysCalls.Seek = FaultSeek;
  g_SysCalls.Close = FaultClose;
  g_SysCalls.SetEnd = FaultSetEnd;
  g_SysCalls.Reserve = FaultReserve;
  g_SysCalls.SetHandleAttr = FaultSetHandleAttr;
  g_SysCalls.SetTimes = FaultSetTimes;
  g_SysCalls.FileType = FaultFileType;
  g_SysCalls.Delete = FaultDelete;
  g_SysCalls.MakeDir = FaultMakeDir;
  g_SysCalls.MakePrivateDir = FaultMakePrivateDir;
  g_SysCalls.SetAttr = FaultSetAttr;
  g_SysCalls.Rename = FaultRename;
  g_SysCalls.GetAttr = FaultGetAttr;
  g_SysCalls.RemoveDir = FaultRemoveDir;
  g_SysCalls.FreeSpace = FaultFreeSpace;
}

FaultInjection::~FaultInjection() { g_SysCalls = SYSCALLS_DEFAULT; }

int FaultInjection::Calls() const { return g_State.Calls; }

void FaultInjection::ReportPipes(bool pipes) { g_State.Pipes = pipes; }
