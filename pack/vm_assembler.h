// VmAssembler: turns filter programs written as text into the byte code the
// extractor's filter machine parses and runs.
//
// The packer transforms some data before compressing it (x86 call
// addresses, channel deltas) and sends along, in a filter record, the
// program that undoes the transform. Those programs are ours, written in
// the machine's instruction set in pack/filter_programs.cpp; this assembler
// keeps them readable and lets the tests check each one on the real
// machine.
//
// Source, one statement per line, ';' starts a comment:
//
//     .equ  OUTPUT_POS, 0x3C020    ; a named constant
//     .data 1, 2, 0xFF             ; constant data bytes (placed behind the
//                                  ; run's parameters in VM memory)
//   loop:                          ; a label: the number of the next command
//     cmp.b [r0-1], 0xE8           ; ".b": byte mode
//     jz    found                  ; jump and call targets: labels or
//                                  ; command numbers
//     mov   [OUTPUT_POS], r4
//
// Operands: r0 to r7 (sp is r7), numbers (decimal, 0x hex, negative ones in
// two's complement) or .equ names, and memory as [rN], [rN+n], [rN-n], [n].
// Mnemonics are those of the machine: mov cmp add sub jz jnz inc dec jmp
// xor and or test js jns jb jbe ja jae push pop call ret not shl shr sar
// neg pusha popa pushf popf movzx movsx xchg mul div adc sbb nop.
//
// Encoding choices: numbers take their shortest form; a jump target within
// -128 to 127 commands of the jump is coded relative, others absolute. The
// byte code starts with its check byte (the XOR of all the others). The
// last byte's padding bits parse as one more command after the program's
// end, so a program must never run off its last statement (end it with
// ret or a jump).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class VmAssembler {
 public:
  // Assembles source into code; on a mistake returns false and sets Error
  // to "line N: what".
  bool Assemble(const std::string& source, std::vector<uint8_t>& code);
  // Commands the program has (as written, without the RET the parser adds).
  uint32_t CommandCount = 0;
  std::string Error;
};
