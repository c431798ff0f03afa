// A fresh folder per test, removed with everything in it at the end, and
// small helpers to read and write whole files in it by 8-bit name.
#pragma once

#include <string>

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder's path in the system's form, with a trailing separator.
  const std::string& Path() const { return Root; }
  std::string operator/(const std::string& name) const { return Root + name; }

 private:
  std::string Root;
};

bool WriteWholeFile(const std::string& path, const std::string& bytes);
bool ReadWholeFile(const std::string& path, std::string& bytes);
bool PathExists(const std::string& path);
