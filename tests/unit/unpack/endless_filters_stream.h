// An LZ stream whose filter records keep the filter machine busy: each of
// `runs` records defines a new filter number whose program loops until its
// run's step limit stops it, over a block of four literals of its own. A
// run that is stopped passes its block through, so a decoder that spends
// every run's full budget writes the literals unchanged, and the stream
// is a valid one; a few kilobytes of it cost a minute of work per thousand
// runs without a bound on the entry's filter work.
#pragma once

#include <vector>

#include "tests/unit/unpack/lz_test_support.h"
#include "tests/unit/unpack/test_filter_support.h"

namespace filter_test {

// jmp to itself, then the RET that is never reached.
inline std::vector<uint8_t> EndlessProgram() {
  CodeWriter w;
  w.Put(0, 1);
  w.Opcode(VM_JMP), w.ImmOperand(0, false);  // relative 0: itself
  w.Opcode(VM_RET);
  return w.Code();
}

// The packed stream, and in plain the bytes the entry holds.
inline std::vector<uint8_t> EndlessFiltersStream(uint32_t runs, std::vector<uint8_t>& plain) {
  UniformStream s;
  s.Header();
  plain.clear();
  for (uint32_t i = 0; i < runs; i++) {
    RecordBody r;
    r.Number(i + 1).Offset(0).Size(4).Code(EndlessProgram());
    s.Symbol(257);
    for (uint8_t b : r.Framed()) s.W.Put(b, 8);
    for (int k = 0; k < 4; k++) {
      const uint8_t b = uint8_t('a' + (i + k) % 26);
      s.Literal(b);
      plain.push_back(b);
    }
  }
  s.EndEntry(false);
  return s.W.Bytes;
}

}  // namespace filter_test
