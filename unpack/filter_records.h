// Filter records: the packed stream's requests to transform a block of the
// decoded output by a filter program before it is written.
//
// A record (main symbol 257 in LZ mode, escape 3 in PPM mode) either
// defines a new filter number with its byte code or reuses a known one, and
// queues a run of it over a block that starts at or after the current
// window position. When the decoder flushes its window (Unpacker::
// FlushWindow), plain data goes out up to each pending block; a complete
// block is copied into the filter machine, its program runs (and further
// programs queued on the same block run on that result), and the output
// block is written instead of the window bytes.
//
// FilterQueue holds what the records build: the definitions by filter
// number, the queued runs in the order they were announced, and the last
// block size used per number. It lives in the Unpacker and carries over to
// solid entries; a non-solid entry starts with ClearFilters.
//
// Invariants: FilterTable and FilterSizes have the same count (the numbers
// defined so far). PendingFilters may hold empty slots (null) where runs
// were written; a run refers to its definition's commands, which live as
// long as the definition, and definitions go only with ClearFilters, which
// drops every run too.
#pragma once

#include <cstdint>

#include "unpack/filter_vm.h"

struct FilterRecord {
  uint32_t BlockPos = 0;
  uint32_t BlockSize = 0;
  uint32_t UseCount = 0;
  bool WaitForWrap = false;
  FilterProgram Program;
};

class FilterQueue {
 public:
  FilterQueue() = default;
  ~FilterQueue() { ClearFilters(); }
  FilterQueue(const FilterQueue&) = delete;
  FilterQueue& operator=(const FilterQueue&) = delete;

  // Defines or reuses a filter and queues a run over the block the record
  // names, relative to the decoder's window positions. False for a record
  // the decoder must take as corrupt (the entry then ends).
  bool ParseFilterRecord(uint32_t flags, const uint8_t* body, uint32_t size, uint32_t windowPos,
                         uint32_t flushedPos);
  // Forgets every definition and every queued run.
  void ClearFilters();
  // Runs a queued run on the VM memory as it is (the block already copied
  // to 0), with the entry's output so far; the output block is in
  // run.Program.OutputData / OutputSize. A run whose record broke off
  // before its program was in place has no output (its block is dropped),
  // and so has a run that finds the entry's filter work spent.
  void RunFilter(FilterRecord& run, int64_t writtenSize);
  bool HasPending() const;

  // The filter work of one entry (see FILTER_WORK_FLOOR): StartEntry sets
  // it to nothing done for an entry of expectedSize bytes; WorkSpent tells
  // that the entry's runs took all of it, and the entry must be taken as
  // corrupt.
  void StartEntry(int64_t expectedSize);
  bool WorkSpent() const { return Spent; }
  // Steps taken by the entry's runs so far.
  uint64_t EntryWork = 0;

  FilterVm Vm;
  GrowableList<FilterRecord*> FilterTable;
  GrowableList<FilterRecord*> PendingFilters;
  GrowableList<uint32_t> FilterSizes;
  uint32_t LastFilterNumber = 0;
  // A record body on its way from the stream to ParseFilterRecord; the
  // framing allows up to 0xFFFF bytes.
  GrowableList<uint8_t> BodyBuffer;

 private:
  CodeBitReader Body;
  GrowableList<uint8_t> CodeBuffer;
  uint64_t EntrySize = 0;
  bool Spent = false;
};

// The filter work an entry may take: FILTER_WORK_FLOOR steps, plus
// FILTER_WORK_PER_BYTE for every byte of output up to the run in progress
// (the bytes written so far and the run's block, at most the entry's
// size). Each run is bounded by FILTER_STEP_LIMIT on its own, but a stream
// may hold any number of runs: without a bound per entry a few kilobytes
// of records keep the machine busy for minutes. The floor lets any entry
// make one run as long as a run may be. Programs that filter a block take
// a few steps per byte (our x86 and delta programs 5 to 6, a standard
// filter run natively counts 1), and a full block at the step limit of
// one run comes to about 100; so no sound stream comes near the bound.
constexpr uint64_t FILTER_WORK_FLOOR = uint64_t(FILTER_STEP_LIMIT);
constexpr uint64_t FILTER_WORK_PER_BYTE = 128;

// Bounds on what records can build. The format sets none; a stream within
// them is far beyond anything a packer writes (a few numbers, a run per
// block in the window), and a hostile one cannot make the decoder hold an
// unbounded number of definitions or runs: the record that would pass them
// is taken as corrupt.
constexpr uint32_t MAX_FILTER_NUMBERS = 1024;
constexpr uint32_t MAX_PENDING_FILTERS = 1024;

// The record framing's size: (flags & 7) + 1, with 7 and 8 meaning that
// one or two more bytes follow.
constexpr uint32_t FILTER_RECORD_SIZE_BYTE = 7;
constexpr uint32_t FILTER_RECORD_SIZE_WORD = 8;
// Flag byte bits.
constexpr uint32_t FILTER_FLAG_NUMBER = 0x80;
constexpr uint32_t FILTER_FLAG_FAR = 0x40;  // block offset + 258
constexpr uint32_t FILTER_FLAG_SIZE = 0x20;
constexpr uint32_t FILTER_FLAG_REGISTERS = 0x10;
constexpr uint32_t FILTER_FLAG_DATA = 0x08;
