// The portable half of the scan: turning a path as given into its archive name.
#include "pack/source_scan.h"

std::string ArchiveNameOf(const std::string& path, bool& warned) {
  warned = false;
  std::vector<std::string> parts;
  if (!path.empty() && path[0] == '/') warned = true;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(start, end - start);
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
