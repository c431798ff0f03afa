// Guards the scan of what to pack: archive names relative to the current
// folder (never escaping it), folders recursed with their contents before
// their own entry, modes and times taken from the files, links and special
// files handled without loops, and the archive being written never packed
// into itself.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include "report/error_reporter.h"
#include "pack/source_scan.h"
#include "tests/unit/pack/pack_test_util.h"

namespace {

TEST(ArchiveNameOf, KeepsNamesInsideTheCurrentFolder) {
  struct Case {
    const char* Path;
    const char* Name;
    bool Warned;
  } cases[] = {
      {"a.txt", "a.txt", false},
      {"dir/sub/", "dir/sub", false},
      {"./dir//x", "dir/x", false},
      {".", "", false},
      {"a/../b", "b", false},
      {"../up/x", "up/x", true},
      {"/etc/hosts", "etc/hosts", true},
      {"a/../../b", "b", true},
      {"/", "", true},
  };
  for (const Case& c : cases) {
    bool warned = false;
    EXPECT_EQ(ArchiveNameOf(c.Path, warned), c.Name) << c.Path;
    EXPECT_EQ(warned, c.Warned) << c.Path;
  }
}

class SourceScanTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(Start, sizeof Start), nullptr);
    ASSERT_EQ(chdir(Scratch.Path.c_str()), 0);
  }
  void TearDown() override { ASSERT_EQ(chdir(Start), 0); }

  std::vector<std::string> Names(const ScanResult& result) {
    std::vector<std::string> names;
    for (const SourceEntry& e : result.Entries) names.push_back(e.Entry.Name + (e.Entry.IsFolder ? "/" : ""));
    return names;
  }

  ScratchFolder Scratch;
  char Start[4096];
};

TEST_F(SourceScanTest, FoldersAreRecursedContentsFirstInNameOrder) {
  mkdir("src", 0755);
  mkdir("src/b", 0755);
  mkdir("src/b/empty", 0700);
  WriteFile("src/b/z.txt", "zz");
  WriteFile("src/a.txt", "a");
  WriteFile("src/c.txt", "");
  ScanResult result;
  ASSERT_TRUE(ScanPaths({"src"}, {}, result)) << result.Error;
  EXPECT_EQ(Names(result),
            (std::vector<std::string>{"src/a.txt", "src/b/empty/", "src/b/z.txt", "src/b/", "src/c.txt", "src/"}));
  EXPECT_TRUE(result.Warnings.empty());

  // "." packs the contents without an entry for the folder itself.
  ScanResult here;
  ASSERT_TRUE(ScanPaths({"."}, {}, here));
  EXPECT_EQ(Names(here).back(), "src/");
}

TEST_F(SourceScanTest, EntriesCarryModeSizeAndTime) {
  WriteFile("tool.sh", "#!/bin/sh\n");
  chmod("tool.sh", 0750);
  const struct timeval times[2] = {{1600000000, 0}, {1600000001, 123456}};  // access, modification
  ASSERT_EQ(utimes("tool.sh", times), 0);
  mkdir("dir", 0711);
  ScanResult result;
  ASSERT_TRUE(ScanPaths({"tool.sh", "dir"}, {}, result));
  ASSERT_EQ(result.Entries.size(), 2u);
  const PackEntry& file = result.Entries[0].Entry;
  EXPECT_EQ(file.HostSystem, HOST_UNIX);
  EXPECT_EQ(file.Attributes, 0100750u);
  EXPECT_EQ(file.Size, 10u);
  EXPECT_EQ(file.ModifiedTime, (1600000001ull + 11644473600ull) * 10000000ull + 1234560ull);
  const PackEntry& folder = result.Entries[1].Entry;
  EXPECT_TRUE(folder.IsFolder);
  EXPECT_EQ(folder.Attributes, 040711u);
}

TEST_F(SourceScanTest, LinksAndSpecialFilesNeverLoop) {
  mkdir("tree", 0755);
  WriteFile("tree/real.txt", "real");
  ASSERT_EQ(symlink("real.txt", "tree/link.txt"), 0);
  ASSERT_EQ(symlink("..", "tree/up"), 0);       // would loop
  ASSERT_EQ(symlink("nowhere", "tree/broken"), 0);
  ASSERT_EQ(mkfifo("tree/pipe", 0644), 0);
  ScanResult result;
  ASSERT_TRUE(ScanPaths({"tree"}, {}, result)) << result.Error;
  EXPECT_EQ(Names(result), (std::vector<std::string>{"tree/link.txt", "tree/real.txt", "tree/"}));
  EXPECT_EQ(result.Entries[0].Entry.Size, 4u);
  EXPECT_EQ(result.Warnings.size(), 3u);
  // A link named on the command line is followed.
  ScanResult named;
  ASSERT_TRUE(ScanPaths({"tree/up"}, {}, named)) << named.Error;
  EXPECT_FALSE(named.Entries.empty());
}

TEST_F(SourceScanTest, TheArchiveBeingWrittenIsNotPacked) {
  WriteFile("a.txt", "a");
  WriteFile("out.kiv", "older archive");
  WriteFile("out.kiv.part", "");
  const std::vector<std::string> excluded = {Scratch.File("out.kiv"), "out.kiv.part"};
  ScanResult result;
  ASSERT_TRUE(ScanPaths({"."}, excluded, result));
  EXPECT_EQ(Names(result), (std::vector<std::string>{"a.txt"}));
  // Named on the command line, it is an error rather than silently dropped.
  ScanResult named;
  EXPECT_FALSE(ScanPaths({"a.txt", "out.kiv"}, excluded, named));
  EXPECT_EQ(named.ExitCode, EXITCODE_FATAL);
}

TEST_F(SourceScanTest, PathsGivenTwiceArePackedOnce) {
  mkdir("d", 0755);
  WriteFile("d/x", "x");
  ScanResult result;
  ASSERT_TRUE(ScanPaths({"d/x", "d", "./d/x"}, {}, result));
  EXPECT_EQ(Names(result), (std::vector<std::string>{"d/x", "d/"}));
}

TEST_F(SourceScanTest, UnstorablePathsStopTheScan) {
  WriteFile("back\\slash", "x");
  struct Case {
    std::vector<std::string> Paths;
    int ExitCode;
  } cases[] = {
      {{"missing"}, EXITCODE_OPEN},
      {{"back\\slash"}, EXITCODE_FATAL},  // the module would split it into a folder and a file
      {{"."}, EXITCODE_FATAL},            // the same, met while recursing
  };
  for (const Case& c : cases) {
    ScanResult result;
    EXPECT_FALSE(ScanPaths(c.Paths, {}, result)) << c.Paths[0];
    EXPECT_EQ(result.ExitCode, c.ExitCode) << c.Paths[0];
    EXPECT_FALSE(result.Error.empty());
  }
}

}  // namespace
