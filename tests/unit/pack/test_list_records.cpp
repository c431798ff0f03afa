// Guards what `ostrel-pack list` says of the records that follow an entry:
// each security and stream record on a line of its own, with its kind, a
// stream's name (control characters shown as "?") and its size.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "archive/kiv_format.h"
#include "tests/support/kiv_writer.h"
#include "tests/support/temp_folder.h"

namespace {

std::string ListOutput(const std::string& archive) {
  const std::string command = std::string(OSTREL_PACK_TOOL) + " list '" + archive + "' 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "(not run)";
  std::string output;
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, got);
  pclose(pipe);
  return output;
}

TEST(ListRecordsTest, RecordsAfterAnEntryAreShown) {
  TempFolder folder;
  KivWriter writer;
  writer.Marker();
  writer.Archive(KivArchiveBlock());
  writer.Entry(KivStoredFile("a.txt", "host"));
  writer.Entry(KivStream(":Zone.Identifier", "[ZoneTransfer]\r\nZoneId=3\r\n"));
  writer.Entry(KivService(SERVICE_SECURITY, std::string(20, 's')));
  writer.Entry(KivStream(":bad\nname", "x"));
  writer.End(KivEndBlock());
  const std::string archive = folder / "records.kiv";
  ASSERT_TRUE(writer.Save(archive));
  const std::string output = ListOutput(archive);
  EXPECT_NE(output.find("a.txt\n"), std::string::npos) << output;
  for (const char* line : {"26             26", "+ STM :Zone.Identifier\n", "20             20", "+ ACL\n",
                           "+ STM :bad?name\n"})
    EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
  EXPECT_NE(output.find("1 files, 0 folders, 4 bytes"), std::string::npos) << output;
}

}  // namespace
