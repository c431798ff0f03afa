// Guards the filter machine's instruction set as programs see it: the flag
// rule of every arithmetic and logic instruction (byte mode included, with
// flags always from the 32-bit result), shifts with counts 0 and 31, DIV by
// zero, the stack instructions, CALL and RET, jumps beyond the program, the
// instruction budget and how it disables a definition, writes to
// immediates, and memory accesses at the very end of the memory.
#include <gtest/gtest.h>

#include "tests/unit/unpack/test_filter_support.h"

using namespace filter_test;

namespace {

// Runs commands (a RET is appended) with R[0] = a, R[1] = b and the given
// flags on entry; returns the machine afterwards.
struct VmRun {
  FilterVm Vm;
  FilterProgram Program;
  void Go(std::initializer_list<VmCommand> commands, std::initializer_list<uint32_t> registers = {}) {
    SetCommands(Program, commands);
    uint32_t i = 0;
    for (uint32_t r : registers) Program.InitRegisters[i++] = r;
    Vm.AllocateMemory();
    Vm.RunFilterProgram(Program);
  }
};

struct FlagCase {
  const char* Name;
  uint32_t Op;
  bool Bytes;
  uint32_t A, B;
  uint32_t FlagsIn;
  uint32_t Result;  // R[0] afterwards
  uint32_t Flags;   // flags afterwards
};

// a in R[0] (for byte mode with junk in its upper bytes, to show they are
// kept and ignored), b as an immediate.
const FlagCase FLAG_CASES[] = {
    {"add", VM_ADD, false, 5, 7, 0, 12, 0},
    {"add carry", VM_ADD, false, 0xFFFFFFFF, 2, 0, 1, FLAG_C},
    {"add to zero sets only Z", VM_ADD, false, 0xFFFFFFFF, 1, 0, 0, FLAG_Z},
    {"add sign", VM_ADD, false, 0x7FFFFFFF, 1, 0, 0x80000000, FLAG_S},
    {"add byte 0xFF+1 stores 0 with no flag", VM_ADD, true, 0xAB00FF, 1, 0, 0xAB0000, 0},
    {"add byte 0x80+0x80", VM_ADD, true, 0x80, 0x80, 0, 0, 0},
    {"sub", VM_SUB, false, 7, 5, 0, 2, 0},
    {"sub borrow", VM_SUB, false, 5, 7, 0, 0xFFFFFFFE, FLAG_C | FLAG_S},
    {"sub zero", VM_SUB, false, 5, 5, FLAG_C, 0, FLAG_Z},
    {"sub byte 0x00-1", VM_SUB, true, 0x1200, 1, 0, 0x12FF, FLAG_C | FLAG_S},
    {"cmp 5,7", VM_CMP, false, 5, 7, 0, 5, FLAG_C | FLAG_S},
    {"cmp 7,5", VM_CMP, false, 7, 5, FLAG_Z, 7, 0},
    {"cmp 5,5", VM_CMP, false, 5, 5, FLAG_C, 5, FLAG_Z},
    {"cmp byte compares low bytes", VM_CMP, true, 0x1205, 5, 0, 0x1205, FLAG_Z},
    {"adc without carry", VM_ADC, false, 5, 7, 0, 12, 0},
    {"adc with carry", VM_ADC, false, 5, 7, FLAG_C, 13, 0},
    {"adc carry out", VM_ADC, false, 0xFFFFFFFF, 0, FLAG_C, 0, FLAG_Z},
    {"adc r = a with carry in", VM_ADC, false, 3, 0xFFFFFFFF, FLAG_C, 3, FLAG_C},
    {"adc wraps past a", VM_ADC, false, 0xFFFFFFF0, 0x20, 0, 0x10, FLAG_C},
    {"sbb without carry", VM_SBB, false, 7, 5, 0, 2, 0},
    {"sbb with carry", VM_SBB, false, 7, 5, FLAG_C, 1, 0},
    {"sbb r = a with carry in", VM_SBB, false, 3, 0xFFFFFFFF, FLAG_C, 3, FLAG_C},
    {"sbb borrow", VM_SBB, false, 0, 0, FLAG_C, 0xFFFFFFFF, FLAG_C | FLAG_S},
    {"inc", VM_INC, false, 0xFFFFFFFF, 0, FLAG_C, 0, FLAG_Z},
    {"inc sign", VM_INC, false, 0x7FFFFFFF, 0, 0, 0x80000000, FLAG_S},
    {"inc byte", VM_INC, true, 0x34FF, 0, 0, 0x3400, 0},
    {"dec", VM_DEC, false, 1, 0, FLAG_C, 0, FLAG_Z},
    {"dec below zero", VM_DEC, false, 0, 0, 0, 0xFFFFFFFF, FLAG_S},
    {"dec byte 0", VM_DEC, true, 0x100, 0, 0, 0x1FF, FLAG_S},
    {"neg", VM_NEG, false, 1, 0, 0, 0xFFFFFFFF, FLAG_C | FLAG_S},
    {"neg zero", VM_NEG, false, 0, 0, FLAG_C, 0, FLAG_Z},
    {"neg byte", VM_NEG, true, 0x7702, 0, 0, 0x77FE, FLAG_C | FLAG_S},
    {"xor", VM_XOR, false, 0xF0F0, 0xFF00, FLAG_C, 0x0FF0, 0},
    {"xor zero", VM_XOR, false, 9, 9, 0, 0, FLAG_Z},
    {"and sign", VM_AND, false, 0x80000001, 0x80000000, 0, 0x80000000, FLAG_S},
    {"or", VM_OR, false, 0, 0, FLAG_C | FLAG_S, 0, FLAG_Z},
    {"test stores nothing", VM_TEST, false, 6, 1, 0, 6, FLAG_Z},
    {"test byte", VM_TEST, true, 0x180, 0x80, 0, 0x180, 0},
    {"not keeps flags", VM_NOT, false, 0x0F0F0F0F, 0, FLAG_C, 0xF0F0F0F0, FLAG_C},
    {"not byte", VM_NOT, true, 0x1234, 0, FLAG_Z, 0x12CB, FLAG_Z},
    {"shl", VM_SHL, false, 0x40000001, 1, 0, 0x80000002, FLAG_S},
    {"shl carry", VM_SHL, false, 0xC0000000, 1, 0, 0x80000000, FLAG_S | FLAG_C},
    {"shl by 0 carries bit 0", VM_SHL, false, 0x80000001, 0, 0, 0x80000001, FLAG_S | FLAG_C},
    {"shl by 0 with bit 0 clear", VM_SHL, false, 0x80000002, 0, FLAG_C, 0x80000002, FLAG_S},
    {"shl by 31", VM_SHL, false, 3, 31, 0, 0x80000000, FLAG_S | FLAG_C},
    {"shl by 32 is by 0", VM_SHL, false, 3, 32, 0, 3, FLAG_C},
    {"shl byte keeps the 32-bit result for flags", VM_SHL, true, 0x81, 1, 0, 0x02, 0},
    {"shr", VM_SHR, false, 0x80000003, 1, 0, 0x40000001, FLAG_C},
    {"shr to zero", VM_SHR, false, 1, 1, 0, 0, FLAG_Z | FLAG_C},
    {"shr by 0 carries bit 31", VM_SHR, false, 0x80000000, 0, 0, 0x80000000, FLAG_S | FLAG_C},
    {"shr by 31", VM_SHR, false, 0xC0000000, 31, 0, 1, FLAG_C},
    {"sar", VM_SAR, false, 0x80000001, 1, 0, 0xC0000000, FLAG_S | FLAG_C},
    {"sar by 31", VM_SAR, false, 0x80000000, 31, 0, 0xFFFFFFFF, FLAG_S},
    {"sar by 0 carries bit 31", VM_SAR, false, 0x80000000, 0, 0, 0x80000000, FLAG_S | FLAG_C},
    {"sar byte is on the zero-extended value", VM_SAR, true, 0x80, 1, 0, 0x40, 0},
    {"mul keeps flags", VM_MUL, false, 0x10001, 0x10001, FLAG_Z, 0x20001, FLAG_Z},
    {"mul byte", VM_MUL, true, 0x1210, 0x10, 0, 0x1200, 0},
    {"div", VM_DIV, false, 100, 7, FLAG_S, 14, FLAG_S},
    {"div is unsigned", VM_DIV, false, 0xFFFFFFFE, 2, 0, 0x7FFFFFFF, 0},
    {"div by zero leaves a", VM_DIV, false, 100, 0, FLAG_C, 100, FLAG_C},
    {"div byte", VM_DIV, true, 0x99FF, 0x10, 0, 0x990F, 0},
    {"mov keeps flags", VM_MOV, false, 1, 0xDEADBEEF, FLAG_C, 0xDEADBEEF, FLAG_C},
    {"mov byte changes only the low byte", VM_MOV, true, 0x11223344, 0xAA, 0, 0x112233AA, 0},
};

}  // namespace

TEST(FilterVmInstructions, FlagRules) {
  for (const FlagCase& c : FLAG_CASES) {
    SCOPED_TRACE(c.Name);
    VmRun run;
    // Flags are 0 at the start of a run: PUSH and POPF set them.
    run.Go({Cmd(VM_PUSH, Imm(c.FlagsIn)), Cmd(VM_POPF), Cmd(c.Op, Reg(0), Imm(c.B), c.Bytes),
            Cmd(VM_MOV, Abs(0x100), Reg(0))},
           {c.A});
    EXPECT_EQ(VmRead32(run.Vm.Memory + 0x100), c.Result);
    EXPECT_EQ(run.Vm.Flags, c.Flags);
  }
}

TEST(FilterVmInstructions, ByteModeOnMemoryTouchesOneByte) {
  VmRun run;
  run.Go({Cmd(VM_MOV, Abs(0x200), Imm(0x11223344)), CmdB(VM_ADD, Abs(0x200), Imm(0xCC)),
          CmdB(VM_MOV, Abs(0x203), Imm(0x1FF))});
  // 0x44 + 0xCC = 0x110: the byte becomes 0x10, nothing carries into 0x33.
  // A byte-mode immediate is its low byte.
  EXPECT_EQ(VmRead32(run.Vm.Memory + 0x200), 0xFF223310u);
  EXPECT_EQ(run.Vm.Flags, 0u);  // 0x110 is neither zero nor negative, and not below 0x44
}

TEST(FilterVmInstructions, MovzxMovsxXchg) {
  VmRun run;
  run.Go({Cmd(VM_MOV, Abs(0x300), Imm(0x000080F1)), Cmd(VM_MOVZX, Reg(1), Abs(0x300)),
          Cmd(VM_MOVSX, Reg(2), Abs(0x300)), Cmd(VM_MOVSX, Reg(3), Abs(0x301)),
          Cmd(VM_XCHG, Reg(4), Reg(5)), CmdB(VM_XCHG, Reg(0), Abs(0x302))},
         {0x12345678, 0xFFFFFFFF, 0, 0, 44, 55});
  EXPECT_EQ(run.Vm.R[1], 0xF1u);
  EXPECT_EQ(run.Vm.R[2], 0xFFFFFFF1u);
  EXPECT_EQ(run.Vm.R[3], 0xFFFFFF80u);
  EXPECT_EQ(run.Vm.R[4], 55u);
  EXPECT_EQ(run.Vm.R[5], 44u);
  EXPECT_EQ(run.Vm.R[0], 0x12345600u);  // low byte from 0x302 (0x00)
  EXPECT_EQ(run.Vm.Memory[0x302], 0x78);
}

TEST(FilterVmInstructions, PushPopAndPushaPopa) {
  VmRun run;
  run.Go({Cmd(VM_PUSH, Reg(0)), Cmd(VM_PUSH, Imm(0xABCD)), Cmd(VM_POP, Reg(1)), Cmd(VM_POP, Reg(2)),
          // PUSHA stores R[7] as it was before the instruction.
          Cmd(VM_PUSHA), Cmd(VM_MOV, Abs(0x400), Reg(7)),
          Cmd(VM_MOV, Reg(0), Imm(0)), Cmd(VM_MOV, Reg(1), Imm(0)), Cmd(VM_MOV, Reg(2), Imm(0)),
          Cmd(VM_MOV, Reg(3), Imm(0)), Cmd(VM_MOV, Reg(4), Imm(0)), Cmd(VM_MOV, Reg(5), Imm(0)),
          Cmd(VM_MOV, Reg(6), Imm(0)), Cmd(VM_POPA)},
         {0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777});
  EXPECT_EQ(run.Vm.R[0], 0x1111u);
  EXPECT_EQ(run.Vm.R[1], 0xABCDu);
  EXPECT_EQ(run.Vm.R[2], 0x1111u);
  EXPECT_EQ(run.Vm.R[3], 0x4444u);
  EXPECT_EQ(run.Vm.R[6], 0x7777u);
  EXPECT_EQ(run.Vm.R[7], 0x40000u);  // loaded back, not counted up
  EXPECT_EQ(VmRead32(run.Vm.Memory + 0x400), 0x40000u - 32);
  EXPECT_EQ(VmRead32(run.Vm.Memory + 0x40000 - 4), 0x1111u);   // R[0] at the top
  EXPECT_EQ(VmRead32(run.Vm.Memory + 0x40000 - 32), 0x40000u);  // R[7] lowest
}

TEST(FilterVmInstructions, PushfPopf) {
  VmRun run;
  run.Go({Cmd(VM_CMP, Reg(0), Imm(1)), Cmd(VM_PUSHF), Cmd(VM_POP, Reg(1)), Cmd(VM_PUSH, Imm(FLAG_Z)),
          Cmd(VM_POPF)});
  EXPECT_EQ(run.Vm.R[1], FLAG_C | FLAG_S);
  EXPECT_EQ(run.Vm.Flags, FLAG_Z);
}

// Conditional jumps over a flag state set by CMP: each taken jump skips
// the INC of R[0] right after it.
TEST(FilterVmInstructions, ConditionalJumps) {
  struct JumpCase {
    uint32_t Op;
    uint32_t A, B;  // CMP a, b sets the flags
    bool Taken;
  };
  const JumpCase cases[] = {
      {VM_JZ, 5, 5, true},  {VM_JZ, 5, 6, false},  {VM_JNZ, 5, 6, true}, {VM_JNZ, 5, 5, false},
      {VM_JS, 5, 6, true},  {VM_JS, 6, 5, false},  {VM_JNS, 6, 5, true}, {VM_JNS, 5, 6, false},
      {VM_JB, 5, 6, true},  {VM_JB, 6, 5, false},  {VM_JAE, 6, 5, true}, {VM_JAE, 5, 5, true},
      {VM_JAE, 5, 6, false}, {VM_JBE, 5, 5, true}, {VM_JBE, 5, 6, true}, {VM_JBE, 6, 5, false},
      {VM_JA, 6, 5, true},  {VM_JA, 5, 5, false},  {VM_JA, 5, 6, false},
  };
  for (const JumpCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "op " << c.Op << " cmp " << c.A << "," << c.B);
    VmRun run;
    run.Go({Cmd(VM_CMP, Reg(1), Imm(c.B)), Cmd(c.Op, Imm(3)), Cmd(VM_INC, Reg(0)), Cmd(VM_NOP)}, {0, c.A});
    EXPECT_EQ(run.Vm.R[0], c.Taken ? 0u : 1u);
  }
}

TEST(FilterVmInstructions, JumpTargetsFromRegistersAndMemory) {
  VmRun run;
  // 0: MOV [0x500], 5   1: JMP R2 (3)   2: INC R0   3: JMP [0x500]   4: INC R0   5: INC R1
  run.Go({Cmd(VM_MOV, Abs(0x500), Imm(5)), Cmd(VM_JMP, Reg(2)), Cmd(VM_INC, Reg(0)), Cmd(VM_JMP, Abs(0x500)),
          Cmd(VM_INC, Reg(0)), Cmd(VM_INC, Reg(1))},
         {0, 0, 3});
  EXPECT_EQ(run.Vm.R[0], 0u);
  EXPECT_EQ(run.Vm.R[1], 1u);
}

TEST(FilterVmInstructions, JumpPastTheEndEndsTheProgram) {
  for (uint32_t target : {6u, 7u, 1000u, 0xFFFFFFFFu}) {
    VmRun run;
    run.Go({Cmd(VM_INC, Reg(0)), Cmd(VM_JMP, Imm(target)), Cmd(VM_INC, Reg(0))});
    EXPECT_EQ(run.Vm.R[0], 1u) << target;
  }
  // The appended RET is command 3 here: a jump to it returns normally.
  VmRun run;
  run.Go({Cmd(VM_JMP, Imm(3)), Cmd(VM_INC, Reg(0)), Cmd(VM_INC, Reg(0))});
  EXPECT_EQ(run.Vm.R[0], 0u);
}

TEST(FilterVmInstructions, CallAndReturn) {
  VmRun run;
  // 0: CALL 3   1: INC R1   2: JMP 100 (end)   3: INC R0   4: RET
  run.Go({Cmd(VM_CALL, Imm(3)), Cmd(VM_INC, Reg(1)), Cmd(VM_JMP, Imm(100)), Cmd(VM_INC, Reg(0)), Cmd(VM_RET),
          Cmd(VM_INC, Reg(2))});
  EXPECT_EQ(run.Vm.R[0], 1u);
  EXPECT_EQ(run.Vm.R[1], 1u);
  EXPECT_EQ(run.Vm.R[2], 0u);
  EXPECT_EQ(run.Vm.R[7], 0x40000u);
  EXPECT_EQ(VmRead32(run.Vm.Memory + 0x40000 - 4), 1u);  // the return address CALL pushed
}

TEST(FilterVmInstructions, RetWithEmptyStackEndsTheProgram) {
  VmRun run;
  run.Go({Cmd(VM_INC, Reg(0)), Cmd(VM_RET), Cmd(VM_INC, Reg(0))});
  EXPECT_EQ(run.Vm.R[0], 1u);
  // A return address beyond the program ends it too.
  VmRun far;
  far.Go({Cmd(VM_PUSH, Imm(50)), Cmd(VM_RET), Cmd(VM_INC, Reg(0))});
  EXPECT_EQ(far.Vm.R[0], 0u);
}

TEST(FilterVmInstructions, WritesToAnImmediatePersistAcrossRuns) {
  // XCHG with an immediate swaps R0 into the command itself: the second run
  // of the definition finds the value the first one left there.
  VmRun run;
  SetCommands(run.Program, {Cmd(VM_XCHG, Reg(0), Imm(10)), Cmd(VM_ADD, Imm(100), Imm(5))});
  run.Program.InitRegisters[0] = 7;
  run.Vm.AllocateMemory();
  run.Vm.RunFilterProgram(run.Program);
  EXPECT_EQ(run.Vm.R[0], 10u);
  run.Vm.RunFilterProgram(run.Program);
  EXPECT_EQ(run.Vm.R[0], 7u);
  EXPECT_EQ(run.Program.Commands[0].ArgB.Value, 7u);
  EXPECT_EQ(run.Program.Commands[1].ArgA.Value, 110u);
}

TEST(FilterVmInstructions, DwordAtTheLastAddressUsesTheSpareBytes) {
  VmRun run;
  run.Go({Cmd(VM_MOV, Abs(0x3FFFF), Imm(0xA1B2C3D4)), Cmd(VM_MOV, Reg(1), Abs(0x3FFFF)),
          Cmd(VM_MOV, Reg(2), Abs(0xFFFFFFFF)), Cmd(VM_MOVZX, Reg(3), Abs(0x7FFFF))});
  EXPECT_EQ(run.Vm.R[1], 0xA1B2C3D4u);
  EXPECT_EQ(run.Vm.R[2], 0xA1B2C3D4u);  // addresses wrap at 0x40000
  EXPECT_EQ(run.Vm.R[3], 0xD4u);
  EXPECT_EQ(run.Vm.Memory[0x3FFFF], 0xD4);
  EXPECT_EQ(run.Vm.Memory[0x40000], 0xC3);  // spare bytes
  EXPECT_EQ(run.Vm.Memory[0x40002], 0xA1);
}

TEST(FilterVmInstructions, RegisterPlusDisplacementWraps) {
  VmRun run;
  run.Go({Cmd(VM_MOV, Mem(0, 0xFFFFFFFF), Imm(0x55)), Cmd(VM_MOV, Mem(1), Imm(0x66))}, {0x10, 0x40010});
  EXPECT_EQ(run.Vm.Memory[0xF], 0x55);
  EXPECT_EQ(run.Vm.Memory[0x10], 0x66);
}

TEST(FilterVmInstructions, BudgetExhaustionDisablesTheDefinition) {
  VmRun run;
  // An endless loop that counts in R0; the output pair is left as set up.
  SetCommands(run.Program, {Cmd(VM_INC, Reg(0)), Cmd(VM_JMP, Imm(0))});
  SetParams(run.Program, 0x80);
  run.Vm.AllocateMemory();
  run.Vm.RunFilterProgram(run.Program);
  // One jump per loop; the non-jump steps count as well.
  EXPECT_GT(run.Vm.R[0], 1000000u);
  EXPECT_LE(run.Vm.R[0], uint32_t(FILTER_STEP_LIMIT));
  EXPECT_EQ(run.Program.Commands[0].Operation, uint32_t(VM_RET));
  EXPECT_EQ(run.Program.OutputData, run.Vm.Memory);
  EXPECT_EQ(run.Program.OutputSize, 0x80u);
  // Later runs pass through at once.
  run.Vm.RunFilterProgram(run.Program);
  EXPECT_EQ(run.Vm.R[0], 0u);

  // A run sharing the definition's commands disables them for the definition.
  VmRun shared;
  SetCommands(shared.Program, {Cmd(VM_JMP, Imm(0))});
  FilterProgram use;
  use.SharedCommands = shared.Program.Commands.Data();
  use.CommandCount = shared.Program.CommandCount;
  shared.Vm.AllocateMemory();
  shared.Vm.RunFilterProgram(use);
  EXPECT_EQ(shared.Program.Commands[0].Operation, uint32_t(VM_RET));
}

TEST(FilterVmInstructions, ProgramWithinBudgetIsKept) {
  VmRun run;
  // 1000 rounds of a two-jump loop: far below the budget.
  SetCommands(run.Program, {Cmd(VM_INC, Reg(0)), Cmd(VM_CMP, Reg(0), Imm(1000)), Cmd(VM_JB, Imm(0))});
  run.Vm.AllocateMemory();
  run.Vm.RunFilterProgram(run.Program);
  EXPECT_EQ(run.Vm.R[0], 1000u);
  EXPECT_EQ(run.Program.Commands[0].Operation, uint32_t(VM_INC));
}

TEST(FilterVmRun, ParameterAreaConstantsAndRegisters) {
  VmRun run;
  run.Program.InitRegisters[4] = 0x20;
  SetParams(run.Program, 0x20);
  run.Program.ParamData.Resize(PARAM_FIXED_SIZE + 2);
  run.Program.ParamData[64] = 0x77;
  run.Program.ParamData[65] = 0x88;
  const uint8_t constants[3] = {1, 2, 3};
  run.Program.ConstData.Assign(constants, 3);
  SetCommands(run.Program, {Cmd(VM_MOV, Reg(0), Reg(7))});
  run.Vm.AllocateMemory();
  run.Vm.R[7] = 5;
  run.Vm.Flags = FLAG_Z;
  run.Vm.RunFilterProgram(run.Program);
  EXPECT_EQ(run.Vm.R[0], 0x40000u);  // R7 is set up as the stack top
  EXPECT_EQ(run.Vm.Flags, 0u);
  EXPECT_EQ(run.Vm.R[4], 0x20u);
  const uint8_t* area = run.Vm.Memory + PARAM_AREA_BASE;
  EXPECT_EQ(VmRead32(area + PARAM_OUTPUT_SIZE), 0x20u);
  EXPECT_EQ(area[64], 0x77);
  EXPECT_EQ(area[65], 0x88);
  EXPECT_EQ(area[66], 1);  // constant data right behind the parameter data
  EXPECT_EQ(area[68], 3);
  EXPECT_EQ(run.Program.OutputData, run.Vm.Memory);
  EXPECT_EQ(run.Program.OutputSize, 0x20u);
}

TEST(FilterVmRun, ParameterAndConstantDataAreCutToTheArea) {
  VmRun run;
  run.Program.ParamData.Resize(PARAM_AREA_SIZE - 1);
  run.Program.ParamData[PARAM_AREA_SIZE - 2] = 0x99;
  std::vector<uint8_t> constants(100, 0xCC);
  run.Program.ConstData.Assign(constants.data(), 100);
  run.Vm.AllocateMemory();
  run.Vm.Memory[PARAM_AREA_BASE + PARAM_AREA_SIZE] = 0x42;  // just past the area
  SetCommands(run.Program, {});
  run.Vm.RunFilterProgram(run.Program);
  EXPECT_EQ(run.Vm.Memory[PARAM_AREA_BASE + PARAM_AREA_SIZE - 2], 0x99);
  EXPECT_EQ(run.Vm.Memory[PARAM_AREA_BASE + PARAM_AREA_SIZE - 1], 0xCC);
  EXPECT_EQ(run.Vm.Memory[PARAM_AREA_BASE + PARAM_AREA_SIZE], 0x42);
}

TEST(FilterVmRun, OutputWindowChecks) {
  struct OutputCase {
    uint32_t Pos, Size;
    uint32_t WantPos, WantSize;
  };
  const OutputCase cases[] = {
      {0x100, 0x200, 0x100, 0x200},
      {0x3FFFF, 0, 0x3FFFF, 0},
      {0x3FFFF, 1, 0, 0},             // reaches 0x40000
      {0x20000, 0x20000, 0, 0},
      {0x1000, 0x3F000, 0, 0},
      {0x40010, 0x10, 0x10, 0x10},    // both are taken modulo the memory first
      {0xFFFFFFFF, 0xFFFFFFFF, 0, 0},
  };
  for (const OutputCase& c : cases) {
    VmRun run;
    run.Go({Cmd(VM_MOV, Abs(PARAM_AREA_BASE + PARAM_OUTPUT_POS), Imm(c.Pos)),
            Cmd(VM_MOV, Abs(PARAM_AREA_BASE + PARAM_OUTPUT_SIZE), Imm(c.Size))});
    EXPECT_EQ(run.Program.OutputData, run.Vm.Memory + c.WantPos) << c.Pos << " " << c.Size;
    EXPECT_EQ(run.Program.OutputSize, c.WantSize) << c.Pos << " " << c.Size;
  }
}

TEST(FilterVmRun, CopyIntoVm) {
  FilterVm vm;
  vm.AllocateMemory();
  std::vector<uint8_t> bytes(300);
  for (size_t i = 0; i < bytes.size(); i++) bytes[i] = uint8_t(i);
  vm.CopyIntoVm(0, bytes.data(), 300);
  EXPECT_EQ(vm.Memory[299], uint8_t(299));
  // Only what fits below 0x40000; nothing at or beyond it.
  vm.Memory[0x40000] = 0xEE;
  vm.CopyIntoVm(0x40000 - 10, bytes.data(), 300);
  EXPECT_EQ(vm.Memory[0x3FFFF], 9);
  EXPECT_EQ(vm.Memory[0x40000], 0xEE);
  vm.CopyIntoVm(0x40000, bytes.data(), 300);
  vm.CopyIntoVm(0xFFFFFFFF, bytes.data(), 300);
  EXPECT_EQ(vm.Memory[0x40000], 0xEE);
  // Overlapping moves (a chained filter's output copied down to 0).
  vm.CopyIntoVm(0, vm.Memory + 100, 150);
  EXPECT_EQ(vm.Memory[0], 100);
  EXPECT_EQ(vm.Memory[149], 249);
}
