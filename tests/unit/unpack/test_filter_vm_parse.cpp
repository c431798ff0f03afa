// Guards how byte code becomes commands: the variable-length numbers, the
// operand encodings (byte mode included), the check byte, constant data,
// the two opcode widths, jump targets (absolute and the three relative
// ranges), recognition of the standard filters by length and CRC32, and
// hostile code (too long, cut off mid-command, random) that must parse and
// run without a fault.
#include <gtest/gtest.h>

#include <random>

#include "tests/unit/unpack/test_filter_support.h"

using namespace filter_test;

namespace {

// Loads bits into a reader (with a marker behind them to show how many
// bits a read consumed).
struct Bits {
  CodeWriter W;
  CodeBitReader Reader;
  void Load() {
    W.Put(0xA, 4);  // marker 1010
    Reader.Load(W.Bytes.data(), uint32_t(W.Bytes.size()));
  }
  bool MarkerNext() { return Reader.ReadBits(4) == 0xA; }
};

FilterProgram& Parse(FilterVm& vm, FilterProgram& program, const std::vector<uint8_t>& code) {
  vm.ParseProgram(code.data(), uint32_t(code.size()), program);
  return program;
}

}  // namespace

TEST(FilterVmParse, ReadVmNumberForms) {
  struct NumberCase {
    const char* Name;
    std::vector<std::pair<uint32_t, uint32_t>> Fields;  // value, bits
    uint32_t Want;
  };
  const NumberCase cases[] = {
      {"00 + 4 bits", {{0, 2}, {0xB, 4}}, 0xB},
      {"01 + 8 bits", {{1, 2}, {0x5C, 8}}, 0x5C},
      {"01 0000 + 8 bits: negative", {{1, 2}, {0, 4}, {0x34, 8}}, 0xFFFFFF34},
      {"10 + 16 bits", {{2, 2}, {0xBEEF, 16}}, 0xBEEF},
      {"11 + 32 bits", {{3, 2}, {0xDEAD, 16}, {0xF00D, 16}}, 0xDEADF00D},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Bits b;
    for (auto& f : c.Fields) b.W.Put(f.first, f.second);
    b.Load();
    EXPECT_EQ(ReadVmNumber(b.Reader), c.Want);
    EXPECT_TRUE(b.MarkerNext());
  }
}

TEST(FilterVmParse, OperandForms) {
  struct OperandCase {
    const char* Name;
    std::vector<std::pair<uint32_t, uint32_t>> Fields;
    bool ByteMode;
    uint32_t Kind, Value, Displacement;
    bool UsesRegister;
  };
  const OperandCase cases[] = {
      {"register", {{0xD, 4}}, false, OPERAND_REG, 5, 0, false},
      {"byte immediate takes 8 plain bits", {{0, 2}, {0xC3, 8}}, true, OPERAND_IMM, 0xC3, 0, false},
      {"immediate number", {{0, 2}, {2, 2}, {0x1234, 16}}, false, OPERAND_IMM, 0x1234, 0, false},
      {"[register]", {{2, 3}, {6, 3}}, false, OPERAND_MEM, 6, 0, true},
      {"[register + number]", {{6, 4}, {3, 3}, {1, 2}, {0x40, 8}}, false, OPERAND_MEM, 3, 0x40, true},
      {"[number]", {{7, 4}, {3, 2}, {0x0003, 16}, {0xC020, 16}}, true, OPERAND_MEM, 0, 0x3C020, false},
  };
  for (const OperandCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Bits b;
    for (auto& f : c.Fields) b.W.Put(f.first, f.second);
    b.Load();
    VmOperand op;
    FilterVm::ReadOperand(b.Reader, op, c.ByteMode);
    EXPECT_EQ(op.Kind, c.Kind);
    EXPECT_EQ(op.Value, c.Value);
    EXPECT_EQ(op.Displacement, c.Displacement);
    EXPECT_EQ(op.UsesRegister, c.UsesRegister);
    EXPECT_TRUE(b.MarkerNext());
  }
}

TEST(FilterVmParse, CommandsFieldByField) {
  CodeWriter w;
  w.Put(0, 1);                                 // no constant data
  w.Opcode(VM_MOV), w.Put(1, 1);               // MOV, byte mode
  w.RegOperand(2), w.ImmOperand(0x7F, true);   //   R2, 0x7F
  w.Opcode(VM_ADD), w.Put(0, 1);               // ADD
  w.AbsOperand(0x3C020), w.MemDispOperand(1, 300);  //   [0x3C020], [R1+300]
  w.Opcode(VM_PUSHA);                          // PUSHA: 6-bit opcode, no operands
  w.Opcode(VM_MOVZX);                          // MOVZX has no byte-mode bit
  w.RegOperand(0), w.MemOperand(4);            //   R0, [R4]
  w.Opcode(VM_NOP);
  FilterVm vm;
  FilterProgram program;
  Parse(vm, program, w.Code());
  // Padding bits of the last byte parse as one more (harmless) command.
  ASSERT_GE(program.CommandCount, 6u);
  const VmCommand* c = program.Commands.Data();
  EXPECT_EQ(c[0].Operation, uint32_t(VM_MOV));
  EXPECT_TRUE(c[0].OnBytes);
  EXPECT_EQ(c[0].ArgA.Kind, uint32_t(OPERAND_REG));
  EXPECT_EQ(c[0].ArgA.Value, 2u);
  EXPECT_EQ(c[0].ArgB.Kind, uint32_t(OPERAND_IMM));
  EXPECT_EQ(c[0].ArgB.Value, 0x7Fu);
  EXPECT_EQ(c[1].Operation, uint32_t(VM_ADD));
  EXPECT_FALSE(c[1].OnBytes);
  EXPECT_EQ(c[1].ArgA.Displacement, 0x3C020u);
  EXPECT_FALSE(c[1].ArgA.UsesRegister);
  EXPECT_EQ(c[1].ArgB.Value, 1u);
  EXPECT_EQ(c[1].ArgB.Displacement, 300u);
  EXPECT_EQ(c[2].Operation, uint32_t(VM_PUSHA));
  EXPECT_EQ(c[2].ArgA.Kind, uint32_t(OPERAND_NONE));
  EXPECT_EQ(c[3].Operation, uint32_t(VM_MOVZX));
  EXPECT_EQ(c[3].ArgB.Kind, uint32_t(OPERAND_MEM));
  EXPECT_EQ(c[3].ArgB.Value, 4u);
  EXPECT_EQ(c[4].Operation, uint32_t(VM_NOP));
  EXPECT_EQ(c[program.CommandCount - 1].Operation, uint32_t(VM_RET));  // appended
  EXPECT_EQ(program.ConstData.Count(), 0u);
}

TEST(FilterVmParse, EveryOpcodeWidth) {
  // Each opcode 0-39 alone, with register operands where it has any.
  for (uint32_t op = 0; op < VM_PARSED_OPCODES; op++) {
    CodeWriter w;
    w.Put(0, 1);
    w.Opcode(op);
    if (VM_OPCODE_PROPERTIES[op] & OPCODE_BYTE_MODE) w.Put(0, 1);
    for (uint32_t i = 0; i < (VM_OPCODE_PROPERTIES[op] & OPCODE_OPERAND_MASK); i++) w.RegOperand(i + 1);
    w.Opcode(VM_NOP);
    FilterVm vm;
    FilterProgram program;
    Parse(vm, program, w.Code());
    ASSERT_GE(program.CommandCount, 3u) << op;
    EXPECT_EQ(program.Commands[0].Operation, op);
    EXPECT_EQ(program.Commands[1].Operation, uint32_t(VM_NOP)) << op;
  }
}

TEST(FilterVmParse, ConstantData) {
  CodeWriter w;
  w.Put(1, 1);
  w.Number(3 - 1);  // three bytes
  w.Put(0xAA, 8), w.Put(0xBB, 8), w.Put(0xCC, 8);
  w.Opcode(VM_NOP);
  FilterVm vm;
  FilterProgram program;
  Parse(vm, program, w.Code());
  ASSERT_EQ(program.ConstData.Count(), 3u);
  EXPECT_EQ(program.ConstData[0], 0xAA);
  EXPECT_EQ(program.ConstData[2], 0xCC);
  EXPECT_EQ(program.Commands[0].Operation, uint32_t(VM_NOP));

  // A count larger than the code stops at the code's end.
  CodeWriter big;
  big.Put(1, 1);
  big.Number(0xFFFFFFFE);
  big.Put(0x11, 8), big.Put(0x22, 8);
  Parse(vm, program, big.Code());
  EXPECT_LE(program.ConstData.Count(), big.Code().size());
  EXPECT_EQ(program.ConstData[0], 0x11);
}

TEST(FilterVmParse, JumpTargets) {
  struct TargetCase {
    uint32_t Encoded;
    uint32_t Want;  // for a jump that is command number 20
  };
  const TargetCase cases[] = {
      {8, 12},    // 8..15: -8..-1
      {15, 19},
      {300, 44},  // 256 and up: absolute
      {256, 0},
      {0, 20},    // 0..7: 0..7 forward
      {7, 27},
      {16, 28},   // 16..135: 8..127 forward
      {135, 147},
      {136, uint32_t(20 - 128)},  // 136..255: -128..-9 (here below 0: wraps)
      {255, 11},
  };
  for (const TargetCase& c : cases) {
    CodeWriter w;
    w.Put(0, 1);
    for (int i = 0; i < 20; i++) w.Opcode(VM_NOP);
    w.Opcode(VM_JMP), w.ImmOperand(c.Encoded, false);
    w.Opcode(VM_CALL), w.ImmOperand(c.Encoded, false);  // command 21
    w.Opcode(VM_JZ), w.RegOperand(3);                   // not re-encoded
    FilterVm vm;
    FilterProgram program;
    Parse(vm, program, w.Code());
    ASSERT_GE(program.CommandCount, 24u);
    EXPECT_EQ(program.Commands[20].ArgA.Value, c.Want) << c.Encoded;
    const uint32_t callWant = c.Encoded >= 256 ? c.Want : c.Want + 1;
    EXPECT_EQ(program.Commands[21].ArgA.Value, callWant) << c.Encoded;
    EXPECT_EQ(program.Commands[22].ArgA.Kind, uint32_t(OPERAND_REG));
    EXPECT_EQ(program.Commands[22].ArgA.Value, 3u);
  }
}

TEST(FilterVmParse, FailedCheckGivesAPassThrough) {
  CodeWriter w;
  w.Put(0, 1);
  w.Opcode(VM_MOV), w.Put(0, 1), w.AbsOperand(PARAM_AREA_BASE + PARAM_OUTPUT_SIZE), w.ImmOperand(0, false);
  FilterVm vm;
  FilterProgram program;
  Parse(vm, program, w.Code(false));
  ASSERT_EQ(program.CommandCount, 1u);
  EXPECT_EQ(program.Commands[0].Operation, uint32_t(VM_RET));
  // Running it leaves the parameter area as set up: the block unchanged.
  program.InitRegisters[4] = 0x40;
  SetParams(program, 0x40);
  vm.RunFilterProgram(program);
  EXPECT_EQ(program.OutputData, vm.Memory);
  EXPECT_EQ(program.OutputSize, 0x40u);
  // The same code with the right check byte empties the output.
  Parse(vm, program, w.Code(true));
  ASSERT_GE(program.CommandCount, 2u);
  vm.RunFilterProgram(program);
  EXPECT_EQ(program.OutputSize, 0u);
}

TEST(FilterVmParse, StandardFiltersAreRecognised) {
  struct Known {
    uint32_t Length, Crc, Kind;
  };
  const Known known[] = {
      {53, 0xAD576887, FILTER_E8},    {57, 0x3CD7E57E, FILTER_E8E9},  {120, 0x3769893F, FILTER_ITANIUM},
      {29, 0x0E06077D, FILTER_DELTA}, {149, 0x1C2C5DC8, FILTER_RGB},  {216, 0xBC85E701, FILTER_AUDIO},
      {40, 0x46B9C560, FILTER_UPCASE},
  };
  for (const Known& k : known) {
    const std::vector<uint8_t> code = ForgeCode(k.Length, k.Crc, k.Kind);
    ASSERT_EQ(Crc(code), k.Crc);
    EXPECT_EQ(uint32_t(FilterVm::RecogniseFilter(code.data(), k.Length)), k.Kind);
    // The length is part of the key.
    EXPECT_EQ(FilterVm::RecogniseFilter(code.data(), k.Length - 1), FILTER_NONE);
  }
  EXPECT_EQ(FilterVm::RecogniseFilter(nullptr, 0), FILTER_NONE);
}

TEST(FilterVmParse, RecognisedCodeBecomesNativeThenRet) {
  const std::vector<uint8_t> code = ForgeCode(53, 0xAD576887);
  FilterVm vm;
  FilterProgram program;
  Parse(vm, program, code);
  ASSERT_EQ(program.CommandCount, 2u);
  EXPECT_EQ(program.Commands[0].Operation, uint32_t(VM_NATIVE));
  EXPECT_EQ(program.Commands[0].ArgA.Value, uint32_t(FILTER_E8));
  EXPECT_EQ(program.Commands[0].ArgA.Kind, uint32_t(OPERAND_NONE));
  EXPECT_EQ(program.Commands[1].Operation, uint32_t(VM_RET));
  EXPECT_EQ(program.ConstData.Count(), 0u);

  // It runs the filter: E8 05 00 00 00 at 0 with base 0 becomes 4.
  const uint8_t block[6] = {0xE8, 0x05, 0, 0, 0, 0x90};
  vm.CopyIntoVm(0, block, 6);
  program.InitRegisters[4] = 6;
  SetParams(program, 6);
  vm.RunFilterProgram(program);
  ASSERT_EQ(program.OutputSize, 6u);
  EXPECT_EQ(program.OutputData[1], 4);

  // A wrong check byte on the same code is not recognised: a pass-through.
  std::vector<uint8_t> bad = code;
  bad[0] ^= 1;
  Parse(vm, program, bad);
  EXPECT_EQ(program.CommandCount, 1u);
}

TEST(FilterVmParse, CodeLongerThanTheBufferIsAPassThrough) {
  for (uint32_t size : {0x8001u, 0xFFFFu}) {
    std::vector<uint8_t> code(size, 0x11);  // XOR of an even count of 0x11 ...
    code[0] = (size - 1) % 2 ? 0x11 : 0;    // ... made to match
    FilterVm vm;
    FilterProgram program;
    Parse(vm, program, code);
    EXPECT_EQ(program.CommandCount, 1u) << size;
    EXPECT_EQ(program.Commands[0].Operation, uint32_t(VM_RET));
  }
  FilterVm vm;
  FilterProgram program;
  vm.ParseProgram(nullptr, 0, program);
  EXPECT_EQ(program.CommandCount, 1u);
}

TEST(FilterVmParse, CodeCutOffInsideACommand) {
  // The last command's operand number runs past the code's end: the reader
  // sees zeros there and the command is still parsed, the same each time.
  CodeWriter w;
  w.Put(0, 1);
  w.Opcode(VM_MOV), w.Put(0, 1), w.RegOperand(1);
  w.Put(0, 2), w.Put(3, 2);  // an immediate announcing 32 more bits, which never come
  FilterVm vm;
  FilterProgram program;
  Parse(vm, program, w.Code());
  ASSERT_EQ(program.CommandCount, 2u);
  EXPECT_EQ(program.Commands[0].ArgB.Kind, uint32_t(OPERAND_IMM));
  EXPECT_EQ(program.Commands[0].ArgB.Value, 0u);
}

TEST(FilterVmParse, FullBufferOfCodeParses) {
  // 32768 bytes of NOPs (6 bits each, the last one reaching past the end).
  CodeWriter w;
  w.Put(0, 1);
  while (w.Bytes.size() < FILTER_CODE_BUFFER_SIZE - 1) w.Opcode(VM_NOP);
  std::vector<uint8_t> code = w.Code();
  code.resize(FILTER_CODE_BUFFER_SIZE);
  uint8_t x = 0;
  for (size_t i = 1; i < code.size(); i++) x ^= code[i];
  code[0] = x;
  FilterVm vm;
  FilterProgram program;
  Parse(vm, program, code);
  EXPECT_GT(program.CommandCount, 40000u);
  program.InitRegisters[4] = 16;
  SetParams(program, 16);
  vm.RunFilterProgram(program);
  EXPECT_EQ(program.OutputSize, 16u);
}

// Random byte code with a valid check byte: parsing and running must end
// within the budget and never leave the machine's memory (the sanitizer
// build shows any stray access).
TEST(FilterVmParse, RandomCodeParsesAndRunsSafely) {
  std::mt19937 random(2024);
  FilterVm vm;
  for (int round = 0; round < 60; round++) {
    const uint32_t size = 2 + random() % 300;
    std::vector<uint8_t> code(size);
    for (auto& b : code) b = uint8_t(random());
    // Jumps and calls are re-encoded; make loops rare enough for a unit
    // test by keeping most of the code straight-line NOP-like bytes.
    uint8_t x = 0;
    for (uint32_t i = 1; i < size; i++) x ^= code[i];
    code[0] = x;
    FilterProgram program;
    vm.ParseProgram(code.data(), size, program);
    program.InitRegisters[4] = random() % 0x1000;
    SetParams(program, program.InitRegisters[4]);
    vm.RunFilterProgram(program);
    EXPECT_LT(uint64_t(program.OutputData - vm.Memory) + program.OutputSize, uint64_t(FILTER_MEMORY_SIZE));
  }
}
