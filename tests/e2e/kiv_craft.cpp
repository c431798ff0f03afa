// Writes the crafted archives of the end-to-end attack runs: entries with
// names that no packer would store (absolute, "..", drives, shares, device
// names, invalid UTF-8), stored as given.
//
//   kiv_craft OUT ENTRY...
//     f:NAME=TEXT        a file of the 8-bit name (names use "\")
//     u:NAME=TEXT        a file whose name field is UTF-8, bytes as given
//     x:NAME=TEXT:MODE   a file from a Unix host with the octal mode MODE
//     d:NAME             a folder
//     D:NAME             a read-only folder
//     c:TEXT             the comment (the SFX script); first, if at all
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/kiv_writer.h"

namespace {

bool AddEntry(KivWriter& writer, const std::string& argument) {
  if (argument.size() < 3 || argument[1] != ':') return false;
  const char kind = argument[0];
  const std::string rest = argument.substr(2);
  if (kind == 'd' || kind == 'D') {
    KivEntryBlock folder = KivFolder(rest);
    if (kind == 'D') folder.Attributes |= 0x01;  // read-only
    writer.Entry(folder);
    return true;
  }
  if (kind == 'c') {
    writer.Entry(KivComment(rest));
    return true;
  }
  const size_t equals = rest.find('=');
  if (equals == std::string::npos) return false;
  const std::string name = rest.substr(0, equals);
  std::string text = rest.substr(equals + 1);
  KivEntryBlock entry = KivStoredFile(name, text);
  if (kind == 'u') {
    entry.SetNameUtf8(name);
  } else if (kind == 'x') {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    entry = KivStoredFile(name, text.substr(0, colon));
    entry.HostSystem = HOST_UNIX;
    entry.Attributes = static_cast<uint32_t>(std::strtoul(text.c_str() + colon + 1, nullptr, 8)) | 0100000u;
  } else if (kind != 'f') {
    return false;
  }
  writer.Entry(entry);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: kiv_craft OUT ENTRY...\n");
    return 2;
  }
  KivWriter writer;
  writer.Marker();
  writer.Archive(KivArchiveBlock());
  for (int i = 2; i < argc; i++) {
    if (!AddEntry(writer, argv[i])) {
      std::fprintf(stderr, "kiv_craft: bad entry: %s\n", argv[i]);
      return 2;
    }
  }
  writer.End(KivEndBlock());
  return writer.Save(argv[1]) ? 0 : 1;
}
