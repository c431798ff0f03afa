// The module's allocation functions. Every allocation failure of the system
// goes to the one memory error path, so new never throws and never returns
// null; and the C++ runtime's throwing allocator, with the exception and
// unwinding machinery it drags in, stays out of the module.
#include <cstdlib>
#include <new>

#include "report/error_reporter.h"

namespace {

void* AllocateOrReport(size_t size) {
  void* memory = std::malloc(size == 0 ? 1 : size);
  if (memory == nullptr) ReportMemoryError();
  return memory;
}

}  // namespace

void* operator new(size_t size) { return AllocateOrReport(size); }
void* operator new[](size_t size) { return AllocateOrReport(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return AllocateOrReport(size); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return AllocateOrReport(size); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, size_t) noexcept { std::free(memory); }
