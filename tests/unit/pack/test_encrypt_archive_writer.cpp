// Guards the archive writer's encryption against the module's own reader and
// engine: encrypted entries carry a salt of their own, a padded data area
// and the version that selects their key set-up (29 hashing in place, 36
// not; a long password tells the two apart); encrypted headers are salt plus
// padded header, each with a salt of its own, with the comment encrypted too
// and the CryptVersion byte only for 36; the fall-back to storing restarts
// the entry's chain; stored, packed and solid archives test clean with the
// right password and fail their CRCs with a wrong one; and neither the
// password nor, under encrypted headers, any name or the script appears in
// the archive's bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "archive/byte_array.h"
#include "archive/comment_reader.h"
#include "crypt/key_setup.h"
#include "extract/extraction_run.h"
#include "extract/password_prompt.h"
#include "pack/archive_encryption.h"
#include "pack/archive_writer.h"
#include "pack/encoder_registry.h"
#include "platform/charset.h"
#include "tests/unit/pack/pack_test_util.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr FileTimeValue BASE_TIME = 132592500000000000ull;
const char* const SHORT_PASSWORD = "pass word";
// Longer than 28 UTF-16 units: with a salt the hash input passes 64 bytes,
// so the in-place SHA-1 of version 29 gives other keys than version 36.
const char* const LONG_PASSWORD = "a rather long pass phrase, well over twenty-eight units";
const std::string SCRIPT = "Title=Encrypted set-up\r\nSilent=1\r\n";

PackEntry FileEntry(const std::string& name, uint64_t size) {
  PackEntry entry;
  entry.Name = name;
  entry.Size = size;
  entry.ModifiedTime = BASE_TIME;
  entry.HostSystem = HOST_UNIX;
  entry.Attributes = 0100644;
  return entry;
}

std::string Text(size_t size, uint32_t seed) {
  std::string text;
  const char* words[] = {"alpha ", "beta ", "gamma ", "delta\n", "epsilon ", "zeta "};
  uint32_t x = seed;
  while (text.size() < size) {
    x = x * 1103515245u + 12345u;
    text += words[(x >> 16) % 6];
  }
  text.resize(size);
  return text;
}

std::string Noise(size_t size, uint32_t seed) {
  std::string out(size, 0);
  uint32_t x = seed * 2654435761u + 1;
  for (char& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return out;
}

struct Content {
  std::string Name;
  std::string Data;
};

bool Contains(const std::string& haystack, const std::string& needle) {
  return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

std::string Utf16Le(const char* text) {
  std::string out;
  for (const char* p = text; *p; ++p) {
    out += *p;
    out += '\0';
  }
  return out;
}

struct WriteCase {
  const char* Label;
  const char* Method;
  bool Solid;
  bool EncryptHeaders;
  uint8_t Version;
  const char* Password;
};

class EncryptedWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    InitCodePageInfo();
    ResetTestReporter();
  }
  void TearDown() override { ForgetStoredPassword(); }

  // Writes files (and one folder) with the case's options; the path.
  std::string Write(const WriteCase& c, const std::vector<Content>& files, const std::string& comment = SCRIPT) {
    const std::string path = Scratch.File(std::string(c.Label) + ".kiv");
    std::unique_ptr<EntryEncoder> encoder;
    std::string error;
    EXPECT_TRUE(MakeEncoder(c.Method, encoder, error)) << error;
    ArchiveOptions options;
    options.Encoder = encoder.get();
    options.Solid = c.Solid;
    options.Password = c.Password;
    options.EncryptHeaders = c.EncryptHeaders;
    options.CryptVersion = c.Version;
    ArchiveWriter writer;
    EXPECT_TRUE(writer.Create(path));
    EXPECT_TRUE(writer.Begin(options)) << writer.Error();
    EXPECT_TRUE(writer.AddComment(comment)) << writer.Error();
    PackEntry folder = FileEntry("folder", 0);
    folder.IsFolder = true;
    folder.Attributes = 040755;
    EXPECT_TRUE(writer.AddFolder(folder)) << writer.Error();
    for (const Content& file : files) {
      MemorySource source(file.Data.data(), file.Data.size());
      EXPECT_TRUE(writer.AddFile(FileEntry(file.Name, file.Data.size()), source)) << writer.Error();
    }
    EXPECT_TRUE(writer.Finish()) << writer.Error();
    return path;
  }

  // The module's test command over the archive, with password given to the
  // settings (empty: asked through the test front end's answer). Its exit code.
  int TestWithEngine(const std::string& path, const std::string& password, uint32_t* files = nullptr) {
    ResetTestReporter();
    g_TestFrontEnd.Password = password;
    ExtractionSettings settings;
    settings.Command = COMMAND_TEST;
    settings.FileMasks.Add("*", nullptr);
    settings.ArchiveNames.Add(path.c_str(), nullptr);
    ExtractionRun run;
    run.ExtractArchives(settings);
    if (files != nullptr) *files = run.FileCount;
    return g_ErrorReporter.ExitCode;
  }

  ScratchFolder Scratch;
};

const std::vector<Content> SAMPLE = {
    {"docs/readme.txt", Text(3000, 1)},
    {"docs/one byte", "x"},
    {"empty", ""},
    {"block of sixteen", "0123456789abcdef"},
    {"noise.bin", Noise(20000, 2)},
    {"big text.txt", Text(300000, 3)},
};

// Every combination the command line can ask for extracts exactly with the
// right password and fails with a wrong one, the way the module sees it.
// One test per combination, side by side: each keys its archive twice.
class EncryptedWriterCombination : public EncryptedWriter, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(EncryptedWriterCombination, EngineTestsCleanWithTheRightPasswordOnly) {
  const WriteCase& c = GetParam();
  const std::string path = Write(c, SAMPLE);
  uint32_t files = 0;
  EXPECT_EQ(EXITCODE_SUCCESS, TestWithEngine(path, c.Password, &files));
  EXPECT_EQ(SAMPLE.size() + 1, files);  // the folder counts as well
  for (const PaneLine& line : g_TestFrontEnd.Lines) EXPECT_FALSE(line.Highlight) << line.Text;

  EXPECT_EQ(EXITCODE_CRC, TestWithEngine(path, std::string(c.Password) + "?"));
  bool named = false;
  for (const PaneLine& line : g_TestFrontEnd.Lines)
    named |= line.Highlight && Contains(line.Text, "(wrong password ?)");
  EXPECT_TRUE(named);
}

INSTANTIATE_TEST_SUITE_P(
    Combinations, EncryptedWriterCombination,
    ::testing::Values(WriteCase{"store36", "store", false, false, 36, SHORT_PASSWORD},
                      WriteCase{"store29long", "store", false, false, 29, LONG_PASSWORD},
                      WriteCase{"storeHeaders29", "store", false, true, 29, LONG_PASSWORD},
                      WriteCase{"storeHeaders36", "store", false, true, 36, LONG_PASSWORD},
                      WriteCase{"normal36", "normal", false, false, 36, SHORT_PASSWORD},
                      WriteCase{"normalHeaders29", "normal", false, true, 29, SHORT_PASSWORD},
                      WriteCase{"solid29long", "normal", true, false, 29, LONG_PASSWORD},
                      WriteCase{"solidHeaders36", "normal", true, true, 36, SHORT_PASSWORD}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.Label); });

// The fields the reader decrypts with: the flags, a salt per entry, the
// padded size, the version that picks the SHA-1 switch; and the data
// decrypts under exactly that switch.
TEST_F(EncryptedWriter, EntriesCarryTheirOwnSaltAndThePaddedSize) {
  for (const uint8_t version : {uint8_t{29}, uint8_t{36}}) {
    SCOPED_TRACE(int(version));
    const WriteCase c = {"entries", "store", false, false, version, LONG_PASSWORD};
    const std::vector<Content> files = {{"a", Text(1000, 4)}, {"b", Text(1000, 4)}, {"c", "0123456789abcdef"}};
    const std::string path = Write(c, files);

    ResetTestReporter();
    ArchiveFile archive;
    ASSERT_TRUE(archive.Open(path.c_str(), nullptr));
    ASSERT_TRUE(archive.Identify(false));
    EXPECT_EQ(0, archive.ArchiveHeader.BlockFlags & (ARCHIVE_ENCRYPTED_HEADERS | ARCHIVE_CRYPT_VERSION));
    std::set<std::string> salts;
    size_t index = 0;
    while (archive.ReadBlock() > 0 && archive.LastBlockType != BLOCK_END) {
      if (archive.LastBlockType == BLOCK_SERVICE) {
        // Without encrypted headers the script stays readable without a password.
        EXPECT_EQ(0, archive.CurrentService.BlockFlags & ENTRY_ENCRYPTED);
      } else if (archive.LastBlockType == BLOCK_FILE && archive.CurrentFile.IsDirectory()) {
        EXPECT_EQ(0, archive.CurrentFile.BlockFlags & ENTRY_ENCRYPTED);
      } else if (archive.LastBlockType == BLOCK_FILE) {
        const FileHeader& h = archive.CurrentFile;
        ASSERT_LT(index, files.size());
        const std::string& plain = files[index++].Data;
        EXPECT_EQ(ENTRY_ENCRYPTED | ENTRY_SALT, h.BlockFlags & (ENTRY_ENCRYPTED | ENTRY_SALT));
        EXPECT_EQ(version, h.UnpackVersion);
        EXPECT_EQ(static_cast<int64_t>(plain.size()), h.UnpackedSize);
        EXPECT_EQ(static_cast<int64_t>(PaddedSize(plain.size())), h.PackedSize);
        salts.insert(std::string(reinterpret_cast<const char*>(h.Salt), 8));

        Bytes data(static_cast<size_t>(h.PackedSize));
        ASSERT_EQ(static_cast<int32_t>(data.size()), archive.Read(data.data(), static_cast<uint32_t>(data.size())));
        EXPECT_NE(0, std::memcmp(data.data(), plain.data(), plain.size()));
        for (const bool preserve : {false, true}) {
          Bytes copy = data;
          DecryptState state;
          SetupKey(state, LONG_PASSWORD, h.Salt, preserve, false);
          DecryptBlocks(state, copy.data(), static_cast<int>(copy.size()));
          const bool matches = std::memcmp(copy.data(), plain.data(), plain.size()) == 0;
          EXPECT_EQ(preserve == (version >= 36), matches) << "preserve " << preserve;
          if (matches) {
            for (size_t i = plain.size(); i < copy.size(); i++) EXPECT_EQ(0, copy[i]) << "padding byte " << i;
          }
        }
      }
      archive.SkipToNextBlock();
    }
    EXPECT_EQ(files.size(), index);
    EXPECT_EQ(files.size(), salts.size()) << "two entries share a salt";
  }
}

// Encrypted headers: the archive header in clear with CryptVersion only
// from 36 on, and every block after it a salt of its own plus the padded
// header, so that each block starts where the reader expects it.
TEST_F(EncryptedWriter, HeadersAreSaltAndPaddedHeaderEach) {
  for (const uint8_t version : {uint8_t{29}, uint8_t{36}}) {
    SCOPED_TRACE(int(version));
    const WriteCase c = {"headers", "store", false, true, version, LONG_PASSWORD};
    const std::vector<Content> files = {{"a.txt", Text(100, 5)}, {"b.txt", ""}};
    const std::string path = Write(c, files);
    const std::string bytes = ReadFile(path);

    ResetTestReporter();
    g_TestFrontEnd.Password = LONG_PASSWORD;
    ArchiveFile archive;
    ASSERT_TRUE(archive.Open(path.c_str(), nullptr));
    ASSERT_TRUE(archive.Identify(false));
    EXPECT_TRUE(archive.HeadersEncrypted);
    EXPECT_TRUE(archive.HasComment);
    EXPECT_EQ(version >= 36 ? ARCHIVE_CRYPT_VERSION : 0, archive.ArchiveHeader.BlockFlags & ARCHIVE_CRYPT_VERSION);
    EXPECT_EQ(version >= 36 ? 36 : 0, archive.ArchiveHeader.CryptVersion);

    std::set<std::string> salts;
    std::vector<uint8_t> types;
    int64_t expectedStart = SIGNATURE_SIZE + (version >= 36 ? ARCHIVE_HEADER_SIZE_CRYPT : ARCHIVE_HEADER_SIZE);
    while (archive.ReadBlock() > 0) {
      EXPECT_EQ(expectedStart, archive.BlockStart);
      types.push_back(archive.LastBlockType);
      salts.insert(std::string(reinterpret_cast<const char*>(archive.HeaderSalt), 8));
      EXPECT_EQ(0, std::memcmp(bytes.data() + archive.BlockStart, archive.HeaderSalt, 8));
      int64_t data = 0;
      uint16_t headerSize = archive.EndHeader.HeaderSize;
      if (archive.LastBlockType == BLOCK_FILE) {
        data = archive.CurrentFile.PackedSize;
        headerSize = archive.CurrentFile.HeaderSize;
      } else if (archive.LastBlockType == BLOCK_SERVICE) {
        data = archive.CurrentService.PackedSize;
        headerSize = archive.CurrentService.HeaderSize;
        // The script and the integrity blocks are encrypted with the headers.
        EXPECT_EQ(ENTRY_ENCRYPTED | ENTRY_SALT, archive.CurrentService.BlockFlags & (ENTRY_ENCRYPTED | ENTRY_SALT));
      }
      EXPECT_EQ(archive.BlockStart + 8 + static_cast<int64_t>(PaddedSize(headerSize)) + data, archive.NextBlock);
      expectedStart = archive.NextBlock;
      if (archive.LastBlockType == BLOCK_END) break;
      archive.SkipToNextBlock();
    }
    EXPECT_EQ(static_cast<int64_t>(bytes.size()), expectedStart);
    // The script, the integrity record's promise, the files, the record.
    const std::vector<uint8_t> wanted = {BLOCK_SERVICE, BLOCK_SERVICE, BLOCK_FILE, BLOCK_FILE,
                                         BLOCK_FILE,    BLOCK_SERVICE, BLOCK_END};
    EXPECT_EQ(wanted, types);
    EXPECT_EQ(types.size(), salts.size()) << "two headers share a salt";
    for (const PaneLine& line : g_TestFrontEnd.Lines) EXPECT_FALSE(line.Highlight) << line.Text;
    EXPECT_EQ(1, g_TestFrontEnd.PasswordQuestions);
  }
}

// The comment reader of the module gets the script back through the header
// password, asked once.
TEST_F(EncryptedWriter, EncryptedCommentReadsBack) {
  const WriteCase c = {"comment", "store", false, true, 36, SHORT_PASSWORD};
  const std::string path = Write(c, {{"a", "a"}});
  ResetTestReporter();
  g_TestFrontEnd.Password = SHORT_PASSWORD;
  ArchiveFile archive;
  ASSERT_TRUE(archive.Open(path.c_str(), nullptr));
  ASSERT_TRUE(archive.Identify(false));
  ByteArray comment;
  ASSERT_TRUE(GetComment(archive, comment));
  EXPECT_EQ(SCRIPT, std::string(reinterpret_cast<const char*>(comment.Data()), comment.Size()));
  EXPECT_EQ(1, g_TestFrontEnd.PasswordQuestions);
}

// What an archive made with a password leaks: never the password (in
// either form the key set-up sees); under encrypted headers not the names
// or the script either.
TEST_F(EncryptedWriter, PasswordNamesAndScriptStayOutOfTheBytes) {
  for (const bool headers : {false, true}) {
    for (const uint8_t version : {uint8_t{29}, uint8_t{36}}) {
      SCOPED_TRACE(std::string(headers ? "headers " : "") + std::to_string(version));
      const WriteCase c = {"leak", "store", false, headers, version, SHORT_PASSWORD};
      // A file whose data is the password itself must not give it away either.
      const std::string path = Write(c, {{"secret-name.txt", SHORT_PASSWORD}});
      const std::string bytes = ReadFile(path);
      EXPECT_FALSE(Contains(bytes, SHORT_PASSWORD));
      EXPECT_FALSE(Contains(bytes, Utf16Le(SHORT_PASSWORD)));
      EXPECT_EQ(!headers, Contains(bytes, "secret-name.txt"));
      EXPECT_EQ(!headers, Contains(bytes, "Title=Encrypted"));
    }
  }
}

// A packed entry that does not shrink is written again stored; its chain
// must restart at the entry's initialisation vector, not continue from the
// packed bytes it overwrites.
TEST_F(EncryptedWriter, FallBackToStoringRestartsTheChain) {
  const WriteCase c = {"fallback", "normal", false, false, 36, SHORT_PASSWORD};
  const std::string path = Write(c, {{"noise", Noise(50000, 9)}, {"text", Text(50000, 9)}});
  const ReadArchive r = ReadBack(path);
  // The comment, the folder, then the two files.
  ASSERT_EQ(4u, r.Methods.size());
  EXPECT_EQ(METHOD_STORE, r.Methods[2]);
  EXPECT_NE(METHOD_STORE, r.Methods[3]);
  EXPECT_EQ(static_cast<int64_t>(PaddedSize(50000)), r.PackedSizes[2]);
  EXPECT_EQ(EXITCODE_SUCCESS, TestWithEngine(path, SHORT_PASSWORD));
}

TEST_F(EncryptedWriter, BeginRefusesWhatCouldNotBeRead) {
  const std::string longest(CRYPT_PASSWORD_SIZE - 1, 'p');
  const std::string tooLong(CRYPT_PASSWORD_SIZE, 'p');
  struct Refusal {
    const char* Password;
    bool Headers;
    uint8_t Version;
    bool Accepted;
  } cases[] = {
      {nullptr, true, 36, false},          // encrypted headers without a password
      {"", false, 36, false},              // an empty password
      {tooLong.c_str(), false, 36, false}, // more than the module reads
      {longest.c_str(), true, 36, true},
      {"pw", false, 30, false},            // no such key set-up
      {"pw", false, 29, true},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(std::string(c.Password ? c.Password : "(none)").size());
    ArchiveOptions options;
    options.Password = c.Password;
    options.EncryptHeaders = c.Headers;
    options.CryptVersion = c.Version;
    ArchiveWriter writer;
    ASSERT_TRUE(writer.Create(Scratch.File("refused.kiv")));
    EXPECT_EQ(c.Accepted, writer.Begin(options));
    if (!c.Accepted) {
      EXPECT_EQ(EXITCODE_FATAL, writer.ExitCode());
      EXPECT_FALSE(writer.Error().empty());
    }
  }
}

// The data area arrives in pieces of every size; the stream must give the
// same bytes as one padded encryption of the whole.
TEST(CbcStreamEncryptorTest, PiecesGiveTheBytesOfOneCall) {
  uint8_t salt[CRYPT_SALT_SIZE] = {9, 8, 7, 6, 5, 4, 3, 2};
  const std::string plain = Noise(1000, 7);
  for (const size_t length : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(1000)}) {
    Bytes whole(plain.begin(), plain.begin() + length);
    whole.resize(PaddedSize(length));
    AesEncryptor one;
    SetupEncryptKey(one, SHORT_PASSWORD, salt, 36);
    one.EncryptPadded(whole.data(), length);
    for (const size_t piece : {size_t(1), size_t(3), size_t(15), size_t(16), size_t(17), size_t(100)}) {
      SCOPED_TRACE(std::to_string(length) + " in pieces of " + std::to_string(piece));
      CbcStreamEncryptor stream;
      stream.Start(SHORT_PASSWORD, salt, 36);
      Bytes out;
      for (size_t at = 0; at < length; at += piece)
        stream.Encrypt(reinterpret_cast<const uint8_t*>(plain.data()) + at, std::min(piece, length - at), out);
      stream.Finish(out);
      EXPECT_TRUE(out == whole);
    }
  }
}

}  // namespace
