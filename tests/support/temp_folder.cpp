/*
 * Creates a randomly named folder under the system's temporary directory and deletes it when the
 * object goes, with helpers for whole files that report failure by their result.
 */
#include "tests/support/temp_folder.h"

#include <cstdio>
#include <filesystem>
#include <random>

namespace fs = std::filesystem;

TempFolder::TempFolder() {
  std::random_device random;
  const fs::path base = fs::temp_directory_path();
  for (;;) {
    const fs::path candidate = base / ("ostrel-test-" + std::to_string(random()));
    std::error_code error;
    // True only if this call made the folder, so a name already taken leads to another random
    // number.
    if (fs::create_directory(candidate, error)) {
      Root = candidate.string();
      break;
    }
  }
  Root += fs::path::preferred_separator == '\\' ? "\\" : "/";
}

TempFolder::~TempFolder() {
  // The error-code overloads keep file system errors from being thrown out of the destructor.
  std::error_code error;
  // Read-only files left by tests must not keep the folder alive.
  for (auto it = fs::recursive_directory_iterator(Root, error); !error && it != fs::recursive_directory_iterator();
       it.increment(error))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
  fs::remove_all(Root, error);
}

bool WriteWholeFile(const std::string& path, const std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && ok;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  // Cleared only after a successful open, so a missing file leaves the caller's string unchanged.
  bytes.clear();
  char buffer[65536];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, n);
  std::fclose(file);
  return true;
}

bool PathExists(const std::string& path) {
  std::error_code error;
  return fs::exists(fs::path(path), error);
}
