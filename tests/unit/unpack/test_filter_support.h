// Test helpers for the filter machine: operands and commands written
// directly (so that instruction tests do not depend on the parser), a
// commented writer for byte code bits (so that parser tests spell out each
// field), and byte code forged to a chosen length and CRC32 (to reach the
// standard filters without their original byte code).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "platform/crc32.h"
#include "unpack/filter_vm.h"

namespace filter_test {

inline VmOperand Reg(uint32_t r) {
  VmOperand o;
  o.Kind = OPERAND_REG;
  o.Value = r;
  return o;
}
inline VmOperand Imm(uint32_t v) {
  VmOperand o;
  o.Kind = OPERAND_IMM;
  o.Value = v;
  return o;
}
// [R[r] + displacement]
inline VmOperand Mem(uint32_t r, uint32_t displacement = 0) {
  VmOperand o;
  o.Kind = OPERAND_MEM;
  o.Value = r;
  o.Displacement = displacement;
  o.UsesRegister = true;
  return o;
}
// [address]
inline VmOperand Abs(uint32_t address) {
  VmOperand o;
  o.Kind = OPERAND_MEM;
  o.Displacement = address;
  return o;
}
inline VmCommand Cmd(uint32_t op, VmOperand a = VmOperand(), VmOperand b = VmOperand(), bool bytes = false) {
  VmCommand c;
  c.Operation = op;
  c.OnBytes = bytes;
  c.ArgA = a;
  c.ArgB = b;
  return c;
}
inline VmCommand CmdB(uint32_t op, VmOperand a, VmOperand b = VmOperand()) { return Cmd(op, a, b, true); }

// A definition built from commands; a RET is appended as the parser does.
inline void SetCommands(FilterProgram& program, std::initializer_list<VmCommand> commands) {
  program.Commands.Clear();
  program.CommandCount = 0;
  for (const VmCommand& c : commands) {
    program.Commands.Append(c);
    program.CommandCount++;
  }
  program.Commands.Append(Cmd(VM_RET));
  program.CommandCount++;
}

// Parameter data as a filter record lays it out for a block of `size`.
inline void SetParams(FilterProgram& program, uint32_t size) {
  program.ParamData.Resize(PARAM_FIXED_SIZE);
  std::memset(program.ParamData.Data(), 0, PARAM_FIXED_SIZE);
  std::memcpy(program.ParamData.Data(), program.InitRegisters, sizeof(program.InitRegisters));
  VmWrite32(program.ParamData.Data() + PARAM_OUTPUT_SIZE, size);
}

// Bits, most significant first, with the machine's number and operand
// encodings spelled out.
class CodeWriter {
 public:
  void Put(uint32_t value, uint32_t bits) {
    for (uint32_t i = bits; i-- > 0;) {
      if (Used == 0) Bytes.push_back(0);
      if ((value >> i) & 1) Bytes.back() |= uint8_t(0x80 >> Used);
      Used = (Used + 1) & 7;
    }
  }
  // The shortest form of a number (ReadVmNumber's table).
  void Number(uint32_t v) {
    if (v < 16) {
      Put(0, 2), Put(v, 4);
    } else if (v < 256) {
      Put(1, 2), Put(v, 8);
    } else if (v >= 0xFFFFFF00u) {
      Put(1, 2), Put(0, 4), Put(v & 0xFF, 8);
    } else if (v < 0x10000) {
      Put(2, 2), Put(v, 16);
    } else {
      Put(3, 2), Put(v >> 16, 16), Put(v & 0xFFFF, 16);
    }
  }
  void Opcode(uint32_t op) {
    if (op < 8)
      Put(op, 4);
    else
      Put(op + 24, 6);
  }
  void RegOperand(uint32_t r) { Put(8 | r, 4); }
  void ImmOperand(uint32_t v, bool byteMode) {
    Put(0, 2);
    if (byteMode)
      Put(v, 8);
    else
      Number(v);
  }
  void MemOperand(uint32_t r) { Put(2, 3), Put(r, 3); }                       // 010rrr
  void MemDispOperand(uint32_t r, uint32_t d) { Put(6, 4), Put(r, 3), Number(d); }  // 0110rrr
  void AbsOperand(uint32_t d) { Put(7, 4), Number(d); }                       // 0111
  // The byte code: the check byte (XOR of all others) in front of the bits.
  std::vector<uint8_t> Code(bool validCheck = true) const {
    std::vector<uint8_t> code;
    code.reserve(Bytes.size() + 1);
    code.push_back(0);
    for (uint8_t b : Bytes) code.push_back(b);
    uint8_t x = 0;
    for (size_t i = 1; i < code.size(); i++) x ^= code[i];
    code[0] = validCheck ? x : uint8_t(x ^ 0x5A);
    return code;
  }
  std::vector<uint8_t> Bytes;

 private:
  uint32_t Used = 0;
};

// The standard CRC32 (complemented) of bytes.
inline uint32_t Crc(const std::vector<uint8_t>& bytes) {
  return ~Crc32Update(0xFFFFFFFFu, bytes.data(), bytes.size());
}

// Byte code of the given length whose CRC32 is crc and whose check byte is
// right: the last four bytes are solved for the CRC (it is affine in them
// over GF(2)), and the first byte is tried until the check byte agrees.
inline std::vector<uint8_t> ForgeCode(uint32_t length, uint32_t crc, uint32_t seed = 1) {
  std::vector<uint8_t> code(length);
  uint32_t state = seed * 2654435761u + 12345;
  for (uint32_t attempt = 0; attempt < 100000; attempt++) {
    for (uint32_t i = 0; i + 4 < length; i++) {
      state = state * 1103515245u + 12345;
      code[i] = uint8_t(state >> 16);
    }
    auto crcWith = [&](uint32_t tail) {
      for (int k = 0; k < 4; k++) code[length - 4 + k] = uint8_t(tail >> (8 * k));
      return Crc(code);
    };
    // Columns: the CRC change each tail bit causes.
    const uint32_t zero = crcWith(0);
    uint32_t columns[32];
    for (int bit = 0; bit < 32; bit++) columns[bit] = crcWith(1u << bit) ^ zero;
    // Solve columns * tail = crc ^ zero by elimination.
    uint32_t rows[32];
    uint32_t combos[32];
    for (int bit = 0; bit < 32; bit++) rows[bit] = columns[bit], combos[bit] = 1u << bit;
    uint32_t want = crc ^ zero, tail = 0;
    bool solvable = true;
    for (int pivot = 31; pivot >= 0 && solvable; pivot--) {
      int found = -1;
      for (int r = 0; r < 32; r++)
        if (rows[r] != 0 && (rows[r] >> pivot) == 1) found = r;
      if (found < 0) {
        solvable = false;
        break;
      }
      for (int r = 0; r < 32; r++)
        if (r != found && ((rows[r] >> pivot) & 1)) rows[r] ^= rows[found], combos[r] ^= combos[found];
      if ((want >> pivot) & 1) want ^= rows[found], tail ^= combos[found];
      rows[found] = 0;
    }
    if (!solvable || want != 0) continue;
    if (crcWith(tail) != crc) continue;
    uint8_t x = 0;
    for (uint32_t i = 1; i < length; i++) x ^= code[i];
    if (x == code[0]) return code;
  }
  ADD_FAILURE() << "could not forge code of length " << length;
  return code;
}

}  // namespace filter_test

namespace filter_test {

// Small programs for record and window tests, written bit by bit.
// Invert: every byte of the block XOR 0xFF, in place.
//   0: mov r0, 0   1: cmp r0, r4   2: jae 6   3: xor.b [r0], 0xFF
//   4: inc r0      5: jmp 1        6: ret
inline std::vector<uint8_t> InvertProgram() {
  CodeWriter w;
  w.Put(0, 1);
  w.Opcode(VM_MOV), w.Put(0, 1), w.RegOperand(0), w.ImmOperand(0, false);
  w.Opcode(VM_CMP), w.Put(0, 1), w.RegOperand(0), w.RegOperand(4);
  w.Opcode(VM_JAE), w.ImmOperand(4, false);   // relative +4
  w.Opcode(VM_XOR), w.Put(1, 1), w.MemOperand(0), w.ImmOperand(0xFF, true);
  w.Opcode(VM_INC), w.Put(0, 1), w.RegOperand(0);
  w.Opcode(VM_JMP), w.ImmOperand(12, false);  // relative -4
  w.Opcode(VM_RET);
  return w.Code();
}

// DropFirst: the output starts one byte into the block and is one shorter.
//   0: mov [0x3C020], 1   1: sub [0x3C01C], 1   2: ret
inline std::vector<uint8_t> DropFirstProgram() {
  CodeWriter w;
  w.Put(0, 1);
  w.Opcode(VM_MOV), w.Put(0, 1), w.AbsOperand(PARAM_AREA_BASE + PARAM_OUTPUT_POS), w.ImmOperand(1, false);
  w.Opcode(VM_SUB), w.Put(0, 1), w.AbsOperand(PARAM_AREA_BASE + PARAM_OUTPUT_SIZE), w.ImmOperand(1, false);
  w.Opcode(VM_RET);
  return w.Code();
}

// A filter record body, field by field.
struct RecordBody {
  CodeWriter W;
  uint32_t Flags = 0;
  RecordBody& Number(uint32_t fieldValue) {  // filter number + 1 (0: clear all)
    Flags |= 0x80;
    W.Number(fieldValue);
    return *this;
  }
  RecordBody& Offset(uint32_t offset, bool far = false) {
    if (far) Flags |= 0x40;
    W.Number(offset);
    return *this;
  }
  RecordBody& Size(uint32_t size) {
    Flags |= 0x20;
    W.Number(size);
    return *this;
  }
  // Registers: pairs of register number and value, in increasing order.
  RecordBody& Registers(std::initializer_list<std::pair<uint32_t, uint32_t>> values) {
    Flags |= 0x10;
    uint32_t mask = 0;
    for (auto& v : values) mask |= 1u << v.first;
    W.Put(mask, 7);
    for (auto& v : values) W.Number(v.second);
    return *this;
  }
  RecordBody& Code(const std::vector<uint8_t>& code) {
    W.Number(uint32_t(code.size()));
    for (uint8_t b : code) W.Put(b, 8);
    return *this;
  }
  RecordBody& Data(const std::vector<uint8_t>& data) {
    Flags |= 0x08;
    W.Number(uint32_t(data.size()));
    for (uint8_t b : data) W.Put(b, 8);
    return *this;
  }
  const std::vector<uint8_t>& Bytes() const { return W.Bytes; }
  // The record as the LZ and PPM framings carry it: flag byte (with the
  // size code in its low three bits), size extension, body.
  std::vector<uint8_t> Framed() const {
    const uint32_t size = uint32_t(W.Bytes.size());
    std::vector<uint8_t> out;
    if (size <= 6) {
      out.push_back(uint8_t(Flags | (size - 1)));
    } else if (size <= 262) {
      out.push_back(uint8_t(Flags | 6));
      out.push_back(uint8_t(size - 7));
    } else {
      out.push_back(uint8_t(Flags | 7));
      out.push_back(uint8_t(size >> 8));
      out.push_back(uint8_t(size));
    }
    out.insert(out.end(), W.Bytes.begin(), W.Bytes.end());
    return out;
  }
};

}  // namespace filter_test
