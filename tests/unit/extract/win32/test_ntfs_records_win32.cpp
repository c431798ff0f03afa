// Guards the security and stream records that follow an extracted entry:
// the stream lands beside its host (".\" before a one-letter host), the
// host's times and read-only bit stay, names that are no stream names and
// paths that are too long are refused, a security descriptor is set and a
// refused one is a warning, and records after an entry that was not
// extracted do nothing.
#include "platform/win32/win32_api.h"
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "report/error_reporter.h"
#include "tests/support/extraction_fixture.h"
#include "tests/support/kiv_writer.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_front_end.h"

namespace fs = std::filesystem;

namespace {

class NtfsRecordsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetTestReporter();
    Previous = fs::current_path();
  }
  void TearDown() override { fs::current_path(Previous); }

  // Extracts the entries (each list one archive) into the fresh folder
  // dest, and gives the run's exit code.
  int Extract(const std::vector<KivEntryBlock>& entries, const std::string& dest = "dest") {
    KivWriter writer;
    writer.Marker();
    writer.Archive(KivArchiveBlock());
    for (const KivEntryBlock& entry : entries) writer.Entry(entry);
    writer.End(KivEndBlock());
    const std::string archive = Folder / (dest + ".kiv");
    EXPECT_TRUE(writer.Save(archive));
    fs::create_directory(Folder / dest);
    fs::current_path(Folder / dest);
    const int code = ExtractAll(archive);
    fs::current_path(Previous);
    return code;
  }

  std::vector<std::string> Entries(const std::string& dest = "dest") const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(Folder / dest)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // Reads a stream through the system's own name for it.
  bool ReadStream(const std::string& path, std::string& content) const {
    const std::wstring wide = fs::path(path).wstring();
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    char buffer[256];
    DWORD got = 0;
    const BOOL read = ReadFile(file, buffer, sizeof buffer, &got, nullptr);
    CloseHandle(file);
    content.assign(buffer, got);
    return read != FALSE;
  }

  static FILETIME LastWrite(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data);
    return data.ftLastWriteTime;
  }

  TempFolder Folder;
  fs::path Previous;
};

TEST_F(NtfsRecordsTest, StreamLandsBesideItsHostAndKeepsItsTimes) {
  ASSERT_EQ(Extract({KivStoredFile("a.txt", "host")}, "plain"), EXITCODE_SUCCESS);
  ASSERT_EQ(Extract({KivStoredFile("a.txt", "host"), KivStream(":Zone.Identifier", "[ZoneTransfer]\r\nZoneId=3\r\n")}),
            EXITCODE_SUCCESS);
  std::string content;
  ASSERT_TRUE(ReadStream(Folder / "dest/a.txt:Zone.Identifier", content));
  EXPECT_EQ(content, "[ZoneTransfer]\r\nZoneId=3\r\n");
  ASSERT_TRUE(ReadWholeFile(Folder / "dest/a.txt", content));
  EXPECT_EQ(content, "host");
  const FILETIME plain = LastWrite(Folder / "plain/a.txt");
  const FILETIME streamed = LastWrite(Folder / "dest/a.txt");
  EXPECT_EQ(CompareFileTime(&plain, &streamed), 0);
}

TEST_F(NtfsRecordsTest, OneLetterHost) {
  ASSERT_EQ(Extract({KivStoredFile("x", "letter"), KivStream(":s", "one")}), EXITCODE_SUCCESS);
  std::string content;
  const std::string stream = Folder / "dest/x:s";
  ASSERT_TRUE(ReadStream(stream, content));
  EXPECT_EQ(content, "one");
  // The folder's clean-up would read "x:s" as a path on drive X.
  EXPECT_TRUE(DeleteFileW(fs::path(stream).wstring().c_str()));
}

TEST_F(NtfsRecordsTest, ReadOnlyHostStaysReadOnly) {
  KivEntryBlock readOnly = KivStoredFile("r.txt", "locked");
  readOnly.Attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;
  ASSERT_EQ(Extract({readOnly, KivStream(":t:$DATA", "two")}), EXITCODE_SUCCESS);
  std::string content;
  ASSERT_TRUE(ReadStream(Folder / "dest/r.txt:t:$DATA", content));
  EXPECT_EQ(content, "two");
  EXPECT_NE(GetFileAttributesA((Folder / "dest/r.txt").c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
}

TEST_F(NtfsRecordsTest, NamesThatAreNoStreamNamesAreSkipped) {
  for (const char* name : {"Zone.Identifier", ":..\\..\\evil.txt", ":a/b", ":a:b", ":", "::$DATA", ":a:$data:x",
                           ":a:$DATA\\..\\x"}) {
    SCOPED_TRACE(name);
    ResetTestReporter();
    fs::remove_all(Folder / "dest");
    EXPECT_EQ(Extract({KivStoredFile("h.txt", "host"), KivStream(name, "data")}), EXITCODE_WARNING);
    EXPECT_EQ(Entries(), std::vector<std::string>{"h.txt"});
    EXPECT_EQ(g_ErrorReporter.ErrorLineCount, 1);
  }
  EXPECT_FALSE(fs::exists(Folder / "evil.txt"));
}

TEST_F(NtfsRecordsTest, TooLongAPathIsACrcError) {
  const std::string name = ":" + std::string(1030, 'n');
  EXPECT_EQ(Extract({KivStoredFile("h.txt", "host"), KivStream(name, "data")}), EXITCODE_CRC);
  EXPECT_EQ(Entries(), std::vector<std::string>{"h.txt"});
}

TEST_F(NtfsRecordsTest, RecordsAfterAnEntryNotExtractedDoNothing) {
  KivEntryBlock damaged = KivStoredFile("bad.txt", "data");
  damaged.DataCrc = 0x12345678u;
  KivEntryBlock refused = KivService("ACL", "not a descriptor");
  EXPECT_EQ(Extract({damaged, KivStream(":s", "stream"), refused}), EXITCODE_CRC);
  EXPECT_EQ(Entries(), std::vector<std::string>{});
}

KivBytes DescriptorBytes(const wchar_t* text) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  ULONG size = 0;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(text, SDDL_REVISION_1, &descriptor, &size)) return {};
  const uint8_t* bytes = static_cast<const uint8_t*>(descriptor);
  KivBytes result(bytes, bytes + size);
  LocalFree(descriptor);
  return result;
}

std::wstring DaclText(const std::string& name) {
  const std::wstring path = fs::path(name).wstring();
  DWORD needed = 0;
  GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
  std::vector<uint8_t> read(needed);
  if (!GetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, read.data(), needed, &needed)) return L"(none)";
  LPWSTR text = nullptr;
  if (!ConvertSecurityDescriptorToStringSecurityDescriptorW(read.data(), SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                            &text, nullptr))
    return L"(none)";
  const std::wstring result = text;
  LocalFree(text);
  return result;
}

// The system may keep the descriptor in its own terms (Wine turns a DACL
// into the host file's mode), so the test asks only that it took effect.
TEST_F(NtfsRecordsTest, SecurityIsSetAndARefusalIsAWarning) {
  ASSERT_EQ(Extract({KivStoredFile("s.txt", "plain")}, "plain"), EXITCODE_SUCCESS);
  KivEntryBlock security = KivService("ACL", "");
  security.Data = DescriptorBytes(L"O:BAG:BAD:(A;;FA;;;WD)");
  ASSERT_FALSE(security.Data.empty());
  EXPECT_EQ(Extract({KivStoredFile("s.txt", "secured"), security}), EXITCODE_SUCCESS);
  const std::wstring plain = DaclText(Folder / "plain/s.txt");
  const std::wstring secured = DaclText(Folder / "dest/s.txt");
  EXPECT_NE(secured, L"(none)");
  EXPECT_NE(secured, plain) << fs::path(secured).string();

  ResetTestReporter();
  fs::remove_all(Folder / "dest");
  EXPECT_EQ(Extract({KivStoredFile("s.txt", "secured"), KivService("ACL", "not a descriptor")}), EXITCODE_WARNING);
  EXPECT_EQ(g_ErrorReporter.ErrorLineCount, 0);  // nothing is shown
}

}  // namespace
