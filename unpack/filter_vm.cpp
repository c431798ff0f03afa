// The filter machine: byte code parsing, the interpreter with its flag rules
// and budget, and the set-up and read-back of a run. See filter_vm.h for the
// memory map.
#include "unpack/filter_vm.h"

#include "platform/crc32.h"
#include "unpack/standard_filters.h"

// Per opcode: operand count, byte-mode bit, jump, call or return.
const uint8_t VM_OPCODE_PROPERTIES[VM_PARSED_OPCODES] = {
    /* MOV   */ 2 | OPCODE_BYTE_MODE, /* CMP   */ 2 | OPCODE_BYTE_MODE,
    /* ADD   */ 2 | OPCODE_BYTE_MODE, /* SUB   */ 2 | OPCODE_BYTE_MODE,
    /* JZ    */ 1 | OPCODE_JUMP,      /* JNZ   */ 1 | OPCODE_JUMP,
    /* INC   */ 1 | OPCODE_BYTE_MODE, /* DEC   */ 1 | OPCODE_BYTE_MODE,
    /* JMP   */ 1 | OPCODE_JUMP,      /* XOR   */ 2 | OPCODE_BYTE_MODE,
    /* AND   */ 2 | OPCODE_BYTE_MODE, /* OR    */ 2 | OPCODE_BYTE_MODE,
    /* TEST  */ 2 | OPCODE_BYTE_MODE, /* JS    */ 1 | OPCODE_JUMP,
    /* JNS   */ 1 | OPCODE_JUMP,      /* JB    */ 1 | OPCODE_JUMP,
    /* JBE   */ 1 | OPCODE_JUMP,      /* JA    */ 1 | OPCODE_JUMP,
    /* JAE   */ 1 | OPCODE_JUMP,      /* PUSH  */ 1,
    /* POP   */ 1,                    /* CALL  */ 1 | OPCODE_CALL,
    /* RET   */ 0 | OPCODE_CALL,      /* NOT   */ 1 | OPCODE_BYTE_MODE,
    /* SHL   */ 2 | OPCODE_BYTE_MODE, /* SHR   */ 2 | OPCODE_BYTE_MODE,
    /* SAR   */ 2 | OPCODE_BYTE_MODE, /* NEG   */ 1 | OPCODE_BYTE_MODE,
    /* PUSHA */ 0,                    /* POPA  */ 0,
    /* PUSHF */ 0,                    /* POPF  */ 0,
    /* MOVZX */ 2,                    /* MOVSX */ 2,
    /* XCHG  */ 2 | OPCODE_BYTE_MODE, /* MUL   */ 2 | OPCODE_BYTE_MODE,
    /* DIV   */ 2 | OPCODE_BYTE_MODE, /* ADC   */ 2 | OPCODE_BYTE_MODE,
    /* SBB   */ 2 | OPCODE_BYTE_MODE, /* NOP   */ 0,
};

namespace {

// The seven standard filters, known by the length and CRC32 of their code,
// and after them the x86 call and channel delta programs of our own packer.
// Those two compute exactly what E8E9 and DELTA compute, for every block
// and register value, so running them natively changes no output; it only
// spares the interpreter, which would otherwise spend several commands on
// every byte of every packed executable.
struct KnownFilter {
  uint32_t Length;
  uint32_t Crc;
  FilterKind Kind;
};
constexpr KnownFilter KNOWN_FILTERS[] = {
    {53, 0xAD576887u, FILTER_E8},     {57, 0x3CD7E57Eu, FILTER_E8E9},   {120, 0x3769893Fu, FILTER_ITANIUM},
    {29, 0x0E06077Du, FILTER_DELTA},  {149, 0x1C2C5DC8u, FILTER_RGB},   {216, 0xBC85E701u, FILTER_AUDIO},
    {40, 0x46B9C560u, FILTER_UPCASE}, {81, 0x796C7793u, FILTER_E8E9},   {53, 0x06B14B2Bu, FILTER_DELTA},
};

inline uint32_t ZeroSign(uint32_t r) { return r == 0 ? FLAG_Z : (r & FLAG_S); }

void AppendReturn(FilterProgram& program) {
  VmCommand ret;
  ret.Operation = VM_RET;
  program.Commands.Append(ret);
  program.CommandCount++;
}

}  // namespace

uint32_t CodeBitReader::Load(const uint8_t* bytes, uint32_t size) {
  if (Buffer == nullptr) {
    Buffer = static_cast<uint8_t*>(std::malloc(FILTER_CODE_BUFFER_SIZE + CODE_READER_MARGIN));
    if (Buffer == nullptr) ReportMemoryError();
  }
  Loaded = size < FILTER_CODE_BUFFER_SIZE ? size : FILTER_CODE_BUFFER_SIZE;
  if (Loaded > 0) std::memcpy(Buffer, bytes, Loaded);
  std::memset(Buffer + Loaded, 0, CODE_READER_MARGIN);
  BytePos = 0;
  BitPos = 0;
  return Loaded;
}

FilterVm::~FilterVm() { std::free(Memory); }

void FilterVm::AllocateMemory() {
  if (Memory != nullptr) return;
  Memory = static_cast<uint8_t*>(std::malloc(FILTER_MEMORY_SIZE + FILTER_MEMORY_SPARE));
  if (Memory == nullptr) ReportMemoryError();
  // Programs may read memory no run has written; zeroing it once makes what
  // they find the same on every extraction.
  std::memset(Memory, 0, FILTER_MEMORY_SIZE + FILTER_MEMORY_SPARE);
}

FilterKind FilterVm::RecogniseFilter(const uint8_t* code, uint32_t size) {
  const uint32_t crc = ~Crc32Update(0xFFFFFFFFu, code, size);
  for (const KnownFilter& known : KNOWN_FILTERS)
    if (known.Length == size && known.Crc == crc) return known.Kind;
  return FILTER_NONE;
}

void FilterVm::ReadOperand(CodeBitReader& input, VmOperand& operand, bool byteMode) {
  const uint32_t v = input.PeekBits16();
  operand.Displacement = 0;
  operand.UsesRegister = false;
  if (v & 0x8000) {
    operand.Kind = OPERAND_REG;
    operand.Value = (v >> 12) & 7;
    input.SkipBits(4);
  } else if ((v & 0xC000) == 0) {
    operand.Kind = OPERAND_IMM;
    if (byteMode) {
      operand.Value = (v >> 6) & 0xFF;
      input.SkipBits(10);
    } else {
      input.SkipBits(2);
      operand.Value = ReadVmNumber(input);
    }
  } else {
    operand.Kind = OPERAND_MEM;
    if ((v & 0x2000) == 0) {
      operand.Value = (v >> 10) & 7;
      operand.UsesRegister = true;
      input.SkipBits(6);
    } else if ((v & 0x1000) == 0) {
      operand.Value = (v >> 9) & 7;
      operand.UsesRegister = true;
      input.SkipBits(7);
      operand.Displacement = ReadVmNumber(input);
    } else {
      operand.Value = 0;
      input.SkipBits(4);
      operand.Displacement = ReadVmNumber(input);
    }
  }
}

void FilterVm::ParseProgram(const uint8_t* code, uint32_t size, FilterProgram& program) {
  AllocateMemory();
  program.Commands.Clear();
  program.ConstData.Clear();
  program.CommandCount = 0;

  // Code longer than the parser's buffer cannot be parsed whole; like code
  // that fails its check it becomes a single RET, a pass-through.
  if (size == 0 || size > FILTER_CODE_BUFFER_SIZE) {
    AppendReturn(program);
    return;
  }
  Parser.Load(code, size);
  uint8_t x = 0;
  for (uint32_t i = 1; i < size; i++) x ^= code[i];
  Parser.SkipBits(8);

  if (x == code[0]) {
    const FilterKind kind = RecogniseFilter(code, size);
    int32_t end = int32_t(size);
    if (kind != FILTER_NONE) {
      VmCommand native;
      native.Operation = VM_NATIVE;
      native.ArgA.Value = kind;
      program.Commands.Append(native);
      program.CommandCount++;
      end = 0;
    }
    if (Parser.ReadBits(1)) {
      const uint32_t n = ReadVmNumber(Parser) + 1;
      for (uint32_t i = 0; i < n && Parser.BytePos < end; i++) program.ConstData.Append(uint8_t(Parser.ReadBits(8)));
    }
    while (Parser.BytePos < end) {
      VmCommand command;
      const uint32_t v = Parser.PeekBits16();
      if ((v & 0x8000) == 0) {
        command.Operation = v >> 12;
        Parser.SkipBits(4);
      } else {
        command.Operation = (v >> 10) - 24;
        Parser.SkipBits(6);
      }
      const uint8_t properties = VM_OPCODE_PROPERTIES[command.Operation];
      command.OnBytes = (properties & OPCODE_BYTE_MODE) ? Parser.ReadBits(1) != 0 : false;
      const uint32_t operands = properties & OPCODE_OPERAND_MASK;
      if (operands >= 1) ReadOperand(Parser, command.ArgA, command.OnBytes);
      if (operands == 2) ReadOperand(Parser, command.ArgB, command.OnBytes);
      // Targets at 256 and above are absolute command numbers; smaller ones
      // are relative to this command, from -128 to 127, coded so that the
      // short forward jumps of small loops take the fewest bits.
      if ((properties & (OPCODE_JUMP | OPCODE_CALL)) && command.ArgA.Kind == OPERAND_IMM) {
        uint32_t t = command.ArgA.Value;
        if (t >= 256) {
          t -= 256;
        } else {
          if (t >= 136)
            t -= 264;
          else if (t >= 16)
            t -= 8;
          else if (t >= 8)
            t -= 16;
          t += program.CommandCount;
        }
        command.ArgA.Value = t;
      }
      program.Commands.Append(command);
      program.CommandCount++;
    }
  }
  AppendReturn(program);
}

void FilterVm::CopyIntoVm(uint32_t position, const uint8_t* bytes, uint32_t count) {
  if (Memory == nullptr || count == 0 || position >= FILTER_MEMORY_SIZE || bytes == Memory + position) return;
  const uint32_t room = FILTER_MEMORY_SIZE - position;
  std::memmove(Memory + position, bytes, count < room ? count : room);
}

uint32_t FilterVm::RunFilterProgram(FilterProgram& program, uint32_t workLeft) {
  AllocateMemory();
  std::memcpy(R, program.InitRegisters, sizeof(program.InitRegisters));
  const uint32_t params = program.ParamData.Count() < PARAM_AREA_SIZE ? program.ParamData.Count() : PARAM_AREA_SIZE;
  if (params > 0) std::memcpy(Memory + PARAM_AREA_BASE, program.ParamData.Data(), params);
  const uint32_t constRoom = PARAM_AREA_SIZE - params;
  const uint32_t constants = program.ConstData.Count() < constRoom ? program.ConstData.Count() : constRoom;
  if (constants > 0) std::memcpy(Memory + PARAM_AREA_BASE + params, program.ConstData.Data(), constants);
  R[7] = FILTER_MEMORY_SIZE;
  Flags = 0;

  VmCommand* commands = program.SharedCommands != nullptr ? program.SharedCommands : program.Commands.Data();
  const int32_t limit = workLeft < uint32_t(StepLimit) ? int32_t(workLeft) : StepLimit;
  uint32_t steps = 0;
  if (commands != nullptr && program.CommandCount > 0 && !Interpret(commands, program.CommandCount, limit, steps)) {
    // A program that ran out of budget is taken as broken: from now on every
    // run of its definition passes its block through unchanged.
    commands[0].Operation = VM_RET;
  }

  uint32_t pos = VmRead32(Memory + PARAM_AREA_BASE + PARAM_OUTPUT_POS) & FILTER_MEMORY_MASK;
  uint32_t size = VmRead32(Memory + PARAM_AREA_BASE + PARAM_OUTPUT_SIZE) & FILTER_MEMORY_MASK;
  if (pos + size >= FILTER_MEMORY_SIZE) pos = size = 0;
  program.OutputData = Memory + pos;
  program.OutputSize = size;
  return steps;
}

namespace {

// Operand access in word or byte mode: byte-mode values are zero-extended,
// and byte-mode stores keep the other bytes of a register.
template <bool Bytes>
inline uint32_t Get(const uint8_t* p) {
  return Bytes ? uint32_t(*p) : VmRead32(p);
}
template <bool Bytes>
inline void Set(uint8_t* p, uint32_t v) {
  if (Bytes)
    *p = uint8_t(v);
  else
    VmWrite32(p, v);
}

// Commands with the byte-mode bit set are dispatched as their opcode plus
// this, so that each mode has a case of its own.
constexpr uint32_t BYTE_CASE = 0x40;

}  // namespace

// The dispatch loop. Each command resolves its two operand places first
// (memory addresses from the registers as they are now), then executes. A
// command that does not jump costs one step of the budget without a check;
// every jump that stays inside the program costs one and checks, so an
// endless program is stopped within StepLimit jumps.
//
// Fast path: the instructions with a byte mode go through Arithmetic, one
// instance per mode, so that no access tests the mode; the rest are
// handled here. Every place is inside the memory, the registers or the
// command itself (see Place), so nothing is checked per access.
bool FilterVm::Interpret(VmCommand* commands, uint32_t count, int32_t limit, uint32_t& steps) {
  int32_t budget = limit;
  uint32_t ip = 0;
  uint8_t* const memory = Memory;
  // Every way out goes through here, so that the steps are always counted.
#define END_RUN(RESULT)                  \
  do {                                   \
    steps = uint32_t(limit - budget);    \
    return RESULT;                       \
  } while (false)
  for (;;) {
    if (ip >= count) END_RUN(true);
    VmCommand& command = commands[ip];
    uint8_t* const pa = Place(command.ArgA);
    uint8_t* const pb = Place(command.ArgB);
    uint32_t target = 0;

// One case for word mode and one for byte mode; the body sees the mode as
// the constant B.
#define BOTH_MODES(OP, BODY)           \
  case OP: {                           \
    constexpr bool B = false;          \
    BODY                               \
    break;                             \
  }                                    \
  case OP + BYTE_CASE: {               \
    constexpr bool B = true;           \
    BODY                               \
    break;                             \
  }
#define JUMP_IF(CONDITION)                  \
  if (!(CONDITION)) break;                  \
  target = VmRead32(pa);                    \
  if (target >= count) END_RUN(true);       \
  if (--budget <= 0) END_RUN(false);        \
  ip = target;                              \
  continue;

    switch (command.Operation + (command.OnBytes ? BYTE_CASE : 0)) {
      BOTH_MODES(VM_MOV, Set<B>(pa, Get<B>(pb));)
      BOTH_MODES(VM_CMP, {
        const uint32_t a = Get<B>(pa);
        const uint32_t r = a - Get<B>(pb);
        Flags = r == 0 ? FLAG_Z : ((r > a ? FLAG_C : 0) | (r & FLAG_S));
      })
      BOTH_MODES(VM_ADD, {
        const uint32_t a = Get<B>(pa);
        const uint32_t r = a + Get<B>(pb);
        Flags = r == 0 ? FLAG_Z : ((r < a ? FLAG_C : 0) | (r & FLAG_S));
        Set<B>(pa, r);
      })
      BOTH_MODES(VM_SUB, {
        const uint32_t a = Get<B>(pa);
        const uint32_t r = a - Get<B>(pb);
        Flags = r == 0 ? FLAG_Z : ((r > a ? FLAG_C : 0) | (r & FLAG_S));
        Set<B>(pa, r);
      })
      BOTH_MODES(VM_ADC, {
        const uint32_t a = Get<B>(pa);
        const uint32_t c = Flags & FLAG_C;
        const uint32_t r = a + Get<B>(pb) + c;
        Flags = r == 0 ? FLAG_Z : (((r < a || (r == a && c)) ? FLAG_C : 0) | (r & FLAG_S));
        Set<B>(pa, r);
      })
      BOTH_MODES(VM_SBB, {
        const uint32_t a = Get<B>(pa);
        const uint32_t c = Flags & FLAG_C;
        const uint32_t r = a - Get<B>(pb) - c;
        Flags = r == 0 ? FLAG_Z : (((r > a || (r == a && c)) ? FLAG_C : 0) | (r & FLAG_S));
        Set<B>(pa, r);
      })
      BOTH_MODES(VM_INC, {
        const uint32_t r = Get<B>(pa) + 1;
        Set<B>(pa, r);
        Flags = ZeroSign(r);
      })
      BOTH_MODES(VM_DEC, {
        const uint32_t r = Get<B>(pa) - 1;
        Set<B>(pa, r);
        Flags = ZeroSign(r);
      })
      BOTH_MODES(VM_NEG, {
        const uint32_t r = 0 - Get<B>(pa);
        Set<B>(pa, r);
        Flags = r == 0 ? FLAG_Z : (FLAG_C | (r & FLAG_S));
      })
      BOTH_MODES(VM_XOR, {
        const uint32_t r = Get<B>(pa) ^ Get<B>(pb);
        Set<B>(pa, r);
        Flags = ZeroSign(r);
      })
      BOTH_MODES(VM_AND, {
        const uint32_t r = Get<B>(pa) & Get<B>(pb);
        Set<B>(pa, r);
        Flags = ZeroSign(r);
      })
      BOTH_MODES(VM_OR, {
        const uint32_t r = Get<B>(pa) | Get<B>(pb);
        Set<B>(pa, r);
        Flags = ZeroSign(r);
      })
      BOTH_MODES(VM_TEST, Flags = ZeroSign(Get<B>(pa) & Get<B>(pb));)
      BOTH_MODES(VM_NOT, Set<B>(pa, ~Get<B>(pa));)
      // Shift counts use their low five bits, for the shift and for the
      // place the carry is taken from; a count of 0 takes the carry from
      // the bit a count of 32 would have shifted out last.
      BOTH_MODES(VM_SHL, {
        const uint32_t a = Get<B>(pa);
        const uint32_t b = Get<B>(pb);
        const uint32_t r = a << (b & 31);
        Flags = ZeroSign(r) | (((a << ((b - 1) & 31)) & 0x80000000u) ? FLAG_C : 0);
        Set<B>(pa, r);
      })
      BOTH_MODES(VM_SHR, {
        const uint32_t a = Get<B>(pa);
        const uint32_t b = Get<B>(pb);
        const uint32_t r = a >> (b & 31);
        Flags = ZeroSign(r) | (((a >> ((b - 1) & 31)) & 1) ? FLAG_C : 0);
        Set<B>(pa, r);
      })
      BOTH_MODES(VM_SAR, {
        const uint32_t a = Get<B>(pa);
        const uint32_t b = Get<B>(pb);
        const uint32_t r = uint32_t(int32_t(a) >> (b & 31));
        Flags = ZeroSign(r) | (((a >> ((b - 1) & 31)) & 1) ? FLAG_C : 0);
        Set<B>(pa, r);
      })
      BOTH_MODES(VM_MUL, Set<B>(pa, Get<B>(pa) * Get<B>(pb));)
      BOTH_MODES(VM_DIV, {
        const uint32_t divisor = Get<B>(pb);
        if (divisor != 0) Set<B>(pa, Get<B>(pa) / divisor);
      })
      BOTH_MODES(VM_XCHG, {
        const uint32_t t = Get<B>(pa);
        Set<B>(pa, Get<B>(pb));
        Set<B>(pb, t);
      })
      case VM_JMP: JUMP_IF(true)
      case VM_JZ: JUMP_IF(Flags & FLAG_Z)
      case VM_JNZ: JUMP_IF(!(Flags & FLAG_Z))
      case VM_JS: JUMP_IF(Flags & FLAG_S)
      case VM_JNS: JUMP_IF(!(Flags & FLAG_S))
      case VM_JB: JUMP_IF(Flags & FLAG_C)
      case VM_JAE: JUMP_IF(!(Flags & FLAG_C))
      case VM_JBE: JUMP_IF(Flags & (FLAG_C | FLAG_Z))
      case VM_JA: JUMP_IF(!(Flags & (FLAG_C | FLAG_Z)))
      case VM_CALL:
        R[7] -= 4;
        VmWrite32(memory + (R[7] & FILTER_MEMORY_MASK), ip + 1);
        JUMP_IF(true)
      case VM_RET:
        if (R[7] >= FILTER_MEMORY_SIZE) END_RUN(true);
        target = VmRead32(memory + (R[7] & FILTER_MEMORY_MASK));
        if (target >= count) END_RUN(true);
        if (--budget <= 0) END_RUN(false);
        R[7] += 4;
        ip = target;
        continue;
      case VM_MOVZX:
        VmWrite32(pa, *pb);
        break;
      case VM_MOVSX:
        VmWrite32(pa, uint32_t(int32_t(int8_t(*pb))));
        break;
      case VM_PUSH:
        R[7] -= 4;
        VmWrite32(memory + (R[7] & FILTER_MEMORY_MASK), VmRead32(pa));
        break;
      case VM_POP:
        VmWrite32(pa, VmRead32(memory + (R[7] & FILTER_MEMORY_MASK)));
        R[7] += 4;
        break;
      case VM_PUSHF:
        R[7] -= 4;
        VmWrite32(memory + (R[7] & FILTER_MEMORY_MASK), Flags);
        break;
      case VM_POPF:
        Flags = VmRead32(memory + (R[7] & FILTER_MEMORY_MASK));
        R[7] += 4;
        break;
      case VM_PUSHA:
        for (uint32_t i = 0; i < 8; i++) VmWrite32(memory + ((R[7] - 4 * (i + 1)) & FILTER_MEMORY_MASK), R[i]);
        R[7] -= 32;
        break;
      case VM_POPA: {
        const uint32_t sp = R[7];
        for (uint32_t i = 0; i < 8; i++) R[7 - i] = VmRead32(memory + ((sp + 4 * i) & FILTER_MEMORY_MASK));
        break;
      }
      case VM_NOP:
        break;
      case VM_NATIVE:
        // Native work is counted by the bytes a standard filter may touch
        // (none goes past the parameter area), so that many runs of it on
        // big blocks are bounded like interpreted ones.
        budget -= int32_t(R[4] < PARAM_AREA_BASE ? R[4] : PARAM_AREA_BASE);
        RunNativeFilter(*this, command.ArgA.Value);
        break;
      default:
        // Only the parser's opcodes and NATIVE exist; anything else means
        // the commands are not what the parser made.
        END_RUN(false);
    }
#undef BOTH_MODES
#undef JUMP_IF
    ip++;
    budget--;
  }
#undef END_RUN
}
