// The seven standard filters, run natively instead of interpreting their
// byte code (FilterVm::RecogniseFilter knows them by length and CRC32).
//
// Each works on the machine as RunFilterProgram set it up: the block at
// address 0, its parameters in the registers (R[4] the block size), and the
// output position and size in the parameter area. They undo what a packer
// did before compressing: call addresses made absolute in x86 code (E8,
// E8E9), branch targets in Itanium bundles (ITANIUM), per-channel byte
// deltas (DELTA), predicted image bytes (RGB), adaptive audio prediction
// (AUDIO), and an escape coding of letter case (UPCASE).
//
// Every access stays inside the VM memory whatever the parameters are:
// each filter has a size limit, and parameters that would reach outside
// (an RGB row width below 3, a colour offset above 2, more channels than
// bytes) stop the filter early.
#pragma once

#include <cstdint>

class FilterVm;

// Runs the standard filter of that kind (1 to 7); other kinds do nothing.
void RunNativeFilter(FilterVm& vm, uint32_t kind);
