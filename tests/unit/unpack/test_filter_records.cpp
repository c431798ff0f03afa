// Guards filter record bodies as ParseFilterRecord reads them: defining,
// reusing and clearing filter numbers, block position and size (with the
// +258 flag and the reused size), WaitForWrap, registers, the parameter
// area of a run, constant and extra data, the slot order of queued runs,
// and records that must fail (numbers beyond the table, bad code and data
// sizes, bodies shorter than their fields) without touching anything
// outside their buffers.
#include <gtest/gtest.h>

#include "tests/unit/unpack/test_filter_support.h"
#include "unpack/filter_records.h"
#include "unpack/unpacker.h"

using namespace filter_test;

namespace {

bool Parse(FilterQueue& q, const RecordBody& r, uint32_t windowPos = 0, uint32_t flushedPos = 0) {
  return q.ParseFilterRecord(r.Flags, r.Bytes().data(), uint32_t(r.Bytes().size()), windowPos, flushedPos);
}

FilterRecord* Pending(FilterQueue& q, uint32_t i) { return q.PendingFilters[i]; }

}  // namespace

TEST(FilterRecords, NewNumberThenReuse) {
  FilterQueue q;
  RecordBody first;
  first.Number(1).Offset(5).Size(100).Code(InvertProgram());
  ASSERT_TRUE(Parse(q, first, 1000));
  ASSERT_EQ(q.FilterTable.Count(), 1u);
  ASSERT_EQ(q.PendingFilters.Count(), 1u);
  FilterRecord* run = Pending(q, 0);
  EXPECT_EQ(run->BlockPos, 1005u);
  EXPECT_EQ(run->BlockSize, 100u);
  EXPECT_EQ(run->UseCount, 0u);
  EXPECT_FALSE(run->WaitForWrap);
  EXPECT_EQ(run->Program.SharedCommands, q.FilterTable[0]->Program.Commands.Data());
  EXPECT_EQ(run->Program.CommandCount, q.FilterTable[0]->Program.CommandCount);
  EXPECT_GE(run->Program.CommandCount, 7u);

  // Without the number flag: the last number; without the size flag: its
  // last size; the use count grows.
  RecordBody again;
  again.Offset(0);
  ASSERT_TRUE(Parse(q, again, 2000));
  ASSERT_EQ(q.PendingFilters.Count(), 2u);
  EXPECT_EQ(Pending(q, 1)->BlockPos, 2000u);
  EXPECT_EQ(Pending(q, 1)->BlockSize, 100u);
  EXPECT_EQ(Pending(q, 1)->UseCount, 1u);
  EXPECT_EQ(q.FilterTable.Count(), 1u);
  EXPECT_EQ(VmRead32(Pending(q, 1)->Program.ParamData.Data() + PARAM_USE_COUNT), 1u);
  EXPECT_EQ(Pending(q, 1)->Program.InitRegisters[5], 1u);
}

TEST(FilterRecords, NumberZeroClearsEverythingAndDefinesZero) {
  FilterQueue q;
  RecordBody a, b, clear;
  a.Number(1).Offset(0).Size(10).Code(InvertProgram());
  b.Number(2).Offset(0).Size(20).Code(DropFirstProgram());
  ASSERT_TRUE(Parse(q, a));
  ASSERT_TRUE(Parse(q, b));
  ASSERT_EQ(q.FilterTable.Count(), 2u);
  EXPECT_EQ(q.LastFilterNumber, 1u);
  clear.Number(0).Offset(3).Size(30).Code(DropFirstProgram());
  ASSERT_TRUE(Parse(q, clear));
  EXPECT_EQ(q.FilterTable.Count(), 1u);
  EXPECT_EQ(q.FilterSizes.Count(), 1u);
  EXPECT_EQ(q.FilterSizes[0], 30u);
  EXPECT_EQ(q.LastFilterNumber, 0u);
  ASSERT_EQ(q.PendingFilters.Count(), 1u);  // the earlier runs are gone
  EXPECT_EQ(Pending(q, 0)->BlockSize, 30u);
  EXPECT_EQ(Pending(q, 0)->UseCount, 0u);
}

TEST(FilterRecords, NumbersBeyondTheTableFail) {
  FilterQueue q;
  RecordBody skip;
  skip.Number(2).Offset(0).Size(1).Code(InvertProgram());  // number 1 with none defined
  EXPECT_FALSE(Parse(q, skip));
  EXPECT_EQ(q.FilterTable.Count(), 0u);
  EXPECT_EQ(q.PendingFilters.Count(), 0u);
  RecordBody huge;
  huge.Number(0xFFFFFFFF).Offset(0);
  EXPECT_FALSE(Parse(q, huge));
}

TEST(FilterRecords, ReusedSizeIsPerNumber) {
  FilterQueue q;
  RecordBody a, b, reuseA, reuseB;
  a.Number(1).Offset(0).Size(111).Code(InvertProgram());
  b.Number(2).Offset(0).Size(222).Code(InvertProgram());
  reuseA.Number(1).Offset(0);
  reuseB.Number(2).Offset(0);
  ASSERT_TRUE(Parse(q, a));
  ASSERT_TRUE(Parse(q, b));
  ASSERT_TRUE(Parse(q, reuseB));
  ASSERT_TRUE(Parse(q, reuseA));
  EXPECT_EQ(Pending(q, 2)->BlockSize, 222u);
  EXPECT_EQ(Pending(q, 3)->BlockSize, 111u);
  // A new number without a size flag has size 0.
  RecordBody c;
  c.Number(3).Offset(0).Code(InvertProgram());
  ASSERT_TRUE(Parse(q, c));
  EXPECT_EQ(Pending(q, 4)->BlockSize, 0u);
}

TEST(FilterRecords, BlockPositionFarFlagAndWindowWrap) {
  FilterQueue q;
  RecordBody a, b;
  a.Number(1).Offset(10, true).Size(4).Code(InvertProgram());
  ASSERT_TRUE(Parse(q, a, 100));
  EXPECT_EQ(Pending(q, 0)->BlockPos, 100u + 10 + 258);
  b.Offset(0x20);
  ASSERT_TRUE(Parse(q, b, WINDOW_SIZE - 0x10));
  EXPECT_EQ(Pending(q, 1)->BlockPos, 0x10u);
}

TEST(FilterRecords, WaitForWrap) {
  struct WrapCase {
    uint32_t WindowPos, FlushedPos, Offset;
    bool Want;
  };
  const WrapCase cases[] = {
      {1000, 1000, 5000000, false},       // nothing unwritten: never
      {1000, 500, 100, false},            // free space before unwritten data is large
      {1000, 1100, 99, false},            // 100 bytes free, block starts inside them
      {1000, 1100, 100, true},            // starts at the oldest unwritten byte: one wrap ahead
      {1000, 1100, 150, true},
      {WINDOW_SIZE - 10, 5, 14, false},   // free space across the window end: 15 bytes
      {WINDOW_SIZE - 10, 5, 15, true},
  };
  for (const WrapCase& c : cases) {
    FilterQueue q;
    RecordBody r;
    r.Number(1).Offset(c.Offset).Size(1).Code(InvertProgram());
    ASSERT_TRUE(Parse(q, r, c.WindowPos, c.FlushedPos));
    EXPECT_EQ(Pending(q, 0)->WaitForWrap, c.Want) << c.WindowPos << " " << c.FlushedPos << " " << c.Offset;
  }
}

TEST(FilterRecords, RegistersAndParameterArea) {
  FilterQueue q;
  RecordBody r;
  r.Number(1).Offset(0).Size(0x300).Registers({{0, 7}, {3, 0x12345}, {6, 0xFFFFFFFF}}).Code(InvertProgram());
  r.Data({0xAA, 0xBB, 0xCC});
  ASSERT_TRUE(Parse(q, r));
  const FilterRecord& run = *Pending(q, 0);
  const uint32_t want[7] = {7, 0, 0, 0x12345, 0x300, 0, 0xFFFFFFFF};
  for (int i = 0; i < 7; i++) EXPECT_EQ(run.Program.InitRegisters[i], want[i]) << i;
  const uint8_t* p = run.Program.ParamData.Data();
  ASSERT_EQ(run.Program.ParamData.Count(), PARAM_FIXED_SIZE + 3);
  for (int i = 0; i < 7; i++) EXPECT_EQ(VmRead32(p + 4 * i), want[i]) << i;
  EXPECT_EQ(VmRead32(p + PARAM_OUTPUT_SIZE), 0x300u);
  EXPECT_EQ(VmRead32(p + PARAM_OUTPUT_POS), 0u);
  EXPECT_EQ(VmRead32(p + PARAM_USE_COUNT), 0u);
  for (uint32_t i = 0x30; i < 0x40; i++) EXPECT_EQ(p[i], 0) << i;
  EXPECT_EQ(p[0x40], 0xAA);
  EXPECT_EQ(p[0x42], 0xCC);

  // Defaults without the register flag: R3 the parameter area, R4 the
  // block size, R5 the use count.
  RecordBody plain;
  plain.Offset(0);
  ASSERT_TRUE(Parse(q, plain));
  const uint32_t defaults[7] = {0, 0, 0, PARAM_AREA_BASE, 0x300, 1, 0};
  for (int i = 0; i < 7; i++) EXPECT_EQ(Pending(q, 1)->Program.InitRegisters[i], defaults[i]) << i;
}

TEST(FilterRecords, RunSetsTheWrittenSizeAndKeepsTheBlockOtherwise) {
  FilterQueue q;
  RecordBody r;
  // A program that passes its block through, seen through its registers.
  CodeWriter w;
  w.Put(0, 1);
  w.Opcode(VM_MOV), w.Put(0, 1), w.AbsOperand(0x1000), w.RegOperand(6);
  w.Opcode(VM_MOV), w.Put(0, 1), w.AbsOperand(0x1004), w.AbsOperand(PARAM_AREA_BASE + PARAM_WRITTEN_HIGH);
  w.Opcode(VM_RET);
  r.Number(1).Offset(0).Size(0x20).Code(w.Code());
  ASSERT_TRUE(Parse(q, r));
  FilterRecord& run = *Pending(q, 0);
  q.RunFilter(run, 0x123456789LL);
  EXPECT_EQ(VmRead32(q.Vm.Memory + 0x1000), 0x23456789u);
  EXPECT_EQ(VmRead32(q.Vm.Memory + 0x1004), 1u);
  EXPECT_EQ(VmRead32(q.Vm.Memory + PARAM_AREA_BASE + PARAM_WRITTEN_LOW), 0x23456789u);
  EXPECT_EQ(run.Program.OutputData, q.Vm.Memory);
  EXPECT_EQ(run.Program.OutputSize, 0x20u);
}

TEST(FilterRecords, ConstantDataIsCopiedIntoEachRun) {
  CodeWriter w;
  w.Put(1, 1);
  w.Number(1), w.Put(0x5A, 8), w.Put(0x6B, 8);  // two bytes
  w.Opcode(VM_RET);
  FilterQueue q;
  RecordBody r;
  r.Number(1).Offset(0).Size(8).Code(w.Code());
  ASSERT_TRUE(Parse(q, r));
  ASSERT_EQ(Pending(q, 0)->Program.ConstData.Count(), 2u);
  q.RunFilter(*Pending(q, 0), 0);
  EXPECT_EQ(q.Vm.Memory[PARAM_AREA_BASE + PARAM_FIXED_SIZE], 0x5A);
  EXPECT_EQ(q.Vm.Memory[PARAM_AREA_BASE + PARAM_FIXED_SIZE + 1], 0x6B);
}

TEST(FilterRecords, QueuedRunsFillEmptySlotsInOrder) {
  FilterQueue q;
  RecordBody a;
  a.Number(1).Offset(0).Size(1).Code(InvertProgram());
  ASSERT_TRUE(Parse(q, a));
  for (int i = 0; i < 3; i++) {
    RecordBody r;
    r.Offset(uint32_t(10 * (i + 1)));
    ASSERT_TRUE(Parse(q, r));
  }
  // Runs 0 and 2 written: slots 0 and 2 empty.
  FilterRecord* second = q.PendingFilters[1];
  FilterRecord* fourth = q.PendingFilters[3];
  delete q.PendingFilters[0];
  delete q.PendingFilters[2];
  q.PendingFilters[0] = q.PendingFilters[2] = nullptr;
  RecordBody next;
  next.Offset(99);
  ASSERT_TRUE(Parse(q, next));
  ASSERT_EQ(q.PendingFilters.Count(), 4u);
  EXPECT_EQ(q.PendingFilters[0], second);
  EXPECT_EQ(q.PendingFilters[1], fourth);
  EXPECT_EQ(q.PendingFilters[2]->BlockPos, 99u);
  EXPECT_EQ(q.PendingFilters[3], nullptr);
}

TEST(FilterRecords, BadCodeAndDataSizesFail) {
  {
    FilterQueue q;
    RecordBody r;
    r.Number(1).Offset(0).Size(1);
    r.W.Number(0);  // code size 0
    EXPECT_FALSE(Parse(q, r));
    // The run stays queued, without a program: running it drops its block.
    ASSERT_EQ(q.PendingFilters.Count(), 1u);
    q.RunFilter(*Pending(q, 0), 0);
    EXPECT_EQ(Pending(q, 0)->Program.OutputSize, 0u);
  }
  {
    FilterQueue q;
    RecordBody r;
    r.Number(1).Offset(0).Size(1);
    r.W.Number(0x10000);
    EXPECT_FALSE(Parse(q, r));
  }
  {
    FilterQueue q;
    RecordBody r;
    r.Number(1).Offset(0).Size(1).Code(InvertProgram());
    r.Flags |= 0x08;
    r.W.Number(0x10000);  // data size
    EXPECT_FALSE(Parse(q, r));
  }
}

TEST(FilterRecords, BodiesShorterThanTheirFieldsFail) {
  RecordBody full;
  full.Number(1).Offset(300).Size(0x12345).Registers({{1, 0x7777777}}).Code(InvertProgram());
  full.Data(std::vector<uint8_t>(40, 0x42));
  {
    FilterQueue q;
    ASSERT_TRUE(Parse(q, full));
  }
  // Every shorter prefix of the body fails (the last field needs all of
  // it), and none reads outside the body's buffer.
  for (size_t n = 0; n < full.Bytes().size(); n++) {
    FilterQueue q;
    std::vector<uint8_t> prefix(full.Bytes().begin(), full.Bytes().begin() + n);
    EXPECT_FALSE(q.ParseFilterRecord(full.Flags, prefix.data(), uint32_t(n), 0, 0)) << n;
  }
  // Code announced longer than the body.
  RecordBody longCode;
  longCode.Number(1).Offset(0).Size(4);
  longCode.W.Number(0xFFFF);
  for (int i = 0; i < 100; i++) longCode.W.Put(0xAB, 8);
  FilterQueue q;
  EXPECT_FALSE(Parse(q, longCode));
}

TEST(FilterRecords, BodyLongerThanTheReaderIsCut) {
  // The reader holds the first 32768 bytes: code that would run past them
  // fails the record instead of being read from beyond.
  RecordBody r;
  r.Number(1).Offset(0).Size(4);
  r.W.Number(0x9000);
  std::vector<uint8_t> code(0x9000, 0);
  for (uint8_t b : code) r.W.Put(b, 8);
  FilterQueue q;
  EXPECT_FALSE(Parse(q, r));
}

TEST(FilterRecords, DefinitionsAndQueuedRunsAreBounded) {
  // A hostile stream cannot make the decoder hold ever more definitions
  // or runs: the record past the bound fails like a corrupt one.
  FilterQueue q;
  const std::vector<uint8_t> code = DropFirstProgram();
  for (uint32_t n = 0; n < MAX_FILTER_NUMBERS; n++) {
    RecordBody r;
    r.Number(n + 1).Offset(0).Size(1).Code(code);
    ASSERT_TRUE(Parse(q, r)) << n;
    // Written runs leave their slots, so only definitions pile up here.
    delete q.PendingFilters[0];
    q.PendingFilters[0] = nullptr;
  }
  RecordBody oneMore;
  oneMore.Number(MAX_FILTER_NUMBERS + 1).Offset(0).Size(1).Code(code);
  EXPECT_FALSE(Parse(q, oneMore));
  EXPECT_EQ(q.FilterTable.Count(), MAX_FILTER_NUMBERS);

  FilterQueue runs;
  RecordBody define;
  define.Number(1).Offset(0).Size(1).Code(code);
  ASSERT_TRUE(Parse(runs, define));
  for (uint32_t n = 1; n < MAX_PENDING_FILTERS; n++) {
    RecordBody r;
    r.Offset(n);
    ASSERT_TRUE(Parse(runs, r)) << n;
  }
  RecordBody more;
  more.Offset(0);
  EXPECT_FALSE(Parse(runs, more));
  // Once runs are written, records are taken again.
  delete runs.PendingFilters[5];
  runs.PendingFilters[5] = nullptr;
  EXPECT_TRUE(Parse(runs, more));
}
