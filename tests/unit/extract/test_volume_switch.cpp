// Guards the volumes of split archives: the names the next volume is looked
// for under, in both numberings and at the name buffer's limit, and the
// switch over crafted volumes: an entry split over three volumes, the
// old-numbering fallback opened without a question, the question for a
// missing volume (a new path goes on, Cancel leaves no file), a part whose
// packed CRC is wrong, a volume that is not the next one, and the walk
// before the run over the volumes beside the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "extract/archive_preflight.h"
#include "extract/extraction_run.h"
#include "extract/volume_switch.h"
#include "platform/crc32.h"
#include "report/error_reporter.h"
#include "tests/support/extraction_fixture.h"
#include "tests/support/kiv_writer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_front_end.h"

namespace fs = std::filesystem;

namespace {

std::string Next(const std::string& name, bool oldNumbering) {
  char buffer[NAME_SIZE];
  std::snprintf(buffer, sizeof buffer, "%s", name.c_str());
  EXPECT_TRUE(NextVolumeName(buffer, oldNumbering)) << name;
  return buffer;
}

TEST(NextVolumeNameTest, FollowsBothNumberings) {
  struct Case {
    const char* Name;
    bool OldNumbering;
    const char* Next;
  };
  const Case cases[] = {
      {"setup.part1.exe", false, "setup.part2.kiv"},
      {"setup.part9.kiv", false, "setup.part10.kiv"},
      {"a.part99.kiv", false, "a.part100.kiv"},
      {"inst.part1.exe", false, "inst.part2.kiv"},
      {"arc.part2of9.kiv", false, "arc.part3of9.kiv"},
      {"arc.part09.kiv", false, "arc.part10.kiv"},
      {"setup.part1.SFX", false, "setup.part2.kiv"},
      {"setup.part1", false, "setup.part2"},
      {"9.kiv", false, "10.kiv"},
      {"setup.exe", false, "tetup.kiv"},
      {"setup", false, "tetup.kiv"},
      {"setup.", false, "tetup.kiv"},
      // Digits of a folder count nothing: only the name part is counted.
      {"dist2\\setup.exe", false, "dist2\\tetup.kiv"},
      {"/tmp/r7/inst.part1.exe", false, "/tmp/r7/inst.part2.kiv"},
      {"setup.exe", true, "setup.k00"},
      {"inst.exe", true, "inst.k00"},
      {"data.kiv", true, "data.k00"},
      {"setup", true, "setup.k00"},
      {"setup.k00", true, "setup.k01"},
      {"setup.k09", true, "setup.k10"},
      {"setup.k99", true, "setup.l00"},
      {"setup.999", true, "setup.A00"},
      {"setup.k9", true, "setup.k00"},
      {"inst.part1.kiv", true, "inst.part1.k00"},
  };
  for (const Case& c : cases) EXPECT_EQ(Next(c.Name, c.OldNumbering), c.Next) << c.Name;
}

TEST(NextVolumeNameTest, ANameThatWouldPassTheBufferIsNotFormed) {
  // 1023 bytes, the longest name there is; its follower needs one more.
  const std::string longest = std::string(NAME_SIZE - 1 - 10, 'a') + ".part9.kiv";
  const std::string bare(NAME_SIZE - 1, 'b');
  for (const auto& [name, oldNumbering] : {std::pair{longest, false}, std::pair{bare, true}}) {
    char buffer[NAME_SIZE];
    std::snprintf(buffer, sizeof buffer, "%s", name.c_str());
    ASSERT_EQ(std::strlen(buffer), NAME_SIZE - 1);
    EXPECT_FALSE(NextVolumeName(buffer, oldNumbering));
    EXPECT_EQ(buffer, name) << "left unchanged";
  }
  // One byte shorter, it fits exactly.
  char buffer[NAME_SIZE];
  std::snprintf(buffer, sizeof buffer, "%s", longest.c_str() + 1);
  EXPECT_TRUE(NextVolumeName(buffer, false));
  EXPECT_EQ(std::strlen(buffer), NAME_SIZE - 1);
}

uint32_t Crc(const std::string& bytes) { return ~Crc32Update(0xFFFFFFFFu, bytes.data(), bytes.size()); }

class VolumeSwitchTest : public DestinationTest {
 public:
  // Writes one volume: archive header, the entries, the end block that
  // says whether a volume follows and carries the volume's number.
  static void SaveVolume(const std::string& path, uint16_t number, const std::vector<KivEntryBlock>& entries,
                         bool last, uint16_t extraFlags = 0) {
    KivWriter writer;
    writer.Marker();
    KivArchiveBlock header;
    header.Flags = ARCHIVE_VOLUME | ARCHIVE_NEW_NUMBERING | extraFlags | (number == 0 ? ARCHIVE_FIRST_VOLUME : 0);
    writer.Archive(header);
    for (const KivEntryBlock& entry : entries) writer.Entry(entry);
    KivEndBlock end;
    end.Flags = END_VOLUME_NUMBER | (last ? 0 : END_NEXT_VOLUME);
    end.VolumeNumber = number;
    writer.End(end);
    ASSERT_TRUE(writer.Save(path));
  }

  // One part of "big.bin" (whose whole content is Whole): the first part
  // continues, the middle ones are continued and continue, the last one
  // carries the whole file's CRC.
  KivEntryBlock Part(const std::string& bytes, bool first, bool last) const {
    KivEntryBlock part = KivStoredFile("big.bin", bytes);
    part.UnpackedSize = Whole.size();
    part.Flags = (first ? 0 : ENTRY_CONTINUED) | (last ? 0 : ENTRY_CONTINUES);
    part.DataCrc = last ? Crc(Whole) : Crc(bytes);
    return part;
  }

  // big.bin over three volumes, then small.txt in the last one.
  void SaveThreeVolumes(const std::string& base = "inst") {
    SaveVolume(Folder / (base + ".part1.kiv"), 0, {KivStoredFile("a.txt", "first"), Part(Whole.substr(0, 5), true, false)},
               false);
    SaveVolume(Folder / (base + ".part2.kiv"), 1, {Part(Whole.substr(5, 7), false, false)}, false);
    SaveVolume(Folder / (base + ".part3.kiv"), 2, {Part(Whole.substr(12), false, true), KivStoredFile("small.txt", "end")},
               true);
  }

  // The second volume of SaveThreeVolumes with a record that claims a CRC
  // its bytes do not have.
  void SaveSecondVolumeWithWrongRecord() {
    std::string record(1, static_cast<char>(INTEGRITY_KIND_CRC32));
    KivWriter probe;
    probe.Marker();
    KivArchiveBlock header;
    header.Flags = ARCHIVE_VOLUME | ARCHIVE_NEW_NUMBERING;
    probe.Archive(header);
    probe.Entry(Part(Whole.substr(5, 7), false, false));
    const uint64_t count = probe.Size();
    for (int i = 0; i < 8; i++) record += static_cast<char>(count >> (8 * i));
    record += std::string(4, '\x55');
    SaveVolume(Folder / "inst.part2.kiv", 1,
               {Part(Whole.substr(5, 7), false, false), KivService(SERVICE_INTEGRITY, record)}, false);
  }

  int Extract(const std::string& first = "inst.part1.kiv") { return ExtractAll(Folder / first); }

  std::string Content(const std::string& name) const {
    std::string bytes;
    return ReadWholeFile(Dest(name), bytes) ? bytes : "<absent>";
  }

  const std::string Whole = "0123456789abcdefghij";
};

TEST_F(VolumeSwitchTest, AnEntrySplitOverThreeVolumesComesBackWhole) {
  SaveThreeVolumes();
  EXPECT_EQ(Extract(), EXITCODE_SUCCESS);
  EXPECT_EQ(Content("a.txt"), "first");
  EXPECT_EQ(Content("big.bin"), Whole);
  EXPECT_EQ(Content("small.txt"), "end");
  EXPECT_EQ(PaneTexts(), (std::vector<std::string>{"Extracting a.txt", "Extracting big.bin",
                                                   "Extracting from inst.part2.kiv",
                                                   "Extracting from inst.part3.kiv", "Extracting small.txt"}));
  EXPECT_TRUE(g_TestFrontEnd.VolumeQuestions.empty());
}

TEST_F(VolumeSwitchTest, AVolumeEndingBetweenEntriesGoesOnWithTheNextVolumesFirstBlock) {
  SaveVolume(Folder / "inst.part1.kiv", 0, {KivStoredFile("a.txt", "first")}, false);
  SaveVolume(Folder / "inst.part2.kiv", 1, {KivStoredFile("b.txt", "second")}, true);
  EXPECT_EQ(Extract(), EXITCODE_SUCCESS);
  EXPECT_EQ(Content("b.txt"), "second");
  EXPECT_EQ(PaneTexts(),
            (std::vector<std::string>{"Extracting a.txt", "Extracting from inst.part2.kiv", "Extracting b.txt"}));
}

TEST_F(VolumeSwitchTest, TheOldNumberingsNameIsOpenedWithoutAsking) {
  SaveThreeVolumes();
  fs::rename(Folder / "inst.part2.kiv", Folder / "inst.part1.k00");
  // From inst.part1.k00 the new numbering asks for inst.part2.k00: the
  // third volume is found by the fallback too, under the old name.
  fs::rename(Folder / "inst.part3.kiv", Folder / "inst.part1.k01");
  EXPECT_EQ(Extract(), EXITCODE_SUCCESS);
  EXPECT_EQ(Content("big.bin"), Whole);
  EXPECT_TRUE(g_TestFrontEnd.VolumeQuestions.empty());
}

TEST_F(VolumeSwitchTest, AMissingVolumeIsAskedForAndAnAnsweredPathGoesOn) {
  SaveThreeVolumes();
  fs::create_directory(Folder / "elsewhere");
  fs::rename(Folder / "inst.part3.kiv", Folder / "elsewhere/last.kiv");
  g_TestFrontEnd.VolumeAnswers.push_back(Folder / "elsewhere/last.kiv");
  EXPECT_EQ(Extract(), EXITCODE_SUCCESS);
  EXPECT_EQ(Content("big.bin"), Whole);
  EXPECT_EQ(Content("small.txt"), "end");
  ASSERT_EQ(g_TestFrontEnd.VolumeQuestions.size(), 1u);
  EXPECT_EQ(g_TestFrontEnd.VolumeQuestions[0], Folder / "inst.part3.kiv");
}

TEST_F(VolumeSwitchTest, CancelForAMissingVolumeLeavesNoSplitFile) {
  SaveThreeVolumes();
  fs::remove(Folder / "inst.part2.kiv");
  // The question is put again for a name that still does not open.
  g_TestFrontEnd.VolumeAnswers.push_back(Folder / "nowhere.kiv");
  EXPECT_EQ(Extract(), EXITCODE_CRC);
  EXPECT_EQ(g_TestFrontEnd.VolumeQuestions.size(), 2u);
  EXPECT_EQ(Content("a.txt"), "first");
  EXPECT_EQ(Content("big.bin"), "<absent>");
  const std::vector<std::string> lines = PaneTexts();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "The required volume is absent"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "CRC failed in big.bin"), lines.end());
}

TEST_F(VolumeSwitchTest, AWrongPartCrcIsNamedAndTheWholeFilesCrcDecides) {
  SaveThreeVolumes();
  KivEntryBlock damaged = Part(Whole.substr(5, 7), false, false);
  damaged.DataCrc = Crc("something else");
  SaveVolume(Folder / "inst.part2.kiv", 1, {damaged}, false);
  EXPECT_EQ(Extract(), EXITCODE_SUCCESS);
  EXPECT_EQ(Content("big.bin"), Whole);
  const std::vector<std::string> lines = PaneTexts();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "Packed data CRC failed in big.bin"), lines.end());
}

TEST_F(VolumeSwitchTest, AVolumeWhoseIntegrityRecordFailsIsNotUsed) {
  SaveThreeVolumes();
  SaveSecondVolumeWithWrongRecord();
  EXPECT_EQ(Extract(), EXITCODE_CRC);
  EXPECT_EQ(Content("big.bin"), "<absent>");
  const std::vector<std::string> lines = PaneTexts();
  const std::string damaged = "The volume " + (Folder / "inst.part2.kiv") + " is damaged: its integrity check failed";
  EXPECT_NE(std::find(lines.begin(), lines.end(), damaged), lines.end());
  EXPECT_EQ(std::find(lines.begin(), lines.end(), "Extracting from inst.part2.kiv"), lines.end());
}

// The walk before the run follows the volumes that lie beside the first:
// every file is counted once (a split one in the volume it begins in), a
// damaged volume is named, and a missing one ends the walk without a
// question, the run asking for it later.
TEST_F(VolumeSwitchTest, TheWalkBeforeTheRunCountsAndChecksTheVolumesBesideTheFirst) {
  const std::string first = Folder / "inst.part1.kiv";
  struct Case {
    const char* what;
    std::function<void()> change;
    uint64_t bytes;
    std::string damaged;
  } cases[] = {
      {"all there", [] {}, 5 + 20 + 3, ""},
      {"the last missing", [&] { fs::remove(Folder / "inst.part3.kiv"); }, 5 + 20, ""},
      {"the second damaged", [&] { SaveSecondVolumeWithWrongRecord(); }, 5 + 20, Folder / "inst.part2.kiv"},
  };
  for (const Case& c : cases) {
    SaveThreeVolumes();
    c.change();
    ResetTestReporter();
    ArchivePreflight facts;
    ASSERT_TRUE(InspectArchive(first.c_str(), nullptr, facts)) << c.what;
    EXPECT_EQ(facts.UnpackedBytes, c.bytes) << c.what;
    EXPECT_EQ(facts.Damaged, !c.damaged.empty()) << c.what;
    EXPECT_EQ(std::string(facts.DamagedVolume), c.damaged) << c.what;
    EXPECT_TRUE(g_TestFrontEnd.Lines.empty()) << c.what;
    EXPECT_TRUE(g_TestFrontEnd.VolumeQuestions.empty()) << c.what;
  }
}

TEST_F(VolumeSwitchTest, AFileThatIsNotTheNextVolumeEndsTheRun) {
  struct Case {
    const char* What;
    std::function<void(VolumeSwitchTest&)> Make;
  };
  // The first volume itself, a volume read already, and a volume whose
  // block does not continue the entry: none may go on.
  const Case cases[] = {
      {"first volume", [](VolumeSwitchTest& t) { fs::copy_file(t.Folder / "inst.part1.kiv", t.Folder / "x.kiv"); }},
      {"wrong number",
       [](VolumeSwitchTest& t) {
         SaveVolume(t.Folder / "x.kiv", 2, {t.Part(t.Whole.substr(5, 7), false, false)}, false);
       }},
      {"other entry",
       [](VolumeSwitchTest& t) {
         KivEntryBlock other = t.Part(t.Whole.substr(5, 7), false, false);
         other.SetName("other.bin");
         SaveVolume(t.Folder / "x.kiv", 1, {other}, false);
       }},
  };
  for (const Case& c : cases) {
    SaveThreeVolumes();
    fs::remove(Folder / "inst.part2.kiv");
    fs::remove(Folder / "x.kiv");
    for (const auto& entry : fs::directory_iterator(Folder / "dest")) fs::remove_all(entry.path());
    c.Make(*this);
    g_TestFrontEnd.VolumeAnswers = {Folder / "x.kiv"};
    EXPECT_EXIT(Extract(), ::testing::ExitedWithCode(EXITCODE_FATAL), "is not the next volume of this archive")
        << c.What;
  }
}

}  // namespace
