// Model memory on POSIX: an anonymous mapping (zero-filled by the system),
// aligned to 2 MB and marked for transparent huge pages where the system
// has them.
#include <sys/mman.h>

#include <cstdint>

#include "unpack/model_memory.h"

namespace {

constexpr size_t LARGE_PAGE = size_t(2) << 20;

size_t MappedSize(size_t size) { return (size + LARGE_PAGE - 1) & ~(LARGE_PAGE - 1); }

}  // namespace

uint8_t* AllocateModelMemory(size_t size) {
  const size_t mapped = MappedSize(size);
  // One large page more than needed, so that an aligned start exists; the
  // ends outside the aligned part go back at once.
  void* raw = mmap(nullptr, mapped + LARGE_PAGE, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + LARGE_PAGE - 1) & ~uintptr_t(LARGE_PAGE - 1);
  if (aligned > start) munmap(raw, aligned - start);
  const uintptr_t end = start + mapped + LARGE_PAGE;
  if (end > aligned + mapped) munmap(reinterpret_cast<void*>(aligned + mapped), end - (aligned + mapped));
#ifdef MADV_HUGEPAGE
  madvise(reinterpret_cast<void*>(aligned), mapped, MADV_HUGEPAGE);
#endif
  return reinterpret_cast<uint8_t*>(aligned);
}

void FreeModelMemory(uint8_t* memory, size_t size) {
  if (memory != nullptr) munmap(memory, MappedSize(size));
}
