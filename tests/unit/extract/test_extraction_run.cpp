// Guards the extraction run over crafted archives: what lands below the
// destination (and that nothing lands outside it, whatever the names say),
// the CRC check and the removal of damaged output, the entries that are
// never extracted ("AV" blocks, older versions, the reserved prefix, unknown
// methods), folders, and the run's exit codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <functional>
#include <string>

#include "report/error_reporter.h"
#include "extract/extraction_run.h"
#include "extract/overwrite_prompt.h"
#include "report/front_end.h"
#include "tests/support/extraction_fixture.h"
#include "tests/support/fault_injection.h"
#include "tests/support/kiv_writer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_front_end.h"
#include "tests/unit/unpack/endless_filters_stream.h"
#include "platform/crc32.h"

namespace fs = std::filesystem;

namespace {

class ExtractionRunTest : public DestinationTest {
 protected:
  // Writes the archive beside the destination and extracts it into the
  // destination, as the module does with its own file.
  int Extract(KivWriter& writer) {
    const std::string archive = Folder / "archive.kiv";
    EXPECT_TRUE(writer.Save(archive));
    return ExtractAll(archive, &Files);
  }

  static KivWriter Archive(uint16_t flags = 0) {
    KivWriter writer;
    writer.Fill(1000, 0xCC);  // a stand-in module before the archive
    writer.Marker();
    KivArchiveBlock header;
    header.Flags = flags;
    writer.Archive(header);
    return writer;
  }

  // Every file below the temporary folder, relative to it, with "/".
  std::vector<std::string> AllFiles() const {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(Folder.Path()))
      if (entry.is_regular_file())
        files.push_back(fs::relative(entry.path(), Folder.Path()).generic_string());
    std::sort(files.begin(), files.end());
    return files;
  }

  uint32_t Files = 0;
};

TEST_F(ExtractionRunTest, StoredFilesAndFoldersLandBelowTheDestination) {
  KivWriter writer = Archive();
  writer.Entry(KivFolder("docs"));
  writer.Entry(KivStoredFile("docs\\readme.txt", "hello"));
  writer.Entry(KivStoredFile("empty.txt", ""));
  writer.End(KivEndBlock());
  EXPECT_EQ(Extract(writer), EXITCODE_SUCCESS);
  std::string content;
  ASSERT_TRUE(ReadWholeFile(Dest("docs/readme.txt"), content));
  EXPECT_EQ(content, "hello");
  ASSERT_TRUE(ReadWholeFile(Dest("empty.txt"), content));
  EXPECT_EQ(content, "");
  EXPECT_EQ(Files, 3u);
  EXPECT_EQ(PaneTexts(), (std::vector<std::string>{"Extracting docs", "Extracting docs\\readme.txt",
                                                   "Extracting empty.txt"}));
}

TEST_F(ExtractionRunTest, HostileNamesNeverLeaveTheDestination) {
  struct Case {
    const char* Stored;
    const char* Written;  // below the destination, with "/"
  };
  const Case cases[] = {
      {"..\\..\\windows\\x.dll", "windows/x.dll"},
      {"C:\\boot.ini", "boot.ini"},
      {"\\\\host\\share\\f.txt", "f.txt"},
      {"/etc/passwd", "etc/passwd"},
      {"../../up.txt", "up.txt"},
      {"a\\..\\..\\b.txt", "b.txt"},
      {"d:..\\..\\c.txt", "c.txt"},
      {"//server/share/s.txt", "s.txt"},
  };
  KivWriter writer = Archive();
  for (const Case& c : cases) writer.Entry(KivStoredFile(c.Stored, c.Stored));
  writer.End(KivEndBlock());
  EXPECT_EQ(Extract(writer), EXITCODE_SUCCESS);
  std::vector<std::string> expected = {"archive.kiv"};
  for (const Case& c : cases) {
    expected.push_back(std::string("dest/") + c.Written);
    std::string content;
    EXPECT_TRUE(ReadWholeFile(Dest(c.Written), content)) << c.Stored;
    EXPECT_EQ(content, c.Stored);
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(AllFiles(), expected);
}

TEST_F(ExtractionRunTest, DamagedDataFailsItsCrcAndLeavesNoFile) {
  KivWriter writer = Archive();
  KivEntryBlock bad = KivStoredFile("bad.bin", "payload");
  bad.DataCrc = 0x12345678;
  writer.Entry(bad);
  writer.Entry(KivStoredFile("good.bin", "fine"));
  writer.End(KivEndBlock());
  EXPECT_EQ(Extract(writer), EXITCODE_CRC);
  EXPECT_FALSE(PathExists(Dest("bad.bin")));
  EXPECT_TRUE(PathExists(Dest("good.bin")));
  ASSERT_EQ(g_TestFrontEnd.Lines.size(), 3u);
  EXPECT_EQ(g_TestFrontEnd.Lines[1].Text, "CRC failed in bad.bin");
  EXPECT_TRUE(g_TestFrontEnd.Lines[1].Highlight);
}

TEST_F(ExtractionRunTest, FilterWorkPastTheEntrysBoundIsCorruptData) {
  // Every run of the packed entry loops until its step limit; each then
  // passes its block through, so the CRC is the one of the plain bytes
  // and the archive is valid. A thousand such runs would take minutes:
  // the entry's filter work ends them and the entry fails as corrupt.
  std::vector<uint8_t> plain;
  KivWriter writer = Archive();
  KivEntryBlock busy = KivStoredFile("busy.bin", "");
  busy.Data = filter_test::EndlessFiltersStream(1000, plain);
  busy.MethodCode = METHOD_NORMAL;
  busy.UnpackedSize = plain.size();
  busy.DataCrc = ~Crc32Update(0xFFFFFFFFu, plain.data(), plain.size());
  writer.Entry(busy);
  writer.Entry(KivStoredFile("after.txt", "fine"));
  writer.End(KivEndBlock());
  EXPECT_EQ(Extract(writer), EXITCODE_CRC);
  EXPECT_FALSE(PathExists(Dest("busy.bin")));
  EXPECT_TRUE(PathExists(Dest("after.txt")));
  EXPECT_EQ(PaneTexts(), (std::vector<std::string>{"Extracting busy.bin", "CRC failed in busy.bin",
                                                   "Extracting after.txt"}));
}

TEST_F(ExtractionRunTest, EntriesThatAreNeverExtracted) {
  KivWriter writer = Archive();
  KivEntryBlock older = KivStoredFile("old.txt", "old");
  older.Flags |= ENTRY_VERSIONED;
  writer.Entry(older);
  writer.Entry(KivStoredFile("__KIV_setup.exe", "reserved"));
  writer.Entry(KivStoredFile("dir\\__kiv_x", "reserved"));
  writer.Entry(KivStoredFile("kept.txt", "kept"));
  writer.Entry(KivService("AV", "signature"));
  writer.Entry(KivStoredFile("after-av.txt", "no"));
  writer.End(KivEndBlock());
  EXPECT_EQ(Extract(writer), EXITCODE_SUCCESS);
  EXPECT_EQ(AllFiles(), (std::vector<std::string>{"archive.kiv", "dest/kept.txt"}));
  EXPECT_EQ(PaneTexts(), (std::vector<std::string>{"Extracting kept.txt"}));
}

TEST_F(ExtractionRunTest, UnknownMethodWarnsAndStoredOldVersionExtracts) {
  KivWriter writer = Archive();
  KivEntryBlock stored = KivStoredFile("v20.txt", "stored");
  stored.UnpackVersion = 20;
  writer.Entry(stored);
  KivEntryBlock packed = KivStoredFile("m33.txt", "packed");
  packed.UnpackVersion = 20;
  packed.MethodCode = METHOD_NORMAL;
  writer.Entry(packed);
  writer.End(KivEndBlock());
  EXPECT_EQ(Extract(writer), EXITCODE_WARNING);
  EXPECT_TRUE(PathExists(Dest("v20.txt")));
  EXPECT_FALSE(PathExists(Dest("m33.txt")));
  EXPECT_EQ(PaneTexts().back(), "Unknown method in m33.txt");
}

TEST_F(ExtractionRunTest, ExtractingNothingIsAWarningButFoldersCount) {
  {
    KivWriter writer = Archive();
    writer.End(KivEndBlock());
    EXPECT_EQ(Extract(writer), EXITCODE_WARNING);
  }
  ResetTestReporter();
  {
    KivWriter writer = Archive();
    writer.Entry(KivFolder("only"));
    writer.End(KivEndBlock());
    EXPECT_EQ(Extract(writer), EXITCODE_SUCCESS);
    EXPECT_EQ(Files, 1u);
    EXPECT_TRUE(fs::is_directory(Dest("only")));
  }
}

// An install over an existing one: three files stand where the entries
// go, and the replace question's buttons, or the state the script's
// Overwrite command set, decide which are replaced.
TEST_F(ExtractionRunTest, ReplaceAnswersOverThreeExistingFiles) {
  struct Case {
    const char* What;
    std::deque<int> Buttons;
    OverwriteState Preset;
    const char* Replaced;  // per file: 'y' replaced, 'n' kept
    size_t Questions;
  };
  const Case cases[] = {
      {"yes, no, yes", {REPLACE_YES, REPLACE_NO, REPLACE_YES}, {}, "yny", 3},
      {"yes to all", {REPLACE_YES_TO_ALL}, {}, "yyy", 1},
      {"no to all", {REPLACE_NO_TO_ALL}, {}, "nnn", 1},
      {"no, then yes to all", {REPLACE_NO, REPLACE_YES_TO_ALL}, {}, "nyy", 2},
      {"Overwrite=1", {}, {true, false}, "yyy", 0},
      {"Overwrite=2", {}, {false, true}, "nnn", 0},
  };
  const char* const names[] = {"a.txt", "b.txt", "c.txt"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ResetTestReporter();
    g_TestFrontEnd.ReplaceAnswers = c.Buttons;
    g_OverwriteState = c.Preset;
    KivWriter writer = Archive();
    for (const char* name : names) {
      ASSERT_TRUE(WriteWholeFile(Dest(name), "old"));
      // Read-only: a replacement clears the attribute first.
      fs::permissions(Dest(name), fs::perms::owner_read);
      writer.Entry(KivStoredFile(name, std::string("new ") + name));
    }
    writer.End(KivEndBlock());
    // A run that writes nothing ends with a warning.
    EXPECT_EQ(Extract(writer), std::string(c.Replaced) == "nnn" ? EXITCODE_WARNING : EXITCODE_SUCCESS);
    EXPECT_EQ(g_TestFrontEnd.ReplaceQuestions.size(), c.Questions);
    for (int i = 0; i < 3; i++) {
      std::string content;
      ASSERT_TRUE(ReadWholeFile(Dest(names[i]), content));
      EXPECT_EQ(content, c.Replaced[i] == 'y' ? std::string("new ") + names[i] : "old") << names[i];
      fs::permissions(Dest(names[i]), fs::perms::owner_all);
    }
  }
}

// The question shows the entry's name, size and date, and whether a folder
// is blocked.
TEST_F(ExtractionRunTest, ReplaceQuestionDescribesTheNewFile) {
  ASSERT_TRUE(WriteWholeFile(Dest("here.txt"), "original"));
  ASSERT_TRUE(WriteWholeFile(Dest("data"), "a file"));
  KivWriter writer = Archive();
  KivEntryBlock entry = KivStoredFile("here.txt", "replacement");
  entry.DosTime = 0x5A6B7C8D;
  writer.Entry(entry);
  writer.Entry(KivFolder("data"));
  writer.End(KivEndBlock());
  g_TestFrontEnd.ReplaceAnswers = {REPLACE_NO, REPLACE_NO};
  Extract(writer);
  ASSERT_EQ(g_TestFrontEnd.ReplaceQuestions.size(), 2u);
  const ReplaceQuestion& file = g_TestFrontEnd.ReplaceQuestions[0];
  EXPECT_EQ(file.Name, "here.txt");
  EXPECT_EQ(file.NewSize, 11);
  EXPECT_EQ(file.NewDosTime, 0x5A6B7C8Du);
  EXPECT_FALSE(file.NewIsFolder);
  EXPECT_TRUE(g_TestFrontEnd.ReplaceQuestions[1].NewIsFolder);
}

// Rename: a bare name stays in the entry's folder, a name with a folder is
// taken from the current folder; a cancelled rename asks again.
TEST_F(ExtractionRunTest, RenameAnswers) {
  struct Case {
    const char* What;
    std::deque<int> Buttons;
    std::deque<std::string> Names;
    const char* Created;  // where the new bytes land, or null
  };
  const Case cases[] = {
      {"bare name", {REPLACE_RENAME}, {"new.txt"}, "sub/new.txt"},
      {"with a folder", {REPLACE_RENAME}, {"other\\x.txt"}, "other/x.txt"},
      {"cancelled, then no", {REPLACE_RENAME, REPLACE_NO}, {}, nullptr},
      {"to another existing name, then yes", {REPLACE_RENAME, REPLACE_YES}, {"taken.txt"}, "sub/taken.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ResetTestReporter();
    fs::remove_all(Dest("sub"));
    fs::remove_all(Dest("other"));
    fs::create_directory(Dest("sub"));
    ASSERT_TRUE(WriteWholeFile(Dest("sub/a.txt"), "old"));
    ASSERT_TRUE(WriteWholeFile(Dest("sub/taken.txt"), "taken"));
    g_TestFrontEnd.ReplaceAnswers = c.Buttons;
    g_TestFrontEnd.RenameAnswers = c.Names;
    KivWriter writer = Archive();
    writer.Entry(KivStoredFile("sub\\a.txt", "new"));
    writer.End(KivEndBlock());
    EXPECT_EQ(Extract(writer), c.Created != nullptr ? EXITCODE_SUCCESS : EXITCODE_WARNING);
    EXPECT_EQ(g_TestFrontEnd.ReplaceQuestions.size(), c.Buttons.size());
    std::string content;
    ASSERT_TRUE(ReadWholeFile(Dest("sub/a.txt"), content));
    EXPECT_EQ(content, "old");
    if (c.Created != nullptr) {
      ASSERT_TRUE(ReadWholeFile(Dest(c.Created), content));
      EXPECT_EQ(content, "new");
    }
  }
}

// Cancel, pressed or because nobody can be asked, ends the run with 255;
// the existing file keeps its bytes and nothing after it is written.
TEST_F(ExtractionRunTest, CancelledReplaceEndsTheRun) {
  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown ? "Cancel pressed" : "question not shown");
    ASSERT_TRUE(WriteWholeFile(Dest("here.txt"), "original"));
    KivWriter writer = Archive();
    writer.Entry(KivStoredFile("here.txt", "replacement"));
    writer.Entry(KivStoredFile("later.txt", "later"));
    writer.End(KivEndBlock());
    EXPECT_EXIT(
        {
          if (shown) g_TestFrontEnd.ReplaceAnswers = {REPLACE_CANCEL};
          Extract(writer);
        },
        ::testing::ExitedWithCode(EXITCODE_USER_BREAK), shown ? "" : "could not be shown");
    std::string content;
    ASSERT_TRUE(ReadWholeFile(Dest("here.txt"), content));
    EXPECT_EQ(content, "original");
    EXPECT_FALSE(fs::exists(Dest("later.txt")));
  }
}

// A file where a folder entry goes: Yes deletes it and the folder is made;
// No keeps it, and the folder cannot be made.
TEST_F(ExtractionRunTest, FolderEntryBlockedByAFile) {
  for (const int button : {REPLACE_YES, REPLACE_NO}) {
    ResetTestReporter();
    fs::remove_all(Dest("data"));
    ASSERT_TRUE(WriteWholeFile(Dest("data"), "a file"));
    g_TestFrontEnd.ReplaceAnswers = {button};
    KivWriter writer = Archive();
    writer.Entry(KivFolder("data"));
    writer.End(KivEndBlock());
    const int code = Extract(writer);
    if (button == REPLACE_YES) {
      EXPECT_EQ(code, EXITCODE_SUCCESS);
      EXPECT_TRUE(fs::is_directory(Dest("data")));
    } else {
      EXPECT_EQ(code, EXITCODE_CREATE);
      EXPECT_TRUE(fs::is_regular_file(Dest("data")));
    }
  }
}

TEST_F(ExtractionRunTest, RepairedNameIsTriedOnceAndStaysInside) {
  KivWriter writer = Archive();
  writer.Entry(KivStoredFile("sub\\a|b?.txt", "data"));
  writer.End(KivEndBlock());
  {
    // The system refuses the name (both tries of the first create), as
    // Windows refuses "|" and "?"; the first open is the archive's.
    FaultInjection fault(SysCallKind::Open, 2, SYSERR_INVALID_PARAMETER, 0, 2);
    EXPECT_EQ(Extract(writer), EXITCODE_CREATE);
  }
  EXPECT_EQ(AllFiles(), (std::vector<std::string>{"archive.kiv", "dest/sub/a_b_.txt"}));
}

// Damaged archives end with the message and exit code their damage calls
// for; a file after the damage is extracted only when the walk can go on.
TEST_F(ExtractionRunTest, DamagedBlocks) {
  struct Case {
    const char* What;
    std::function<void(KivWriter&)> Damage;
    int ExitCode;
    const char* Line;  // the error line expected among the pane's lines
    bool AfterExtracted;
  };
  const Case cases[] = {
      {"header size below 7",
       [](KivWriter& w) {
         KivRawBlock block;
         block.HeaderSize = 5;
         w.Block(block);
       },
       EXITCODE_CRC, "The file \"???\" header is corrupt", false},
      {"packed size that wraps the position",
       [](KivWriter& w) {
         KivEntryBlock entry = KivStoredFile("wrap.bin", "x");
         entry.SetLargeSizes(0xFFFFFFFFFFFFFFF0ull, 1);
         w.Entry(entry);
       },
       EXITCODE_CRC, "The file \"???\" header is corrupt", false},
      {"unknown block with data",
       [](KivWriter& w) {
         KivRawBlock block;
         block.BlockType = 0x77;
         block.Flags = 0x8000;
         block.Data = KivBytes(1000, 0xAB);
         w.Block(block);
       },
       EXITCODE_SUCCESS, nullptr, true},
      {"file header CRC wrong",
       [](KivWriter& w) {
         KivEntryBlock entry = KivStoredFile("crc.txt", "data");
         entry.BadCrc = true;
         w.Entry(entry);
       },
       EXITCODE_WARNING, "The file \"crc.txt\" header is corrupt", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ResetTestReporter();
    for (const auto& entry : fs::directory_iterator(Dest(""))) fs::remove_all(entry.path());
    KivWriter writer = Archive();
    c.Damage(writer);
    writer.Entry(KivStoredFile("after.txt", "after"));
    writer.End(KivEndBlock());
    EXPECT_EQ(Extract(writer), c.ExitCode);
    if (c.Line != nullptr) {
      const std::vector<std::string> lines = PaneTexts();
      EXPECT_NE(std::find(lines.begin(), lines.end(), c.Line), lines.end());
    }
    EXPECT_EQ(PathExists(Dest("after.txt")), c.AfterExtracted);
    for (const std::string& file : AllFiles())
      EXPECT_TRUE(file == "archive.kiv" || file.rfind("dest/", 0) == 0) << file;
  }
}

// A header whose packed size reaches past the end of the file: the data
// that is there is all there is. The file must not keep the size the header
// promised (it was preallocated), and the short archive is reported.
TEST_F(ExtractionRunTest, PackedSizePastTheEndKeepsOnlyTheDataThatIsThere) {
  KivWriter writer = Archive();
  KivEntryBlock entry = KivStoredFile("long.bin", "only a few bytes");
  entry.PackedSize = 1000000;
  entry.UnpackedSize = 1000000;
  writer.Entry(entry);
  EXPECT_EQ(Extract(writer), EXITCODE_WARNING);
  std::string content;
  ASSERT_TRUE(ReadWholeFile(Dest("long.bin"), content));
  EXPECT_EQ(content, "only a few bytes");
  EXPECT_EQ(PaneTexts().back(), "Unexpected end of archive");
}

TEST_F(ExtractionRunTest, ModuleWithoutArchiveRecordsNothingButWarns) {
  KivWriter writer;
  writer.Fill(5000, 0x90);
  const std::string module = Folder / "module.exe";
  ASSERT_TRUE(writer.Save(module));
  uint32_t files = 1;
  // Not an archive: nothing is extracted, which is itself a warning.
  EXPECT_EQ(ExtractAll(module, &files), EXITCODE_WARNING);
  EXPECT_EQ(files, 0u);
}

}  // namespace
