// The message table of the Linux module, compiled from the same source as
// the Windows string table.
#include <cstring>

#include "report/error_reporter.h"

namespace {

struct MessageEntry {
  int Id;
  const char* Text;
};

constexpr MessageEntry MESSAGE_TABLE[] = {
#define MESSAGE(id, name, text) {id, text},
#include "report/messages.def"
#undef MESSAGE
};

}  // namespace

void LoadMessageText(int id, char* buffer, int size) {
  if (size <= 0) return;
  buffer[0] = 0;
  for (const MessageEntry& entry : MESSAGE_TABLE) {
    if (entry.Id != id) continue;
    std::strncpy(buffer, entry.Text, static_cast<size_t>(size) - 1);
    buffer[size - 1] = 0;
    return;
  }
}
