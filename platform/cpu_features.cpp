// cpuid query behind GetCpuFeatures. Compiled for every target; the
// x86 part only where the compiler targets x86 (32 or 64 bit).
#include "platform/cpu_features.h"

#if defined(__i386__) || defined(__x86_64__)
#include <cpuid.h>
#endif

namespace {

CpuFeatures QueryFeatures() {
  CpuFeatures features = {false, false, false};
#if defined(__i386__) || defined(__x86_64__)
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return features;
  const bool sse41 = (ecx & (1u << 19)) != 0;
  const bool ssse3 = (ecx & (1u << 9)) != 0;
  const bool aes = (ecx & (1u << 25)) != 0;
  features.Aes = aes && sse41;
  features.Clmul = (ecx & (1u << 1)) != 0 && sse41;
  if (__get_cpuid_max(0, nullptr) >= 7) {
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    const bool sha = (ebx & (1u << 29)) != 0;
    features.Sha = sha && sse41 && ssse3;
  }
#endif
  return features;
}

}  // namespace

const CpuFeatures& GetCpuFeatures() {
  static const CpuFeatures features = QueryFeatures();
  return features;
}
