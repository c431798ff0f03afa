// FilterVm: the small virtual machine that runs the filter programs carried
// inside a packed stream, and the parser that turns their byte code into
// commands.
//
// A filter undoes a transform the packer applied to a block of data before
// compressing it (call addresses made absolute, channel deltas, ...). The
// block is copied to the start of the machine's memory, the program runs,
// and the output block is read back from two words of the parameter area.
//
// Memory map (addresses are always taken modulo FILTER_MEMORY_SIZE):
//   0x00000 ..          the block to filter; most filters write their output
//                       in place or right behind it
//   .. 0x3C000          work space; the stack grows down from 0x40000
//   0x3C000 .. 0x3E000  parameter area: the run's parameter data, then the
//                       program's constant data
//   0x3C01C             output size, read back after the run
//   0x3C020             output position, read back after the run
//   0x40000 .. 0x40004  four spare bytes, so that a 32-bit access at the
//                       last address stays inside the allocation
//
// Every access of a running program goes through an address masked to
// 0x3FFFF, so whatever a program does it cannot leave the 0x40004 bytes;
// and every run ends within FILTER_STEP_LIMIT steps (checked at jumps), or
// sooner when the entry's filter work is nearly spent (FilterQueue).
//
// Operand places are byte addresses: a register's low byte is its first byte
// on the little-endian hosts this module is built for (checked below), so a
// byte-mode access is the same one-byte access for registers, immediates
// and memory.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "report/error_reporter.h"
#include "unpack/bit_reader.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "operand places assume a little-endian host");

constexpr uint32_t FILTER_MEMORY_SIZE = 0x40000;
constexpr uint32_t FILTER_MEMORY_MASK = FILTER_MEMORY_SIZE - 1;
constexpr uint32_t FILTER_MEMORY_SPARE = 4;
constexpr uint32_t PARAM_AREA_BASE = 0x3C000;
constexpr uint32_t PARAM_AREA_SIZE = 0x2000;
// The fixed part of a run's parameter data; extra data follows it.
constexpr uint32_t PARAM_FIXED_SIZE = 64;
// Offsets inside the parameter area.
constexpr uint32_t PARAM_OUTPUT_SIZE = 0x1C;
constexpr uint32_t PARAM_OUTPUT_POS = 0x20;
constexpr uint32_t PARAM_WRITTEN_LOW = 0x24;
constexpr uint32_t PARAM_WRITTEN_HIGH = 0x28;
constexpr uint32_t PARAM_USE_COUNT = 0x2C;
// Jumps a run may take before it is stopped as endless.
constexpr int32_t FILTER_STEP_LIMIT = 25000000;
// The byte code parser reads at most this much code.
constexpr uint32_t FILTER_CODE_BUFFER_SIZE = 0x8000;

constexpr uint32_t FLAG_C = 1;
constexpr uint32_t FLAG_Z = 2;
constexpr uint32_t FLAG_S = 0x80000000u;

enum VmOpcode : uint32_t {
  VM_MOV = 0, VM_CMP, VM_ADD, VM_SUB, VM_JZ, VM_JNZ, VM_INC, VM_DEC,
  VM_JMP, VM_XOR, VM_AND, VM_OR, VM_TEST, VM_JS, VM_JNS, VM_JB,
  VM_JBE, VM_JA, VM_JAE, VM_PUSH, VM_POP, VM_CALL, VM_RET, VM_NOT,
  VM_SHL, VM_SHR, VM_SAR, VM_NEG, VM_PUSHA, VM_POPA, VM_PUSHF, VM_POPF,
  VM_MOVZX, VM_MOVSX, VM_XCHG, VM_MUL, VM_DIV, VM_ADC, VM_SBB, VM_NOP,
  // Internal: runs a standard filter natively; never parsed from byte code.
  VM_NATIVE
};
constexpr uint32_t VM_PARSED_OPCODES = 40;

// Opcode properties: operand count in the low two bits, and the flags below.
constexpr uint8_t OPCODE_OPERAND_MASK = 0x03;
constexpr uint8_t OPCODE_BYTE_MODE = 0x04;
constexpr uint8_t OPCODE_JUMP = 0x08;
constexpr uint8_t OPCODE_CALL = 0x10;
extern const uint8_t VM_OPCODE_PROPERTIES[VM_PARSED_OPCODES];

enum VmOperandKind : uint32_t { OPERAND_REG = 0, OPERAND_IMM = 1, OPERAND_MEM = 2, OPERAND_NONE = 3 };

enum FilterKind : uint32_t {
  FILTER_NONE = 0,
  FILTER_E8 = 1,
  FILTER_E8E9 = 2,
  FILTER_ITANIUM = 3,
  FILTER_RGB = 4,
  FILTER_AUDIO = 5,
  FILTER_DELTA = 6,
  FILTER_UPCASE = 7,
};

// REG: Value is the register number. IMM: Value is the constant, and writes
// to the operand change it for every later execution of the command. MEM:
// the address is (R[Value] when UsesRegister, else 0) + Displacement.
struct VmOperand {
  uint32_t Kind = OPERAND_NONE;
  uint32_t Value = 0;
  uint32_t Displacement = 0;
  bool UsesRegister = false;
};

struct VmCommand {
  uint32_t Operation = VM_RET;
  bool OnBytes = false;
  VmOperand ArgA;
  VmOperand ArgB;
};

// A list that grows by a quarter plus 32 entries when it runs out of room
// (or to the needed count when that is larger); a failed allocation ends
// the process through ReportMemoryError. Only for plain data: entries are
// moved as bytes and new entries start zeroed.
template <typename T>
class GrowableList {
  static_assert(std::is_trivially_copyable<T>::value, "GrowableList holds plain data only");

 public:
  GrowableList() = default;
  ~GrowableList() { std::free(Items); }
  GrowableList(const GrowableList&) = delete;
  GrowableList& operator=(const GrowableList&) = delete;

  uint32_t Count() const { return Used; }
  T* Data() { return Items; }
  const T* Data() const { return Items; }
  T& operator[](uint32_t i) { return Items[i]; }
  const T& operator[](uint32_t i) const { return Items[i]; }

  void Reserve(uint32_t needed) {
    if (needed <= Capacity) return;
    uint64_t grown = uint64_t(Capacity) + Capacity / 4 + 32;
    if (grown < needed) grown = needed;
    if (grown > 0xFFFFFFFFu / sizeof(T)) ReportMemoryError();
    T* items = static_cast<T*>(std::realloc(Items, size_t(grown) * sizeof(T)));
    if (items == nullptr) ReportMemoryError();
    Items = items;
    Capacity = uint32_t(grown);
  }
  // New entries are zero bytes.
  void Resize(uint32_t count) {
    Reserve(count);
    if (count > Used) std::memset(static_cast<void*>(Items + Used), 0, size_t(count - Used) * sizeof(T));
    Used = count;
  }
  void Append(const T& item) {
    Reserve(Used + 1);
    Items[Used++] = item;
  }
  void Assign(const T* items, uint32_t count) {
    Resize(count);
    if (count > 0) std::memcpy(static_cast<void*>(Items), items, size_t(count) * sizeof(T));
  }
  // Empties the list and gives its memory back.
  void Clear() {
    std::free(Items);
    Items = nullptr;
    Used = Capacity = 0;
  }

 private:
  T* Items = nullptr;
  uint32_t Used = 0;
  uint32_t Capacity = 0;
};

// A parsed program, or one run of it. A definition owns Commands; a run
// refers to its definition's commands through SharedCommands, so that what
// a run changes in them (immediates written to, the RET that disables a
// failed program) holds for every later run of the definition.
struct FilterProgram {
  GrowableList<VmCommand> Commands;
  VmCommand* SharedCommands = nullptr;
  uint32_t CommandCount = 0;
  GrowableList<uint8_t> ConstData;
  GrowableList<uint8_t> ParamData;
  uint32_t InitRegisters[7] = {};
  // The result of the last run: a place in VM memory and a size.
  uint8_t* OutputData = nullptr;
  uint32_t OutputSize = 0;
};

// A bit reader, most significant bit first, over at most 32768 bytes of
// byte code or of a filter record body. Behind the loaded bytes lie
// CODE_READER_MARGIN zero bytes: a parse may read a little beyond its last
// byte (the final command, the fields of a short record), and those reads
// stay inside the buffer and see zeros on every run. Callers that need to
// know compare BytePos with the loaded size.
//
// Why not the decoder's BitReader: that one checks nothing, for speed, and
// relies on the decoder refilling its buffer before every symbol; byte
// code and record bodies are parsed whole, with no refill behind them, from
// hostile input, so this reader stops its position at the margin instead.
// Both read bits the same way (PeekBits16At and AdvanceBits).
constexpr uint32_t CODE_READER_MARGIN = 32;
class CodeBitReader {
 public:
  CodeBitReader() = default;
  ~CodeBitReader() { std::free(Buffer); }
  CodeBitReader(const CodeBitReader&) = delete;
  CodeBitReader& operator=(const CodeBitReader&) = delete;

  // Copies min(size, 32768) bytes in and rewinds; returns the count copied.
  uint32_t Load(const uint8_t* bytes, uint32_t size);

  // The peek's four-byte load at the stopped position still falls inside
  // the margin.
  uint32_t PeekBits16() const { return PeekBits16At(Buffer, BytePos, BitPos); }
  // Consumes n bits, n from 0 to 16. Past half the margin the position
  // stops moving, so no amount of reading leaves the buffer.
  void SkipBits(uint32_t n) {
    AdvanceBits(BytePos, BitPos, n);
    if (BytePos > int32_t(Loaded + CODE_READER_MARGIN / 2)) BytePos = int32_t(Loaded + CODE_READER_MARGIN / 2);
  }
  uint32_t ReadBits(uint32_t n) {
    const uint32_t value = PeekBits16() >> (16 - n);
    SkipBits(n);
    return value;
  }

  uint8_t* Buffer = nullptr;
  int32_t BytePos = 0;
  uint32_t BitPos = 0;
  uint32_t Loaded = 0;
};

// The variable-length numbers of byte code and filter records; works on
// any reader with PeekBits16 and SkipBits (the decoder's BitReader too).
template <typename Reader>
uint32_t ReadVmNumber(Reader& input) {
  const uint32_t v = input.PeekBits16();
  switch (v & 0xC000) {
    case 0:
      input.SkipBits(6);
      return (v >> 10) & 0xF;
    case 0x4000:
      if ((v & 0x3C00) == 0) {
        input.SkipBits(14);
        return 0xFFFFFF00u | ((v >> 2) & 0xFF);
      }
      input.SkipBits(10);
      return (v >> 6) & 0xFF;
    case 0x8000: {
      input.SkipBits(2);
      const uint32_t value = input.PeekBits16();
      input.SkipBits(16);
      return value;
    }
    default: {
      input.SkipBits(2);
      const uint32_t high = input.PeekBits16();
      input.SkipBits(16);
      const uint32_t low = input.PeekBits16();
      input.SkipBits(16);
      return (high << 16) | low;
    }
  }
}

class FilterVm {
 public:
  FilterVm() = default;
  ~FilterVm();
  FilterVm(const FilterVm&) = delete;
  FilterVm& operator=(const FilterVm&) = delete;

  // Allocates the memory (0x40000 + 4 bytes) and the parser's buffer on
  // first use; failure goes to ReportMemoryError.
  void AllocateMemory();
  bool HasMemory() const { return Memory != nullptr; }

  // Fills the program's Commands, CommandCount and ConstData from byte code.
  void ParseProgram(const uint8_t* code, uint32_t size, FilterProgram& program);
  // Runs the program on the memory as it is (the caller has copied the
  // block in) and sets its OutputData and OutputSize. The run may take
  // min(StepLimit, workLeft) steps; a standard filter run natively counts
  // one step per byte of its block. Returns the steps taken (a little more
  // than the limit where the last command before the check passed it).
  uint32_t RunFilterProgram(FilterProgram& program, uint32_t workLeft = uint32_t(FILTER_STEP_LIMIT));
  // Moves min(count, 0x40000 - position) bytes to position, unless position
  // is outside the memory or the bytes are already there.
  void CopyIntoVm(uint32_t position, const uint8_t* bytes, uint32_t count);
  // The standard filter the byte code is, by its length and CRC32.
  static FilterKind RecogniseFilter(const uint8_t* code, uint32_t size);

  // Operand parsing, exposed for the record reader and the tests.
  static void ReadOperand(CodeBitReader& input, VmOperand& operand, bool byteMode);

  uint8_t* Memory = nullptr;
  uint32_t R[8] = {};
  uint32_t Flags = 0;
  // Jumps a run may take. Always FILTER_STEP_LIMIT in the module; fuzz
  // targets lower it so that endless programs do not dominate their time.
  int32_t StepLimit = FILTER_STEP_LIMIT;

 private:
  // Interprets count commands from command 0 with a budget of limit steps;
  // false when the budget ran out. steps: what the run took.
  bool Interpret(VmCommand* commands, uint32_t count, int32_t limit, uint32_t& steps);
  uint8_t* Place(VmOperand& operand) {
    switch (operand.Kind) {
      case OPERAND_REG:
        return reinterpret_cast<uint8_t*>(&R[operand.Value]);
      case OPERAND_MEM:
        return Memory + (((operand.UsesRegister ? R[operand.Value] : 0) + operand.Displacement) & FILTER_MEMORY_MASK);
      default:
        return reinterpret_cast<uint8_t*>(&operand.Value);
    }
  }

  CodeBitReader Parser;
};

// Little-endian 32-bit access to VM memory (or any byte place).
inline uint32_t VmRead32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void VmWrite32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
