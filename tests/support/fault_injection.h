// Fault injection through the back end's system-call table: the Nth call of
// one kind fails with a chosen error, every other call goes to the system.
// A write can be made to fail after part of its bytes went out, as a disk
// that fills up midway does. The kind Any counts every call of the table
// but the file type question, whatever its kind.
#pragma once

#include <cstdint>

enum class SysCallKind {
  Open, Read, Write, Seek, Close, SetEnd, SetTimes, Delete, MakeDir, SetAttr, Rename, GetAttr, RemoveDir, FreeSpace, Any
};

class FaultInjection {
 public:
  // Calls nth to nth + count - 1 fail (nth counts from 1); a write fails
  // after partialBytes of it went out.
  FaultInjection(SysCallKind kind, int nth, uint32_t error, uint32_t partialBytes = 0, int count = 1);
  ~FaultInjection();
  FaultInjection(const FaultInjection&) = delete;
  FaultInjection& operator=(const FaultInjection&) = delete;

  int Calls() const;
  // Makes the file type call answer "pipe" for every handle.
  static void ReportPipes(bool pipes);
};
