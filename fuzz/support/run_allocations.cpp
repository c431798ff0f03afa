#include "fuzz/support/run_allocations.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OSTREL_RUN_BLOCKS 1
#endif
#endif

namespace {

// Only the thread of the run registers (the fuzzer's own threads allocate
// too), and only between the two calls.
thread_local bool t_Registering = false;

// Model memory (the window, the PPM model) is mapped by the decoder itself,
// past the allocator: the targets are linked with AllocateModelMemory and
// FreeModelMemory wrapped (fuzz/CMakeLists.txt), and the mappings of the run
// are kept here. A decoder holds a few at most.
struct Mapping {
  uint8_t* Memory;
  size_t Size;
};
constexpr int MAX_MAPPINGS = 64;
Mapping g_Mappings[MAX_MAPPINGS];
int g_MappingCount = 0;

}  // namespace

extern "C" uint8_t* __real__Z19AllocateModelMemorym(size_t size);
extern "C" void __real__Z15FreeModelMemoryPhm(uint8_t* memory, size_t size);

extern "C" uint8_t* __wrap__Z19AllocateModelMemorym(size_t size) {
  uint8_t* memory = __real__Z19AllocateModelMemorym(size);
  if (t_Registering && memory != nullptr && g_MappingCount < MAX_MAPPINGS) g_Mappings[g_MappingCount++] = {memory, size};
  return memory;
}

extern "C" void __wrap__Z15FreeModelMemoryPhm(uint8_t* memory, size_t size) {
  for (int i = 0; t_Registering && i < g_MappingCount; i++) {
    if (g_Mappings[i].Memory == memory) {
      g_Mappings[i] = g_Mappings[--g_MappingCount];
      break;
    }
  }
  __real__Z15FreeModelMemoryPhm(memory, size);
}

#ifndef OSTREL_RUN_BLOCKS

namespace {
void BeginRunBlocks() {}
void EndRunBlocks(bool) {}
}  // namespace

#else

#include <link.h>
#include <sanitizer/allocator_interface.h>
#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

namespace {

// The registry: open addressing over block addresses, in memory of its own
// (the hooks run inside the allocator and must not call it). A slot belongs
// to the current run only when it carries the run's number, so that each
// run starts with an empty table without clearing it. A freed block's slot
// is struck rather than emptied, which keeps the probe chains whole; struck
// slots count towards the load, and a run that fills the table to three
// quarters registers nothing more (what it allocates then is not freed).
constexpr int SLOT_BITS = 17;
constexpr size_t SLOTS = size_t(1) << SLOT_BITS;
constexpr size_t MAX_USED = SLOTS / 4 * 3;
const volatile void* const STRUCK = reinterpret_cast<const volatile void*>(1);

struct Slot {
  const volatile void* Block;
  uint64_t Run;
};

Slot* g_Slots = nullptr;
uint64_t g_Run = 0;
size_t g_Used = 0;

size_t Home(const volatile void* block) {
  return size_t((uint64_t(reinterpret_cast<uintptr_t>(block)) >> 4) * 0x9E3779B97F4A7C15ull >> (64 - SLOT_BITS));
}

void OnAllocate(const volatile void* block, size_t) {
  if (!t_Registering || block == nullptr || g_Used >= MAX_USED) return;
  size_t i = Home(block);
  while (g_Slots[i].Run == g_Run) i = (i + 1) & (SLOTS - 1);
  g_Slots[i] = {block, g_Run};
  g_Used++;
}

void OnFree(const volatile void* block) {
  if (!t_Registering || block == nullptr) return;
  for (size_t i = Home(block); g_Slots[i].Run == g_Run; i = (i + 1) & (SLOTS - 1)) {
    if (g_Slots[i].Block == block) {
      g_Slots[i].Block = STRUCK;
      return;
    }
  }
}

// The executable's code: the fuzz target with the code under test linked
// in, as opposed to the system libraries.
struct CodeRange {
  uintptr_t Begin = 0;
  uintptr_t End = 0;
};
constexpr int MAX_CODE_RANGES = 8;
CodeRange g_Code[MAX_CODE_RANGES];
int g_CodeRanges = 0;

int FindProgramCode(dl_phdr_info* info, size_t, void*) {
  // The first object listed is the program itself.
  for (int i = 0; i < info->dlpi_phnum && g_CodeRanges < MAX_CODE_RANGES; i++) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    if (segment.p_type != PT_LOAD || (segment.p_flags & PF_X) == 0) continue;
    const uintptr_t begin = info->dlpi_addr + segment.p_vaddr;
    g_Code[g_CodeRanges++] = {begin, begin + segment.p_memsz};
  }
  return 1;
}

bool InProgram(const void* pc) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(pc);
  for (int i = 0; i < g_CodeRanges; i++)
    if (at >= g_Code[i].Begin && at < g_Code[i].End) return true;
  return false;
}

// Whether the code under test allocated the block for itself: the
// allocator's entry and the callers above it (the module's operator new
// passes through two frames of its own) all lie in the program. A block a
// system library asked for has one of that library's frames there.
bool AllocatedByProgram(const volatile void* block) {
  constexpr size_t CALLERS = 4;
  void* trace[CALLERS];
  int thread = 0;
  const size_t frames = __asan_get_alloc_stack(const_cast<void*>(block), trace, CALLERS, &thread);
  if (frames < CALLERS) return false;
  for (size_t i = 0; i < CALLERS; i++)
    if (!InProgram(trace[i])) return false;
  return true;
}

void BeginRunBlocks() {
  if (g_Slots == nullptr) {
    void* memory = mmap(nullptr, SLOTS * sizeof(Slot), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) std::abort();
    g_Slots = static_cast<Slot*>(memory);
    dl_iterate_phdr(FindProgramCode, nullptr);
    if (__sanitizer_install_malloc_and_free_hooks(OnAllocate, OnFree) == 0) std::abort();
  }
  g_Run++;
  g_Used = 0;
}

void EndRunBlocks(bool freeLeftOver) {
  if (!freeLeftOver) return;
  for (size_t i = 0; i < SLOTS; i++) {
    const Slot slot = g_Slots[i];
    if (slot.Run != g_Run || slot.Block == STRUCK) continue;
    if (AllocatedByProgram(slot.Block)) std::free(const_cast<void*>(slot.Block));
  }
}

}  // namespace

#endif

void BeginRunAllocations() {
  BeginRunBlocks();
  g_MappingCount = 0;
  t_Registering = true;
}

void EndRunAllocations(bool freeLeftOver) {
  t_Registering = false;
  EndRunBlocks(freeLeftOver);
  if (freeLeftOver)
    for (int i = 0; i < g_MappingCount; i++) __real__Z15FreeModelMemoryPhm(g_Mappings[i].Memory, g_Mappings[i].Size);
  g_MappingCount = 0;
}
