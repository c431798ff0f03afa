// Processor features the fast paths are picked by (CRC folding, AES, SHA).
// Queried once (cpuid); on processors other than x86 every answer is false.
#pragma once

struct CpuFeatures {
  bool Aes;    // AES-NI with SSE4.1
  bool Sha;    // SHA extensions with SSE4.1
  bool Clmul;  // carry-less multiplication with SSE4.1
};

const CpuFeatures& GetCpuFeatures();
