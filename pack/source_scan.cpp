// The portable half of the scan: turning a path as given into its archive name.
#include "pack/source_scan.h"

#include <algorithm>

namespace {

// Turns Unix times into file times, caps entry times, and reduces a path to its archive name by
// stacking its parts; the three functions do not depend on one another.
constexpr uint64_t TICKS_PER_SECOND = 10000000ull;
constexpr int64_t SECONDS_1601_TO_1970 = 11644473600ll;

}  // namespace

// 1 second and 250 nanoseconds give (1 + 11644473600) * 10000000 + 2; the odd 50 nanoseconds are
// cut off.
FileTimeValue FileTimeOfUnix(int64_t seconds, uint32_t nanoseconds) {
  if (seconds <= -SECONDS_1601_TO_1970) return 1;  // before 1601: the earliest time there is (clamped to 1980 later)
  return static_cast<FileTimeValue>(seconds + SECONDS_1601_TO_1970) * TICKS_PER_SECOND + nanoseconds / 100;
}

void ClampModifiedTimes(std::vector<SourceEntry>& entries, FileTimeValue latest) {
  for (SourceEntry& entry : entries) entry.Entry.ModifiedTime = std::min(entry.Entry.ModifiedTime, latest);
}

std::string ArchiveNameOf(const std::string& path, bool& warned) {
  warned = false;
  std::vector<std::string> parts;
  if (!path.empty() && path[0] == '/') warned = true;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
    // In "a/../../b" the first ".." takes back "a" silently; the second finds no part left and
    // sets warned, so the name is "b".
    if (part == "..") {
      if (parts.empty())
        warned = true;
      else
        parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string name;
  for (const std::string& part : parts) {
    if (!name.empty()) name += '/';
    name += part;
  }
  return name;
}
