// Guards the packer's own filter programs on the extractor's machine: each
// program undoes its packer-side transform exactly (blocks of every size,
// addresses at the edges of each case, file positions), agrees with the
// standard filter of the same meaning, stays far inside the instruction
// budget on the largest block; the records FilterRecordWriter builds parse
// into the runs it means; and FilterStage picks the transform by content
// and hands out blocks that the filter queue turns back into the entry.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "pack/filter_programs.h"
#include "pack/vm_assembler.h"
#include "platform/crc32.h"
#include "unpack/filter_records.h"
#include "unpack/standard_filters.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs byte code (ours, or a NATIVE command when kind is given) over a
// block the way a filter record sets a run up; returns the output block.
struct Machine {
  FilterVm Vm;
  FilterProgram Program;
  explicit Machine(const Bytes& code) {
    Vm.ParseProgram(code.data(), uint32_t(code.size()), Program);
  }
  Machine() = default;
  Bytes Run(const Bytes& block, uint32_t r0 = 0, uint32_t r6 = 0) {
    Vm.AllocateMemory();
    const uint32_t size = uint32_t(block.size());
    uint32_t regs[7] = {r0, 0, 0, PARAM_AREA_BASE, size, 0, r6};
    std::memcpy(Program.InitRegisters, regs, sizeof regs);
    Program.ParamData.Resize(PARAM_FIXED_SIZE);
    std::memset(Program.ParamData.Data(), 0, PARAM_FIXED_SIZE);
    for (int i = 0; i < 7; i++) VmWrite32(Program.ParamData.Data() + 4 * i, regs[i]);
    VmWrite32(Program.ParamData.Data() + PARAM_OUTPUT_SIZE, size);
    Vm.CopyIntoVm(0, block.data(), size);
    Steps = Vm.RunFilterProgram(Program);
    return Bytes(Program.OutputData, Program.OutputData + Program.OutputSize);
  }
  // The steps of the last run, as the entry's filter work counts them.
  uint32_t Steps = 0;
};

// A run of the largest block must stay far below what an entry allows per
// byte of its output, so that no entry our packer makes comes near it.
void ExpectFarBelowTheEntryWork(const Machine& m, size_t blockSize) {
  EXPECT_LT(double(m.Steps) / double(blockSize) * 8, double(FILTER_WORK_PER_BYTE));
}

// The program as the interpreter runs it: the extractor knows the packer's
// programs by their exact code and runs a native filter instead, so the
// interpreted form carries a NOP after its last RET, which is never reached
// but makes the code unknown.
Bytes Interpreted(const char* source) {
  VmAssembler assembler;
  Bytes code;
  EXPECT_TRUE(assembler.Assemble(std::string(source) + "        nop\n", code)) << assembler.Error;
  EXPECT_EQ(FilterVm::RecogniseFilter(code.data(), uint32_t(code.size())), FILTER_NONE);
  return code;
}

void MakeNative(Machine& m, uint32_t kind) {
  VmCommand native;
  native.Operation = VM_NATIVE;
  native.ArgA.Value = kind;
  m.Program.Commands.Append(native);
  VmCommand ret;
  m.Program.Commands.Append(ret);
  m.Program.CommandCount = 2;
}

// x86-like bytes: plenty of E8 and E9 with targets of every kind.
Bytes CodeLike(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes v(n);
  for (size_t i = 0; i < n; i++) {
    const uint32_t r = random() % 16;
    v[i] = r < 2 ? 0xE8 : r < 3 ? 0xE9 : uint8_t(random());
  }
  // Targets near the interesting edges after some of the opcodes.
  const uint32_t edges[] = {0, 1, 0x00FFFFFF, 0x01000000, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0xFF000000};
  for (size_t i = 0; i + 5 < n; i += 97) {
    v[i] = 0xE8;
    const uint32_t e = edges[(i / 97) % 8] + uint32_t(random() % 3) - 1;
    for (int k = 0; k < 4; k++) v[i + 1 + k] = uint8_t(e >> (8 * k));
  }
  return v;
}

Bytes Pcm(size_t frames, uint32_t channels16, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes v;
  for (size_t t = 0; t < frames; t++) {
    for (uint32_t c = 0; c < channels16; c++) {
      const int sample = int(9000 * std::sin(double(t) * (0.013 + 0.007 * c)) + int(random() % 64) - 32);
      v.push_back(uint8_t(sample & 0xFF));
      v.push_back(uint8_t((sample >> 8) & 0xFF));
    }
  }
  return v;
}

}  // namespace

TEST(VmFilterPrograms, AddressMappingIsExactBelowTheLimit) {
  std::mt19937 random(3);
  // An address's offset is its position in the entry: 1 at least.
  const uint32_t offsets[] = {1, 5, 0xFFFFFF, 0x1000000, 0x1000001, 0x3FFFF000, 0x12345678};
  const uint32_t values[] = {0, 1, 0xFFFFFF, 0x1000000, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF, 0xFEFFFFFF};
  for (uint32_t offset : offsets) {
    for (uint32_t v : values) {
      for (uint32_t d : {0u, 1u, 2u, 0xFFFFFFFFu, offset, 0u - offset, 0x1000000u - offset}) {
        const uint32_t r = v + d;
        Bytes block = {0xE8, 0, 0, 0, 0, 0x90};
        for (int k = 0; k < 4; k++) block[1 + k] = uint8_t(r >> (8 * k));
        ASSERT_TRUE(EncodeX86Calls(block.data(), 6, offset - 1));
        uint32_t a = 0;
        for (int k = 0; k < 4; k++) a |= uint32_t(block[1 + k]) << (8 * k);
        ASSERT_EQ(DecodeX86Address(a, offset), r) << offset << " " << r;
      }
    }
  }
  for (int i = 0; i < 100000; i++) {
    const uint32_t offset = 1 + random() % (X86_FILTER_POSITION_LIMIT - 16), r = random();
    Bytes block = {0xE8, uint8_t(r), uint8_t(r >> 8), uint8_t(r >> 16), uint8_t(r >> 24), 0};
    ASSERT_TRUE(EncodeX86Calls(block.data(), 6, offset - 1));
    const uint32_t a = uint32_t(block[1]) | uint32_t(block[2]) << 8 | uint32_t(block[3]) << 16 | uint32_t(block[4]) << 24;
    ASSERT_EQ(DecodeX86Address(a, offset), r);
  }
  Bytes block(16, 0xE8);
  EXPECT_FALSE(EncodeX86Calls(block.data(), 16, X86_FILTER_POSITION_LIMIT));
  EXPECT_EQ(block, Bytes(16, 0xE8));
}

TEST(VmFilterPrograms, X86ProgramUndoesTheTransform) {
  Machine ours(Interpreted(X86_CALL_FILTER_SOURCE));
  Machine native;
  MakeNative(native, FILTER_E8E9);
  const uint32_t sizes[] = {0, 1, 4, 5, 6, 9, 100, 4096, 70001};
  const uint32_t positions[] = {0, 1, 0x3C000, 0xFFFFF0, 0x1000000, 0x3FF00000};
  for (uint32_t size : sizes) {
    for (uint32_t position : positions) {
      const Bytes original = CodeLike(size, size + position);
      Bytes packed = original;
      ASSERT_TRUE(EncodeX86Calls(packed.data(), size, position));
      EXPECT_EQ(ours.Run(packed, 0, position), original) << size << " at " << position;
      // The standard E8E9 filter means the same: both must agree.
      EXPECT_EQ(native.Run(packed, 0, position), original) << size << " at " << position;
    }
  }
}

TEST(VmFilterPrograms, X86ProgramTailAndLargestBlock) {
  // The scan reaches an opcode only while its four address bytes lie in
  // the block: at size - 5, not at size - 4.
  Machine ours(Interpreted(X86_CALL_FILTER_SOURCE));
  const Bytes last = {0x90, 0xE8, 0x05, 0x00, 0x00, 0x00};
  Bytes packed = last;
  ASSERT_TRUE(EncodeX86Calls(packed.data(), 6, 0));
  EXPECT_EQ(packed[2], 0x05 + 2);  // made absolute: offset 2
  EXPECT_EQ(ours.Run(packed), last);
  const Bytes beyond = {0x90, 0x90, 0xE8, 0x05, 0x00, 0x00};
  Bytes kept = beyond;
  ASSERT_TRUE(EncodeX86Calls(kept.data(), 6, 0));
  EXPECT_EQ(kept, beyond);
  EXPECT_EQ(ours.Run(kept), beyond);

  // The largest block of the worst content (no E8 at all: five commands
  // per byte) stays inside the budget: the program is not disabled.
  Bytes big(X86_FILTER_BLOCK, 0x90);
  EXPECT_EQ(ours.Run(big), big);
  EXPECT_NE(ours.Program.Commands[0].Operation, uint32_t(VM_RET));
  ExpectFarBelowTheEntryWork(ours, big.size());
  Bytes calls = CodeLike(X86_FILTER_BLOCK, 9);
  Bytes callsPacked = calls;
  ASSERT_TRUE(EncodeX86Calls(callsPacked.data(), X86_FILTER_BLOCK, 0x123456));
  EXPECT_EQ(ours.Run(callsPacked, 0, 0x123456), calls);
  ExpectFarBelowTheEntryWork(ours, calls.size());
}

TEST(VmFilterPrograms, DeltaProgramUndoesTheTransform) {
  Machine ours(Interpreted(CHANNEL_DELTA_FILTER_SOURCE));
  Machine native;
  MakeNative(native, FILTER_DELTA);
  std::mt19937 random(8);
  for (uint32_t channels : {1u, 2u, 3u, 4u, 7u, 16u, 32u}) {
    for (uint32_t size : {0u, 1u, 2u, 31u, 32u, 33u, 1000u, 4099u}) {
      Bytes original(size);
      for (auto& b : original) b = uint8_t(random());
      Bytes packed(size);
      EncodeChannelDelta(original.data(), size, channels, packed.data());
      EXPECT_EQ(ours.Run(packed, channels), original) << channels << " x " << size;
      EXPECT_EQ(native.Run(packed, channels), original) << channels << " x " << size;
    }
  }
  // The largest block, within budget.
  const Bytes sound = Pcm(DELTA_FILTER_BLOCK / 4, 2, 1);
  ASSERT_EQ(sound.size(), DELTA_FILTER_BLOCK);
  Bytes packed(sound.size());
  EncodeChannelDelta(sound.data(), uint32_t(sound.size()), 4, packed.data());
  EXPECT_EQ(ours.Run(packed, 4), sound);
  EXPECT_NE(ours.Program.Commands[0].Operation, uint32_t(VM_RET));
  ExpectFarBelowTheEntryWork(ours, sound.size());
  // One channel per byte is the delta program's most work per byte.
  Bytes wide(DELTA_FILTER_BLOCK);
  for (auto& b : wide) b = uint8_t(random());
  ours.Run(wide, DELTA_MAX_CHANNELS);
  ExpectFarBelowTheEntryWork(ours, wide.size());
  ours.Run(wide, 1);
  ExpectFarBelowTheEntryWork(ours, wide.size());
}

// The extractor runs the packer's programs as native filters; that is only
// sound while both leave the whole machine memory the same, for any block
// and any register a record may set, at the size limits and beyond them.
TEST(VmFilterPrograms, PackerProgramsRunAsTheirNativeFilters) {
  struct Case {
    const char* Source;
    const Bytes& Code;
    FilterKind Kind;
  };
  const Case cases[] = {{X86_CALL_FILTER_SOURCE, X86CallFilterCode(), FILTER_E8E9},
                        {CHANNEL_DELTA_FILTER_SOURCE, ChannelDeltaFilterCode(), FILTER_DELTA}};
  const uint32_t sizes[] = {0, 1, 4, 5, 21, 4096, 0x1DFFF, 0x1E000, 0x3BFFF, 0x3C000, 0x3FFFC, 0xFFFFFFFF};
  const uint32_t r0s[] = {0, 1, 3, 32, 0x1DFFF, 0x1E000, 0x7FFFFFFF, 0xFFFFFFFF};
  std::mt19937 random(12);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Kind);
    EXPECT_EQ(FilterVm::RecogniseFilter(c.Code.data(), uint32_t(c.Code.size())), c.Kind);
    Machine native(c.Code);
    ASSERT_EQ(native.Program.Commands[0].Operation, uint32_t(VM_NATIVE));
    Machine ours(Interpreted(c.Source));
    for (uint32_t size : sizes) {
      for (uint32_t r0 : r0s) {
        // The x86 program reads no R0; one channel count is enough there.
        if (c.Kind == FILTER_E8E9 && r0 != 0) continue;
        const Bytes block = CodeLike(std::min(size, 0x3C000u), size ^ r0);
        const uint32_t position = random();
        Machine* machines[2] = {&native, &ours};
        Bytes results[2];
        for (int m = 0; m < 2; m++) {
          Machine& machine = *machines[m];
          machine.Vm.AllocateMemory();
          std::mt19937 fill(size + r0);
          for (uint32_t i = 0; i < FILTER_MEMORY_SIZE; i++) machine.Vm.Memory[i] = uint8_t(fill());
          machine.Run(block, r0, position);
          // Run set R4 to the block's length; a record may claim any size.
          if (size != block.size()) {
            machine.Program.InitRegisters[4] = size;
            VmWrite32(machine.Program.ParamData.Data() + 16, size);
            machine.Vm.RunFilterProgram(machine.Program);
          }
          results[m].assign(machine.Vm.Memory, machine.Vm.Memory + FILTER_MEMORY_SIZE);
        }
        ASSERT_EQ(results[0], results[1]) << "size " << size << ", r0 " << r0;
      }
    }
  }
}

TEST(VmFilterPrograms, ExecutablesByTheirHeaders) {
  Bytes pe(0x200, 0);
  pe[0] = 'M', pe[1] = 'Z';
  pe[0x3C] = 0x80;
  pe[0x80] = 'P', pe[0x81] = 'E';
  pe[0x84] = 0x4C, pe[0x85] = 0x01;  // i386
  EXPECT_TRUE(IsX86Executable(pe.data(), pe.size()));
  pe[0x84] = 0x64, pe[0x85] = 0x86;  // x86-64
  EXPECT_TRUE(IsX86Executable(pe.data(), pe.size()));
  pe[0x84] = 0xC4, pe[0x85] = 0x01;  // ARM
  EXPECT_FALSE(IsX86Executable(pe.data(), pe.size()));
  pe[0x3C] = 0xFF, pe[0x3D] = 0xFF;  // header offset beyond the data
  EXPECT_FALSE(IsX86Executable(pe.data(), pe.size()));

  Bytes elf(64, 0);
  elf[0] = 0x7F, elf[1] = 'E', elf[2] = 'L', elf[3] = 'F', elf[4] = 2, elf[5] = 1;
  elf[18] = 62;
  EXPECT_TRUE(IsX86Executable(elf.data(), elf.size()));
  elf[18] = 3;
  EXPECT_TRUE(IsX86Executable(elf.data(), elf.size()));
  elf[18] = 183;  // AArch64
  EXPECT_FALSE(IsX86Executable(elf.data(), elf.size()));
  EXPECT_FALSE(IsX86Executable(reinterpret_cast<const uint8_t*>("MZ"), 2));
  const std::string text(1000, 'a');
  EXPECT_FALSE(IsX86Executable(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

TEST(VmFilterPrograms, DeltaChannelsByContent) {
  const Bytes stereo = Pcm(20000, 2, 4);
  EXPECT_EQ(GuessDeltaChannels(stereo.data(), stereo.size()), 4u);
  const Bytes mono = Pcm(40000, 1, 5);
  EXPECT_EQ(GuessDeltaChannels(mono.data(), mono.size()), 2u);
  std::mt19937 random(6);
  Bytes noise(65536);
  for (auto& b : noise) b = uint8_t(random());
  EXPECT_EQ(GuessDeltaChannels(noise.data(), noise.size()), 0u);
  std::string text;
  while (text.size() < 65536) text += "filters undo what the packer did to a block of data. ";
  EXPECT_EQ(GuessDeltaChannels(reinterpret_cast<const uint8_t*>(text.data()), text.size()), 0u);
}

TEST(VmFilterPrograms, RecordsParseIntoTheRunsTheyMean) {
  FilterRecordWriter writer;
  FilterQueue queue;
  auto parse = [&](const Bytes& record, uint32_t windowPos) {
    // Framing: the flag byte's low bits give the body size.
    const uint32_t flags = record[0];
    const uint32_t s = (flags & 7) + 1;
    size_t at = 1;
    uint32_t size = s;
    if (s == 7) size = record[at++] + 7;
    if (s == 8) size = uint32_t(record[at] << 8 | record[at + 1]), at += 2;
    EXPECT_EQ(at + size, record.size());
    return queue.ParseFilterRecord(flags, record.data() + at, size, windowPos, windowPos);
  };
  const uint32_t channels[7] = {4};
  ASSERT_TRUE(parse(writer.Record(PROGRAM_X86_CALLS, 0x3C000, 0, nullptr), 100));
  ASSERT_TRUE(parse(writer.Record(PROGRAM_X86_CALLS, 0x3C000, 0, nullptr), 200));
  ASSERT_TRUE(parse(writer.Record(PROGRAM_CHANNEL_DELTA, 0x1E000, 1, channels), 300));
  ASSERT_TRUE(parse(writer.Record(PROGRAM_X86_CALLS, 0x500, 0, nullptr), 400));
  ASSERT_TRUE(parse(writer.Record(PROGRAM_CHANNEL_DELTA, 0x1E000, 1, channels), 500));
  ASSERT_EQ(queue.FilterTable.Count(), 2u);
  ASSERT_EQ(queue.PendingFilters.Count(), 5u);
  const uint32_t wantPos[5] = {100, 200, 300, 400, 500};
  const uint32_t wantSize[5] = {0x3C000, 0x3C000, 0x1E000, 0x500, 0x1E000};
  const uint32_t wantUse[5] = {0, 1, 0, 2, 1};
  for (int i = 0; i < 5; i++) {
    const FilterRecord& run = *queue.PendingFilters[i];
    EXPECT_EQ(run.BlockPos, wantPos[i]) << i;
    EXPECT_EQ(run.BlockSize, wantSize[i]) << i;
    EXPECT_EQ(run.UseCount, wantUse[i]) << i;
    EXPECT_EQ(run.Program.InitRegisters[0], (i == 2 || i == 4) ? 4u : 0u) << i;
  }
  // A reused number does not repeat the code: the second x86 record is small.
  FilterRecordWriter fresh;
  const Bytes first = fresh.Record(PROGRAM_X86_CALLS, 0x3C000, 0, nullptr);
  const Bytes second = fresh.Record(PROGRAM_X86_CALLS, 0x3C000, 0, nullptr);
  EXPECT_GT(first.size(), X86CallFilterCode().size());
  EXPECT_LE(second.size(), 2u);
  // After Reset (a non-solid entry) the program is defined again.
  fresh.Reset();
  EXPECT_EQ(fresh.Record(PROGRAM_X86_CALLS, 0x3C000, 0, nullptr), first);
}

namespace {

// Runs a FilterStage over an entry and restores it the way the decoder's
// window flush would: each block with a record goes through the filter
// queue and the machine; the others are taken as they are.
Bytes ThroughStage(FilterStage& stage, const Bytes& entry, size_t piece, bool solid, FilterQueue& queue,
                   int* records = nullptr) {
  Bytes restored;
  int count = 0;
  int64_t written = 0;
  auto out = [&](const uint8_t* data, size_t size, const std::vector<uint8_t>& record) {
    if (record.empty()) {
      restored.insert(restored.end(), data, data + size);
      written += int64_t(size);
      return;
    }
    count++;
    const uint32_t flags = record[0];
    const uint32_t s = (flags & 7) + 1;
    size_t at = 1;
    uint32_t bodySize = s;
    if (s == 7) bodySize = record[at++] + 7;
    if (s == 8) bodySize = uint32_t(record[at] << 8 | record[at + 1]), at += 2;
    ASSERT_TRUE(queue.ParseFilterRecord(flags, record.data() + at, bodySize, 0, 0));
    FilterRecord* run = nullptr;
    for (uint32_t i = 0; i < queue.PendingFilters.Count(); i++)
      if (queue.PendingFilters[i] != nullptr) std::swap(run, queue.PendingFilters[i]);
    ASSERT_NE(run, nullptr);
    ASSERT_EQ(run->BlockSize, size);
    queue.Vm.CopyIntoVm(0, data, uint32_t(size));
    queue.RunFilter(*run, written);
    restored.insert(restored.end(), run->Program.OutputData, run->Program.OutputData + run->Program.OutputSize);
    written += run->Program.OutputSize;
    delete run;
  };
  if (!solid) queue.ClearFilters();
  stage.StartEntry(solid);
  for (size_t at = 0; at < entry.size(); at += piece)
    stage.Take(entry.data() + at, std::min(piece, entry.size() - at), out);
  stage.Finish(out);
  if (records) *records = count;
  return restored;
}

Bytes FakeExecutable(size_t n) {
  Bytes v = CodeLike(n, 77);
  v[0] = 'M', v[1] = 'Z';
  v[0x3C] = 0x40, v[0x3D] = 0, v[0x3E] = 0, v[0x3F] = 0;
  v[0x40] = 'P', v[0x41] = 'E', v[0x42] = 0, v[0x43] = 0, v[0x44] = 0x4C, v[0x45] = 0x01;
  return v;
}

}  // namespace

TEST(VmFilterStage, ExecutableEntriesUseTheX86Program) {
  FilterStage stage;
  FilterQueue queue;
  const Bytes exe = FakeExecutable(3 * X86_FILTER_BLOCK + 12345);
  int records = 0;
  EXPECT_EQ(ThroughStage(stage, exe, 100000, false, queue, &records), exe);
  EXPECT_EQ(stage.CurrentMode(), FilterStage::MODE_X86);
  EXPECT_EQ(records, 4);
  // In small pieces and as a solid successor (numbers carry over).
  EXPECT_EQ(ThroughStage(stage, exe, 777, true, queue, &records), exe);
  EXPECT_EQ(queue.FilterTable.Count(), 1u);
}

TEST(VmFilterStage, SoundEntriesUseTheDeltaProgram) {
  FilterStage stage;
  FilterQueue queue;
  const Bytes sound = Pcm(150000, 2, 12);
  int records = 0;
  EXPECT_EQ(ThroughStage(stage, sound, 65536, false, queue, &records), sound);
  EXPECT_EQ(stage.CurrentMode(), FilterStage::MODE_DELTA);
  EXPECT_EQ(stage.Channels(), 4u);
  EXPECT_GE(records, 4);
}

TEST(VmFilterStage, OtherEntriesPassThrough) {
  FilterStage stage;
  FilterQueue queue;
  std::string text;
  while (text.size() < 300000) text += "plain words pass through the stage untouched. ";
  const Bytes bytes(text.begin(), text.end());
  int records = 0;
  EXPECT_EQ(ThroughStage(stage, bytes, 50000, false, queue, &records), bytes);
  EXPECT_EQ(stage.CurrentMode(), FilterStage::MODE_NONE);
  EXPECT_EQ(records, 0);
  // Small executables are not worth a record; disabled stages never filter.
  const Bytes small = FakeExecutable(2000);
  EXPECT_EQ(ThroughStage(stage, small, 500, false, queue, &records), small);
  EXPECT_EQ(records, 0);
  stage.Enabled = false;
  const Bytes exe = FakeExecutable(100000);
  EXPECT_EQ(ThroughStage(stage, exe, 100000, false, queue, &records), exe);
  EXPECT_EQ(records, 0);
}
