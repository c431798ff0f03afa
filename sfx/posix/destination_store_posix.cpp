// The remembered destinations on POSIX: one "name=folder" line per value in
// $XDG_CONFIG_HOME/ostrel-sfx/destinations (~/.config when the variable is
// not an absolute path), the place the Windows module keeps in the registry.
//
// In a name, "\" and "=" are written as "\\" and "\="; the folder is the
// rest of the line as it stands. Names and folders holding a line break are
// not stored. The file is replaced as a whole through a new file and a
// rename, so that a failed or interrupted write leaves the old one intact,
// and a file that cannot be read is never overwritten.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "report/error_reporter.h"
#include "sfx/sfx_system.h"

namespace {

constexpr size_t STORE_PATH_SIZE = 4096;
// A store larger than this was not written by us: leave it alone.
constexpr size_t STORE_SIZE_LIMIT = 16u << 20;

const char STORE_FOLDER[] = "ostrel-sfx";
const char STORE_FILE[] = "destinations";

bool Append(char* destination, size_t size, const char* text) {
  const size_t used = std::strlen(destination);
  const size_t length = std::strlen(text);
  if (used + length >= size) return false;
  std::memcpy(destination + used, text, length + 1);
  return true;
}

// The store's folder (with its parents made when create is set).
bool StoreFolder(char* folder, bool create) {
  folder[0] = 0;
  const char* config = std::getenv("XDG_CONFIG_HOME");
  if (config != nullptr && config[0] == '/') {
    if (!Append(folder, STORE_PATH_SIZE, config)) return false;
  } else {
    const char* home = std::getenv("HOME");
    if (home == nullptr || home[0] != '/') return false;
    if (!Append(folder, STORE_PATH_SIZE, home) || !Append(folder, STORE_PATH_SIZE, "/.config")) return false;
  }
  if (!Append(folder, STORE_PATH_SIZE, "/") || !Append(folder, STORE_PATH_SIZE, STORE_FOLDER)) return false;
  if (!create) return true;
  // Every missing parent, then the folder itself, private to the user.
  for (char* p = folder + 1; *p != 0; p++) {
    if (*p != '/') continue;
    *p = 0;
    const int result = mkdir(folder, 0700);
    *p = '/';
    if (result != 0 && errno != EEXIST) return false;
  }
  return mkdir(folder, 0700) == 0 || errno == EEXIST;
}

enum LoadResult { LOAD_OK, LOAD_ABSENT, LOAD_FAILED };

// The whole store as a heap text (free with std::free), or none.
LoadResult LoadStore(const char* path, char** text, size_t* size) {
  *text = nullptr;
  *size = 0;
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? LOAD_ABSENT : LOAD_FAILED;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || static_cast<uint64_t>(info.st_size) > STORE_SIZE_LIMIT) {
    close(fd);
    return LOAD_FAILED;
  }
  const size_t expected = static_cast<size_t>(info.st_size);
  char* buffer = static_cast<char*>(std::malloc(expected + 1));
  if (buffer == nullptr) ReportMemoryError();
  size_t done = 0;
  while (done < expected) {
    const ssize_t n = read(fd, buffer + done, expected - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  close(fd);
  if (done != expected) {
    std::free(buffer);
    return LOAD_FAILED;
  }
  buffer[done] = 0;
  *text = buffer;
  *size = done;
  return LOAD_OK;
}

// Whether the line [line, end) stores the value name; *folder then points
// at its folder text.
bool LineHasName(const char* line, const char* end, const char* valueName, const char** folder) {
  const char* wanted = valueName;
  const char* p = line;
  while (p < end && *p != '=') {
    char c = *p++;
    if (c == '\\' && p < end) c = *p++;
    if (*wanted != c) return false;
    wanted++;
  }
  if (p == end || *wanted != 0) return false;
  *folder = p + 1;
  return true;
}

bool HasLineBreak(const char* text) { return std::strpbrk(text, "\r\n") != nullptr; }

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool ReadStoredDestination(const char* valueName, char* folder) {
  char path[STORE_PATH_SIZE];
  if (!StoreFolder(path, false) || !Append(path, sizeof path, "/") || !Append(path, sizeof path, STORE_FILE))
    return false;
  char* text = nullptr;
  size_t size = 0;
  if (LoadStore(path, &text, &size) != LOAD_OK) return false;
  bool found = false;
  for (const char* line = text; line < text + size && !found;) {
    const char* end = static_cast<const char*>(std::memchr(line, '\n', static_cast<size_t>(text + size - line)));
    if (end == nullptr) end = text + size;
    const char* stored = nullptr;
    if (LineHasName(line, end, valueName, &stored)) {
      size_t length = static_cast<size_t>(end - stored);
      if (length > 0 && stored[length - 1] == '\r') length--;  // a line edited elsewhere
      // As with the registry: a value that does not fit is not read.
      if (length < NAME_SIZE) {
        std::memcpy(folder, stored, length);
        folder[length] = 0;
        found = true;
      }
    }
    line = end + 1;
  }
  std::free(text);
  return found;
}

void WriteStoredDestination(const char* valueName, const char* folder) {
  if (valueName[0] == 0 || HasLineBreak(valueName) || HasLineBreak(folder)) return;
  char storeFolder[STORE_PATH_SIZE];
  char path[STORE_PATH_SIZE];
  if (!StoreFolder(storeFolder, true)) return;
  path[0] = 0;
  if (!Append(path, sizeof path, storeFolder) || !Append(path, sizeof path, "/") ||
      !Append(path, sizeof path, STORE_FILE))
    return;
  char* old = nullptr;
  size_t oldSize = 0;
  if (LoadStore(path, &old, &oldSize) == LOAD_FAILED) return;

  // The new line: the escaped name, "=", the folder, a line feed.
  const size_t nameLength = std::strlen(valueName);
  const size_t folderLength = std::strlen(folder);
  char* line = static_cast<char*>(std::malloc(2 * nameLength + folderLength + 3));
  if (line == nullptr) ReportMemoryError();
  size_t lineLength = 0;
  for (const char* p = valueName; *p != 0; p++) {
    if (*p == '\\' || *p == '=') line[lineLength++] = '\\';
    line[lineLength++] = *p;
  }
  line[lineLength++] = '=';
  std::memcpy(line + lineLength, folder, folderLength);
  lineLength += folderLength;
  line[lineLength++] = '\n';

  char temporary[STORE_PATH_SIZE];
  temporary[0] = 0;
  bool ok = Append(temporary, sizeof temporary, path) && Append(temporary, sizeof temporary, ".XXXXXX");
  const int fd = ok ? mkstemp(temporary) : -1;
  if (fd >= 0) {
    // Every other line is kept as it was; the value's old line goes.
    for (const char* p = old; ok && p != nullptr && p < old + oldSize;) {
      const char* end = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(old + oldSize - p)));
      const char* next = end != nullptr ? end + 1 : old + oldSize;
      const char* stored = nullptr;
      if (!LineHasName(p, end != nullptr ? end : next, valueName, &stored)) {
        ok = WriteAll(fd, p, static_cast<size_t>(next - p));
        if (ok && end == nullptr) ok = WriteAll(fd, "\n", 1);
      }
      p = next;
    }
    ok = ok && WriteAll(fd, line, lineLength) && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    if (!ok || rename(temporary, path) != 0) unlink(temporary);
  }
  std::free(line);
  std::free(old);
}
