// The filter machine over arbitrary byte code: ParseProgram, then runs of
// the parsed program as filter records set them up.
//
// Input layout: byte 0 how many runs (1 to 4) share the definition, bytes
// 1-3 the block size (24 bits, so sizes beyond the memory occur), bytes 4-7
// the initial R0 (channel counts and widths for the standard filters). The
// rest is the byte code; its check byte is made right one time in two, and
// inputs of the standard filters' lengths are likely once the check byte
// matches, so the NATIVE path gets fuzzed along with the interpreter. A run
// must neither crash nor touch memory outside the VM's 0x40004 bytes (the
// sanitizers watch), and every output block must lie inside the memory.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz/support/fuzz_front_end.h"
#include "unpack/filter_vm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 9) return 0;
  ResetFuzzProcess();
  static FilterVm vm;
  vm.AllocateMemory();
  // An endless program is stopped all the same, just sooner.
  vm.StepLimit = 200000;
  const uint32_t runs = 1 + (data[0] & 3);
  const uint32_t blockSize = uint32_t(data[1]) | uint32_t(data[2]) << 8 | uint32_t(data[3]) << 16;
  uint32_t r0;
  std::memcpy(&r0, data + 4, 4);
  std::vector<uint8_t> code(data + 8, data + size);
  if (data[0] & 4) {
    uint8_t x = 0;
    for (size_t i = 1; i < code.size(); i++) x ^= code[i];
    code[0] = x;
  }

  FilterProgram definition;
  vm.ParseProgram(code.data(), uint32_t(code.size()), definition);
  for (uint32_t i = 0; i < runs; i++) {
    FilterProgram run;
    run.SharedCommands = definition.Commands.Data();
    run.CommandCount = definition.CommandCount;
    if (definition.ConstData.Count() > 0 && definition.ConstData.Count() < PARAM_AREA_SIZE)
      run.ConstData.Assign(definition.ConstData.Data(), definition.ConstData.Count());
    const uint32_t registers[7] = {r0, i, 0, PARAM_AREA_BASE, blockSize, i, i * 0x10000};
    std::memcpy(run.InitRegisters, registers, sizeof registers);
    run.ParamData.Resize(PARAM_FIXED_SIZE);
    std::memset(run.ParamData.Data(), 0, PARAM_FIXED_SIZE);
    for (int k = 0; k < 7; k++) VmWrite32(run.ParamData.Data() + 4 * k, registers[k]);
    VmWrite32(run.ParamData.Data() + PARAM_OUTPUT_SIZE, blockSize);
    VmWrite32(run.ParamData.Data() + PARAM_USE_COUNT, i);
    vm.RunFilterProgram(run);
    const uint64_t end = uint64_t(run.OutputData - vm.Memory) + run.OutputSize;
    if (run.OutputData < vm.Memory || end >= FILTER_MEMORY_SIZE) {
      std::fprintf(stderr, "output block [%lld, +%u) outside the memory\n",
                   static_cast<long long>(run.OutputData - vm.Memory), run.OutputSize);
      std::abort();
    }
    // A chained run sees the previous output at 0, as the window flush does.
    vm.CopyIntoVm(0, run.OutputData, run.OutputSize);
  }
  return 0;
}
