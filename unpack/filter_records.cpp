// Filter record bodies: which filter, which block, which registers and
// parameters; and the run of a queued filter. See filter_records.h.
#include "unpack/filter_records.h"

#include "unpack/unpack_stream.h"
#include "unpack/unpacker.h"

namespace {

// A record body's fields must lie within its bytes; one that needs more is
// taken as corrupt rather than read on into whatever follows.
bool Overrun(const CodeBitReader& body) {
  return body.BytePos > int32_t(body.Loaded) || (body.BytePos == int32_t(body.Loaded) && body.BitPos > 0);
}

// Reads count whole bytes (not byte-aligned) from the body into out.
bool ReadBodyBytes(CodeBitReader& body, uint32_t count, GrowableList<uint8_t>& out, uint32_t at) {
  // Each byte needs eight bits, all inside the body.
  const uint64_t needBits = uint64_t(body.BytePos) * 8 + body.BitPos + uint64_t(count) * 8;
  if (needBits > uint64_t(body.Loaded) * 8) return false;
  out.Resize(at + count);
  for (uint32_t i = 0; i < count; i++) out[at + i] = uint8_t(body.ReadBits(8));
  return true;
}

void DeleteRecords(GrowableList<FilterRecord*>& list) {
  for (uint32_t i = 0; i < list.Count(); i++) delete list[i];
  list.Clear();
}

}  // namespace

void FilterQueue::ClearFilters() {
  DeleteRecords(FilterTable);
  DeleteRecords(PendingFilters);
  FilterSizes.Clear();
  LastFilterNumber = 0;
}

bool FilterQueue::HasPending() const {
  for (uint32_t i = 0; i < PendingFilters.Count(); i++)
    if (PendingFilters[i] != nullptr) return true;
  return false;
}

bool FilterQueue::ParseFilterRecord(uint32_t flags, const uint8_t* body, uint32_t size, uint32_t windowPos,
                                    uint32_t flushedPos) {
  Vm.AllocateMemory();
  Body.Load(body, size);

  uint32_t number = LastFilterNumber;
  if (flags & FILTER_FLAG_NUMBER) {
    number = ReadVmNumber(Body);
    if (Overrun(Body)) return false;
    if (number == 0) {
      ClearFilters();
    } else {
      number--;
    }
  }
  if (number > FilterTable.Count() || number > FilterSizes.Count()) return false;
  const bool newNumber = number == FilterTable.Count();
  if (newNumber && number >= MAX_FILTER_NUMBERS) return false;
  uint32_t queued = 0;
  for (uint32_t i = 0; i < PendingFilters.Count(); i++) queued += PendingFilters[i] != nullptr ? 1 : 0;
  if (queued >= MAX_PENDING_FILTERS) return false;
  LastFilterNumber = number;

  FilterRecord* definition;
  if (newNumber) {
    definition = new FilterRecord;
    FilterTable.Append(definition);
    FilterSizes.Append(0);
  } else {
    definition = FilterTable[number];
    definition->UseCount++;
  }

  // Queue the run: move the runs down over empty slots, keeping their
  // order, and take the first free slot.
  FilterRecord* run = new FilterRecord;
  uint32_t kept = 0;
  for (uint32_t i = 0; i < PendingFilters.Count(); i++)
    if (PendingFilters[i] != nullptr) PendingFilters[kept++] = PendingFilters[i];
  if (kept < PendingFilters.Count()) {
    for (uint32_t i = kept; i < PendingFilters.Count(); i++) PendingFilters[i] = nullptr;
    PendingFilters[kept] = run;
  } else {
    PendingFilters.Append(run);
  }
  // From here on a failure leaves the run queued as far as it is built;
  // without commands it is never run and its block is dropped.
  run->UseCount = definition->UseCount;

  uint32_t offset = ReadVmNumber(Body);
  if (Overrun(Body)) return false;
  if (flags & FILTER_FLAG_FAR) offset += 258;
  run->BlockPos = (windowPos + offset) & WINDOW_MASK;
  if (flags & FILTER_FLAG_SIZE) {
    run->BlockSize = ReadVmNumber(Body);
    if (Overrun(Body)) return false;
  } else {
    run->BlockSize = number < FilterSizes.Count() ? FilterSizes[number] : 0;
  }
  run->WaitForWrap = flushedPos != windowPos && offset >= ((flushedPos - windowPos) & WINDOW_MASK);
  FilterSizes[number] = run->BlockSize;

  uint32_t* registers = run->Program.InitRegisters;
  for (uint32_t i = 0; i < 7; i++) registers[i] = 0;
  registers[3] = PARAM_AREA_BASE;
  registers[4] = run->BlockSize;
  registers[5] = run->UseCount;
  if (flags & FILTER_FLAG_REGISTERS) {
    // Seven bits, the first read standing for register 6.
    const uint32_t mask = Body.ReadBits(7);
    for (uint32_t i = 0; i < 7; i++)
      if (mask & (1u << i)) registers[i] = ReadVmNumber(Body);
    if (Overrun(Body)) return false;
  }

  if (newNumber) {
    const uint32_t codeSize = ReadVmNumber(Body);
    if (Overrun(Body) || codeSize == 0 || codeSize >= 0x10000) return false;
    if (!ReadBodyBytes(Body, codeSize, CodeBuffer, 0)) return false;
    Vm.ParseProgram(CodeBuffer.Data(), codeSize, definition->Program);
  }

  run->Program.SharedCommands = definition->Program.Commands.Data();
  run->Program.CommandCount = definition->Program.CommandCount;
  const uint32_t constants = definition->Program.ConstData.Count();
  if (constants > 0 && constants < PARAM_AREA_SIZE)
    run->Program.ConstData.Assign(definition->Program.ConstData.Data(), constants);

  GrowableList<uint8_t>& params = run->Program.ParamData;
  params.Resize(PARAM_FIXED_SIZE);
  std::memset(params.Data(), 0, PARAM_FIXED_SIZE);
  for (uint32_t i = 0; i < 7; i++) VmWrite32(params.Data() + 4 * i, registers[i]);
  VmWrite32(params.Data() + PARAM_OUTPUT_SIZE, run->BlockSize);
  VmWrite32(params.Data() + PARAM_USE_COUNT, run->UseCount);

  if (flags & FILTER_FLAG_DATA) {
    const uint32_t dataSize = ReadVmNumber(Body);
    if (Overrun(Body) || dataSize >= 0x10000) return false;
    if (!ReadBodyBytes(Body, dataSize, params, PARAM_FIXED_SIZE)) return false;
  }
  return true;
}

void FilterQueue::StartEntry(int64_t expectedSize) {
  EntryWork = 0;
  EntrySize = expectedSize > 0 ? uint64_t(expectedSize) : 0;
  Spent = false;
}

void FilterQueue::RunFilter(FilterRecord& run, int64_t writtenSize) {
  FilterProgram& program = run.Program;
  program.OutputData = Vm.Memory;
  program.OutputSize = 0;
  if (program.CommandCount == 0 || program.SharedCommands == nullptr || program.ParamData.Count() < PARAM_FIXED_SIZE)
    return;
  uint64_t output = uint64_t(writtenSize > 0 ? writtenSize : 0) + run.BlockSize;
  if (output > EntrySize) output = EntrySize;
  const uint64_t allowance = FILTER_WORK_FLOOR + FILTER_WORK_PER_BYTE * output;
  if (Spent || EntryWork >= allowance) {
    Spent = true;
    return;
  }
  const uint64_t left = allowance - EntryWork;
  const uint32_t low = uint32_t(uint64_t(writtenSize));
  program.InitRegisters[6] = low;
  VmWrite32(program.ParamData.Data() + PARAM_WRITTEN_LOW, low);
  VmWrite32(program.ParamData.Data() + PARAM_WRITTEN_HIGH, uint32_t(uint64_t(writtenSize) >> 32));
  EntryWork += Vm.RunFilterProgram(program, left < FILTER_STEP_LIMIT ? uint32_t(left) : FILTER_STEP_LIMIT);
  if (EntryWork >= allowance) Spent = true;
}

// ---- The Unpacker's side: reading records, and the window flush ----------

// After main symbol 257: the flag byte and the body size in the LZ bit
// stream, then the body byte by byte. The main loop's refill margin covers
// the flag byte and the size; the body may be longer than the input
// buffer holds, so it refills as it goes.
bool Unpacker::ReadLzFilterRecord() {
  const uint32_t flags = Input.ReadBits(8);
  uint32_t size = (flags & 7) + 1;
  if (size == FILTER_RECORD_SIZE_BYTE)
    size = Input.ReadBits(8) + 7;
  else if (size == FILTER_RECORD_SIZE_WORD)
    size = Input.ReadBits(16);
  GrowableList<uint8_t>& body = Filters.BodyBuffer;
  body.Resize(size);
  for (uint32_t i = 0; i < size; i++) {
    if (Input.BytePos >= InputEnd - 1 && !RefillInput() && i + 1 < size) return false;
    // Past the packed data (or so near the buffer's end that a peek would
    // leave it) the record is corrupt; nothing is read from there.
    if (Input.BytePos > InputEnd || Input.BytePos > BIT_READER_BUFFER_SIZE - 3) return false;
    body[i] = uint8_t(Input.ReadBits(8));
  }
  return Filters.ParseFilterRecord(flags, body.Data(), size, WindowPos, FlushedPos);
}

// After the escape byte and 3 in a PPM block: the same framing, each item
// one byte from the model.
bool Unpacker::ReadPpmFilterRecord() {
  const int flags = PpmNextByte();
  if (flags == -1) return false;
  uint32_t size = (uint32_t(flags) & 7) + 1;
  if (size == FILTER_RECORD_SIZE_BYTE) {
    const int b = PpmNextByte();
    if (b == -1) return false;
    size = uint32_t(b) + 7;
  } else if (size == FILTER_RECORD_SIZE_WORD) {
    const int high = PpmNextByte();
    if (high == -1) return false;
    const int low = PpmNextByte();
    if (low == -1) return false;
    size = uint32_t(high) * 256 + uint32_t(low);
  }
  GrowableList<uint8_t>& body = Filters.BodyBuffer;
  body.Resize(size);
  for (uint32_t i = 0; i < size; i++) {
    const int b = PpmNextByte();
    if (b == -1) return false;
    body[i] = uint8_t(b);
  }
  return Filters.ParseFilterRecord(uint32_t(flags), body.Data(), size, WindowPos, FlushedPos);
}

// Writes the window from FlushedPos to WindowPos. Plain bytes go out up to
// the start of each pending block; a complete block is filtered in the VM
// (with the runs chained on its result) and its output written instead;
// an incomplete block stops the flush there, to be finished by a later one.
//
// start is the first window byte not yet written and avail the decoded
// bytes from there to WindowPos; both move forward only. Once the entry's
// filter work is spent nothing more is written: the entry is corrupt, and
// the decoder stops.
void Unpacker::FlushWindow() {
  uint32_t start = FlushedPos;
  uint32_t avail = (WindowPos - start) & WINDOW_MASK;
  GrowableList<FilterRecord*>& pending = Filters.PendingFilters;
  for (uint32_t i = 0; i < pending.Count(); i++) {
    FilterRecord* run = pending[i];
    if (run == nullptr) continue;
    // A block one wrap ahead: its bytes are not decoded yet, whatever the
    // positions say; the next flush sees it.
    if (run->WaitForWrap) {
      run->WaitForWrap = false;
      continue;
    }
    const uint32_t blockPos = run->BlockPos;
    if (((blockPos - start) & WINDOW_MASK) >= avail) continue;
    if (start != blockPos) {
      WriteWindowRange(start, blockPos);
      start = blockPos;
      avail = (WindowPos - start) & WINDOW_MASK;
    }
    if (run->BlockSize > avail) {
      for (uint32_t j = i; j < pending.Count(); j++)
        if (pending[j] != nullptr) pending[j]->WaitForWrap = false;
      FlushedPos = start;
      return;
    }

    // The block goes to VM address 0 in one piece, also when it wraps
    // around the window's end.
    const uint32_t blockSize = run->BlockSize;
    const uint32_t end = (blockPos + blockSize) & WINDOW_MASK;
    if (blockPos < end || end == 0) {
      Filters.Vm.CopyIntoVm(0, Window + blockPos, blockSize);
    } else {
      const uint32_t first = WINDOW_SIZE - blockPos;
      Filters.Vm.CopyIntoVm(0, Window + blockPos, first);
      Filters.Vm.CopyIntoVm(first, Window, end);
    }
    Filters.RunFilter(*run, WrittenSize);
    if (Filters.WorkSpent()) return;
    uint8_t* output = run->Program.OutputData;
    uint32_t outputSize = run->Program.OutputSize;
    delete run;
    pending[i] = nullptr;

    // Further runs on the same block take this output as their input,
    // inside the VM, without writing it.
    while (i + 1 < pending.Count()) {
      FilterRecord* next = pending[i + 1];
      if (next == nullptr || next->BlockPos != blockPos || next->BlockSize != outputSize || next->WaitForWrap) break;
      Filters.Vm.CopyIntoVm(0, output, outputSize);
      Filters.RunFilter(*next, WrittenSize);
      if (Filters.WorkSpent()) return;
      output = next->Program.OutputData;
      outputSize = next->Program.OutputSize;
      delete next;
      pending[i + 1] = nullptr;
      i++;
    }

    // Filter output is written whole, even past ExpectedSize: the entry's
    // CRC check then tells.
    if (outputSize > 0) Stream->WriteUnpacked(output, outputSize);
    WrittenSize += outputSize;
    start = end;
    avail = (WindowPos - start) & WINDOW_MASK;
  }
  WriteWindowRange(start, WindowPos);
  FlushedPos = WindowPos;
}
