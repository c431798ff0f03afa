// Processor features the cryptography picks its fast paths by. Queried once
// (cpuid); on processors other than x86 every answer is false.
#pragma once

struct CryptCpuFeatures {
  bool Aes;   // AES-NI with SSE4.1
  bool Sha;   // SHA extensions with SSE4.1
};

const CryptCpuFeatures& GetCryptCpuFeatures();
