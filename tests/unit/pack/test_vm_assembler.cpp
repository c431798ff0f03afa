// Guards the filter program assembler against the extractor's parser: every
// instruction and operand form assembles into the command the machine
// reads back, numbers of every size, jump targets near and far (relative
// and absolute coding), constant data, and the mistakes it must refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pack/vm_assembler.h"
#include "unpack/filter_vm.h"

namespace {

// Assembles a source text and, when that succeeds, runs the resulting bytes through the
// extractor's parser, so a test compares what was written with what the machine reads back.
// Program is filled only on success, so tests assert Ok before they index commands.
struct Parsed {
  FilterVm Vm;
  FilterProgram Program;
  std::vector<uint8_t> Code;
  // Taken from the assembler, not the parser: Program.CommandCount also includes what the parser
  // adds, so only this count can locate commands from the end of the source.
  uint32_t Written = 0;  // commands as written
  bool Ok = false;
  std::string Error;
  explicit Parsed(const std::string& source) {
    VmAssembler assembler;
    Ok = assembler.Assemble(source, Code);
    Error = assembler.Error;
    Written = assembler.CommandCount;
    if (Ok) Vm.ParseProgram(Code.data(), uint32_t(Code.size()), Program);
  }
  const VmCommand& operator[](uint32_t i) const { return Program.Commands[i]; }
};

}  // namespace

TEST(VmAssembler, EveryInstructionParsesBack) {
  struct Case {
    const char* Text;
    uint32_t Op;
    uint32_t Operands;
  };
  // Jumps take a register here, which keeps labels and target coding out of this table. Operands
  // says which of ArgA and ArgB must be filled.
  const Case cases[] = {
      {"mov r1, r2", VM_MOV, 2},   {"cmp r1, r2", VM_CMP, 2},   {"add r1, r2", VM_ADD, 2},
      {"sub r1, r2", VM_SUB, 2},   {"jz r1", VM_JZ, 1},         {"jnz r1", VM_JNZ, 1},
      {"inc r1", VM_INC, 1},       {"dec r1", VM_DEC, 1},       {"jmp r1", VM_JMP, 1},
      {"xor r1, r2", VM_XOR, 2},   {"and r1, r2", VM_AND, 2},   {"or r1, r2", VM_OR, 2},
      {"test r1, r2", VM_TEST, 2}, {"js r1", VM_JS, 1},         {"jns r1", VM_JNS, 1},
      {"jb r1", VM_JB, 1},         {"jbe r1", VM_JBE, 1},       {"ja r1", VM_JA, 1},
      {"jae r1", VM_JAE, 1},       {"push r1", VM_PUSH, 1},     {"pop r1", VM_POP, 1},
      {"call r1", VM_CALL, 1},     {"ret", VM_RET, 0},          {"not r1", VM_NOT, 1},
      {"shl r1, r2", VM_SHL, 2},   {"shr r1, r2", VM_SHR, 2},   {"sar r1, r2", VM_SAR, 2},
      {"neg r1", VM_NEG, 1},       {"pusha", VM_PUSHA, 0},      {"popa", VM_POPA, 0},
      {"pushf", VM_PUSHF, 0},      {"popf", VM_POPF, 0},        {"movzx r1, r2", VM_MOVZX, 2},
      {"movsx r1, r2", VM_MOVSX, 2}, {"xchg r1, r2", VM_XCHG, 2}, {"mul r1, r2", VM_MUL, 2},
      {"div r1, r2", VM_DIV, 2},   {"adc r1, r2", VM_ADC, 2},   {"sbb r1, r2", VM_SBB, 2},
      {"nop", VM_NOP, 0},
  };
  for (const Case& c : cases) {
    // The ret behind each case shows that the parser consumed exactly the bits of the first
    // command; a wrong operand length would shift the reading and spoil command 1.
    Parsed p(std::string(c.Text) + "\nret\n");
    ASSERT_TRUE(p.Ok) << c.Text << ": " << p.Error;
    EXPECT_EQ(p[0].Operation, c.Op) << c.Text;
    EXPECT_FALSE(p[0].OnBytes) << c.Text;
    if (c.Operands >= 1) {
      EXPECT_EQ(p[0].ArgA.Kind, uint32_t(OPERAND_REG)) << c.Text;
      EXPECT_EQ(p[0].ArgA.Value, 1u) << c.Text;
    }
    EXPECT_EQ(p[0].ArgB.Kind, c.Operands == 2 ? uint32_t(OPERAND_REG) : uint32_t(OPERAND_NONE)) << c.Text;
    EXPECT_EQ(p[1].Operation, uint32_t(VM_RET)) << c.Text;
  }
}

TEST(VmAssembler, OperandFormsAndByteMode) {
  // The .equ line yields no command, so p[0] is the mov.b and p[5] the xchg.b.
  Parsed p(R"(
        .equ  AREA, 0x3C000
        mov.b r3, 0xFE          ; byte immediate
        mov   [r2], -1          ; two's complement
        add   [r5+300], sp
        sub.b [r6-1], 7
        cmp   [AREA+0], 16      ; an .equ inside brackets
        xchg.b r0, [0x10]
        ret
  )");
  ASSERT_TRUE(p.Ok) << p.Error;
  EXPECT_TRUE(p[0].OnBytes);
  EXPECT_EQ(p[0].ArgA.Value, 3u);
  EXPECT_EQ(p[0].ArgB.Kind, uint32_t(OPERAND_IMM));
  EXPECT_EQ(p[0].ArgB.Value, 0xFEu);
  EXPECT_EQ(p[1].ArgA.Kind, uint32_t(OPERAND_MEM));
  EXPECT_TRUE(p[1].ArgA.UsesRegister);
  EXPECT_EQ(p[1].ArgA.Displacement, 0u);
  // Numbers are 32-bit words, so -1 arrives as 0xFFFFFFFF.
  EXPECT_EQ(p[1].ArgB.Value, 0xFFFFFFFFu);
  EXPECT_EQ(p[2].ArgA.Value, 5u);
  EXPECT_EQ(p[2].ArgA.Displacement, 300u);
  EXPECT_EQ(p[2].ArgB.Kind, uint32_t(OPERAND_REG));
  // sp is another spelling of register 7.
  EXPECT_EQ(p[2].ArgB.Value, 7u);
  EXPECT_TRUE(p[3].OnBytes);
  // A subtracted offset is stored as an addend modulo 2^32: [r6-1] becomes r6 + 0xFFFFFFFF.
  EXPECT_EQ(p[3].ArgA.Displacement, 0xFFFFFFFFu);
  EXPECT_EQ(p[3].ArgB.Value, 7u);
  EXPECT_EQ(p[4].ArgA.Kind, uint32_t(OPERAND_MEM));
  // An address made of constants alone is still a memory operand, but names no register; the whole
  // address, 0x3C000 + 0, sits in the displacement.
  EXPECT_FALSE(p[4].ArgA.UsesRegister);
  EXPECT_EQ(p[4].ArgA.Displacement, 0x3C000u);
  EXPECT_EQ(p[4].ArgB.Value, 16u);
  EXPECT_EQ(p[5].Operation, uint32_t(VM_XCHG));
  EXPECT_TRUE(p[5].OnBytes);
  EXPECT_EQ(p[5].ArgB.Displacement, 0x10u);
}

TEST(VmAssembler, NumbersOfEverySize) {
  // Neighbours such as 15 and 16, 255 and 256, 0xFFFF and 0x10000 sit on both sides of a width
  // change; 0xFFFFFEFF and 0xFFFFFF00 do the same where the upper 24 bits become all ones.
  const uint32_t values[] = {0,      1,       15,      16,         255,        256,       0x1234,
                             0xFFFF, 0x10000, 0x3C020, 0xFFFFFEFF, 0xFFFFFF00, 0xFFFFFF7F, 0xFFFFFFFF};
  std::string source;
  for (uint32_t v : values) source += "mov r0, " + std::to_string(v) + "\n";
  source += "ret\n";
  Parsed p(source);
  ASSERT_TRUE(p.Ok) << p.Error;
  for (uint32_t i = 0; i < sizeof(values) / sizeof(values[0]); i++) EXPECT_EQ(p[i].ArgB.Value, values[i]) << i;
}

TEST(VmAssembler, JumpTargetsNearAndFar) {
  // Labels at distances that use each of the parser's target codings.
  std::string source = "start: jmp far\n";
  // Targets are command numbers counted from 0, and a label takes no number of its own: jmp far is
  // 0, this jz is 1, the nop 2 and near 3. The expected values below depend on this count, so
  // adding or removing a line here shifts them.
  source += "       jz near\n";
  source += "       nop\nnear:  nop\n";
  source += "       nop\n";
  source += "       jnz mid\n";                        // 9 ahead
  source += "       jbe near\n";                       // 3 back
  for (int i = 0; i < 7; i++) source += "       nop\n";
  source += "mid:   jnz start\n";                      // 14 back
  for (int i = 0; i < 140; i++) source += "       nop\n";
  // The 140 nops fill commands 15 to 154, so this call is 155 and mid, at 14, lies 141 back.
  source += "       call mid\n";                       // 141 back: absolute
  source += "       ja back8\nback8: jb start\n";
  for (int i = 0; i < 120; i++) source += "       nop\n";
  source += "far:   jmp 2\n";                          // a plain number is a command number
  source += "       ret\n";
  Parsed p(source);
  ASSERT_TRUE(p.Ok) << p.Error;
  // far and the final ret are the last two commands written: 280 - 2 = 278.
  const uint32_t far = p.Written - 2;
  EXPECT_EQ(p[0].ArgA.Value, far);
  EXPECT_EQ(p[1].ArgA.Value, 3u);
  EXPECT_EQ(p[5].ArgA.Value, 14u);
  EXPECT_EQ(p[6].ArgA.Value, 3u);
  EXPECT_EQ(p[14].ArgA.Value, 0u);
  EXPECT_EQ(p[155].Operation, uint32_t(VM_CALL));
  EXPECT_EQ(p[155].ArgA.Value, 14u);
  EXPECT_EQ(p[156].ArgA.Value, 157u);
  EXPECT_EQ(p[157].ArgA.Value, 0u);
  EXPECT_EQ(p[far].ArgA.Value, 2u);
}

TEST(VmAssembler, ConstantData) {
  // Both .data lines append to one block of five bytes, and neither yields a command, so ret is
  // still command 0.
  Parsed p(".data 1, 2, 0xFF, -1\n.data 9\nret\n");
  ASSERT_TRUE(p.Ok) << p.Error;
  ASSERT_EQ(p.Program.ConstData.Count(), 5u);
  EXPECT_EQ(p.Program.ConstData[2], 0xFF);
  EXPECT_EQ(p.Program.ConstData[3], 0xFF);
  EXPECT_EQ(p.Program.ConstData[4], 9);
  EXPECT_EQ(p[0].Operation, uint32_t(VM_RET));
}

TEST(VmAssembler, CheckByteIsRight) {
  Parsed p("mov r0, 5\nret\n");
  ASSERT_TRUE(p.Ok);
  uint8_t x = 0;
  // The first byte is the XOR of all the bytes after it, so the loop starts at 1 to leave it out.
  for (size_t i = 1; i < p.Code.size(); i++) x ^= p.Code[i];
  EXPECT_EQ(p.Code[0], x);
  EXPECT_EQ(p.Written, 2u);
  EXPECT_GE(p.Program.CommandCount, 3u);  // plus the parser's RET (and padding)
}

TEST(VmAssembler, RefusesMistakes) {
  const char* bad[] = {
      "frob r1\nret\n",              // unknown instruction
      "mov r1\nret\n",               // operand count
      "ret r1\n",                    // operand count
      "jmp.b there\nthere: ret\n",   // no byte mode
      "mov 5, r1\nret\n",            // storing into a number
      "xchg r1, 5\nret\n",
      "jmp nowhere\nret\n",          // unknown label
      "a: nop\na: ret\n",            // defined twice
      "jmp end\nret\nend:\n",        // label behind the last statement
      "mov r1, 12abc\nret\n",        // bad number
      "mov r1, 0x100000000\nret\n",  // beyond 32 bits
      "mov.b r1, 300\nret\n",        // byte operand out of range
      "mov r8, 1\nret\n",            // no such register: taken as a name
      "mov [r1, 2\nret\n",           // unclosed bracket
      ".equ X\nret\n",
      ".data 256\nret\n",
  };
  for (const char* source : bad) {
    Parsed p(source);
    EXPECT_FALSE(p.Ok) << source;
    EXPECT_FALSE(p.Error.empty()) << source;
  }
  Parsed p("nop\n\nfrob\n");
  // Searching backwards from position 0 can match only at the very start, so this tests for a
  // prefix.
  EXPECT_EQ(p.Error.rfind("line 3:", 0), 0u) << p.Error;
}

// r0 is the read position, r1 the sum and r4 the block size. The comparison comes before the read,
// so an empty block would store 0.
TEST(VmAssembler, AssembledProgramRuns) {
  // Sums the bytes of the block into the word at 0x1000.
  Parsed p(R"(
        mov   r0, 0
        mov   r1, 0
loop:   cmp   r0, r4
        jae   done
        movzx r2, [r0]
        add   r1, r2
        inc   r0
        jmp   loop
done:   mov   [0x1000], r1
        ret
  )");
  ASSERT_TRUE(p.Ok) << p.Error;
  // Memory has to be allocated before the block is written into it.
  p.Vm.AllocateMemory();
  // The block fills addresses 0 to 99, well clear of the result at 0x1000.
  for (int i = 0; i < 100; i++) p.Vm.Memory[i] = uint8_t(i);
  p.Program.InitRegisters[4] = 100;
  p.Vm.RunFilterProgram(p.Program);
  // 0 + 1 + ... + 99 = 99 * 100 / 2 = 4950, too large for one byte, so the sum also proves that
  // add and the final mov work on whole words.
  EXPECT_EQ(VmRead32(p.Vm.Memory + 0x1000), 4950u);
}
