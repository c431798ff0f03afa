// The pack tests' archives come out the same on every run: their salts come
// from a seeded generator instead of the system's random source, so that a
// test of a wrong password meets the same bytes every time. The system's
// source is checked on its own (AesEncryptSalt).
#include <gtest/gtest.h>

#include <random>

#include "pack/aes_encrypt.h"

namespace {

std::mt19937 g_Salts;

bool SeededSalt(uint8_t salt[CRYPT_SALT_SIZE]) {
  for (int i = 0; i < CRYPT_SALT_SIZE; i++) salt[i] = static_cast<uint8_t>(g_Salts());
  return true;
}

class SeededSalts : public ::testing::Environment {
 public:
  void SetUp() override {
    g_Salts.seed(2024);
    g_SaltSource = SeededSalt;
  }
};

const ::testing::Environment* const g_Environment = ::testing::AddGlobalTestEnvironment(new SeededSalts);

}  // namespace
