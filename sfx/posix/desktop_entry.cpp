// Desktop entry text: keys, string escapes and the Exec quoting.
//
// Two levels of escaping meet in Exec. Inside a quoted argument the
// launcher takes "\" before '"', '`', '$' and '\' as an escape; and the
// value as a whole is a string value, whose own escape turns "\\" into "\".
// So each of those four characters is written with two backslashes before
// it ('\' itself as four), and "%" as "%%".
#include "sfx/posix/desktop_entry.h"

#include <cstring>

namespace {

class EntryWriter {
 public:
  EntryWriter(char* text, size_t size) : Text(text), Size(size) {}

  void Put(const char* part, size_t length) {
    if (length >= Size - Used) {
      Fits = false;
      return;
    }
    std::memcpy(Text + Used, part, length);
    Used += length;
    Text[Used] = 0;
  }
  void Put(const char* part) { Put(part, std::strlen(part)); }

  // A string value: "\" escaped, and a leading blank kept as "\s" (blanks
  // after the "=" are otherwise dropped by readers).
  void PutString(const char* value) {
    if (value[0] == ' ') {
      Put("\\s");
      value++;
    }
    for (const char* p = value; *p != 0; p++) Put(*p == '\\' ? "\\\\" : p, *p == '\\' ? 2 : 1);
  }

  void PutKey(const char* key, const char* value) {
    if (value[0] == 0) return;
    Put(key);
    Put("=");
    PutString(value);
    Put("\n");
  }

  void PutExecArgument(const char* argument) {
    Put("\"");
    for (const char* p = argument; *p != 0; p++) {
      if (*p == '\\') Put("\\\\\\");
      if (*p == '"' || *p == '`' || *p == '$') Put("\\\\");
      if (*p == '%') Put("%");
      Put(p, 1);
    }
    Put("\"");
  }

  bool Fits = true;

 private:
  char* Text;
  size_t Size;
  size_t Used = 0;
};

bool AnyControlCharacter(const DesktopEntry& entry) {
  if (HasControlCharacter(entry.Name) || HasControlCharacter(entry.Comment) || HasControlCharacter(entry.Icon) ||
      HasControlCharacter(entry.Folder))
    return true;
  for (int i = 0; i < entry.CommandCount; i++)
    if (HasControlCharacter(entry.Command[i])) return true;
  return false;
}

}  // namespace

bool HasControlCharacter(const char* text) {
  for (const char* p = text; *p != 0; p++)
    if (static_cast<unsigned char>(*p) < 0x20 || *p == 0x7F) return true;
  return false;
}

bool BuildDesktopEntry(const DesktopEntry& entry, char* text, size_t size) {
  if (size == 0 || entry.Name[0] == 0 || entry.CommandCount < 1 || AnyControlCharacter(entry)) return false;
  text[0] = 0;
  EntryWriter writer(text, size);
  writer.Put("[Desktop Entry]\nType=Application\n");
  writer.PutKey("Name", entry.Name);
  writer.PutKey("Comment", entry.Comment);
  writer.PutKey("Icon", entry.Icon);
  writer.Put("Exec=");
  for (int i = 0; i < entry.CommandCount; i++) {
    if (i > 0) writer.Put(" ");
    writer.PutExecArgument(entry.Command[i]);
  }
  writer.Put("\n");
  writer.PutKey("Path", entry.Folder);
  writer.Put("Terminal=false\n");
  return writer.Fits;
}
