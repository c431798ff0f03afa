// Guards the message table: where the translation block is found (before the
// archive only, across the borders of the search windows, within the
// searched range), what of it is read (65,536 bytes, up to a zero byte), the
// escapes, the keys of messages and dialog texts, the cut to the caller's
// buffer, malformed entries, the scale and the direction entries, and that
// LoadMessage gives translations once the table is loaded.
#include <gtest/gtest.h>

#include <string>

#include "app/message_table.h"
#include "archive/kiv_format.h"
#include "archive/kiv_signature.h"
#include "platform/translation_key.h"
#include "report/error_reporter.h"
#include "tests/support/temp_folder.h"

namespace {

const std::string MARKER = "***messages**";
// The CRC32 of "s" and "Not enough memory" (18 bytes), worked out apart
// from the code under test.
const std::string KEY_NO_MEMORY = "009537bf";
const std::string KEY_STARTDLG_SCALE = "3478d231";   // "$STARTDLG"
const std::string KEY_DIRECTION = "50a17ae8";        // "$LTRLTR"
const std::string KEY_STARTDLG_INSTALL = "077e53df";  // "$STARTDLGInstall"

std::string Signature() { return std::string(reinterpret_cast<const char*>(SIGNATURE), SIGNATURE_SIZE); }

// Filler that holds neither the marker nor the signature.
std::string Filler(size_t size) {
  std::string bytes(size, 'x');
  for (size_t i = 0; i < size; i += 61) bytes[i] = '\n';
  return bytes;
}

class MessageTableTest : public ::testing::Test {
 protected:
  void TearDown() override { FreeMessageTable(g_MessageTable); }

  // Loads the table from a module file made of bytes.
  void Load(const std::string& bytes) {
    const std::string path = Folder / "setup.exe";
    ASSERT_TRUE(WriteWholeFile(path, bytes));
    std::string name = path;
    for (char& c : name)
      if (c == '/') c = '\\';  // the system's names inside the module
    LoadMessageTable(g_MessageTable, name.c_str());
  }

  std::string Message(const char* english) {
    char buffer[TRANSLATED_MESSAGE_SIZE];
    TranslateText(g_MessageTable, english, buffer, sizeof buffer, nullptr, TRANSLATE_MESSAGE);
    return buffer;
  }

  TempFolder Folder;
};

TEST_F(MessageTableTest, WithoutBlockEveryTextStaysEnglish) {
  Load(Filler(5000) + Signature() + Filler(100));
  EXPECT_EQ(g_MessageTable.Block, nullptr);
  EXPECT_STREQ(LoadMessage(MSG_NO_MEMORY), "Not enough memory");
  EXPECT_FALSE(g_MessageTable.RightToLeft);
  LoadMessageTable(g_MessageTable, "\\no\\such\\file.exe");
  EXPECT_EQ(g_MessageTable.Block, nullptr);
}

TEST_F(MessageTableTest, MessageKeyTranslatesLoadMessage) {
  Load(Filler(300) + MARKER + "\r\n" + KEY_NO_MEMORY + "=\"Nicht genug Speicher\"\r\n" + Signature());
  EXPECT_STREQ(LoadMessage(MSG_NO_MEMORY), "Nicht genug Speicher");
  EXPECT_STREQ(LoadMessage(MSG_UNEXPECTED_END), "Unexpected end of archive");
  FreeMessageTable(g_MessageTable);
  EXPECT_STREQ(LoadMessage(MSG_NO_MEMORY), "Not enough memory");
}

// Each case: the translation as stored between the quotes of its line, and
// what the caller gets.
TEST_F(MessageTableTest, EscapesAndTheLastQuote) {
  const struct {
    const char* Stored;
    const char* Shown;
  } CASES[] = {
      {"Zeile 1\\nZeile 2", "Zeile 1\nZeile 2"},
      {"Spalte\\tzwei\\r", "Spalte\tzwei\r"},
      {"Die Datei \\\"x\\\" fehlt", "Die Datei \"x\" fehlt"},
      {"C:\\\\Programme", "C:\\Programme"},
      {"a\\qb", "a\\qb"},
      {"vor\" nach", "vor\" nach"},
  };
  for (const auto& c : CASES) {
    Load(MARKER + "\n" + KEY_NO_MEMORY + "=\"" + c.Stored + "\"  trailing\n" + Signature());
    EXPECT_EQ(Message("Not enough memory"), c.Shown) << c.Stored;
    FreeMessageTable(g_MessageTable);
  }
}

TEST_F(MessageTableTest, MalformedEntriesNeverMatch) {
  std::string upper = KEY_NO_MEMORY;
  upper[6] = 'B';
  for (const std::string& entry : {upper + "=\"x\"", KEY_NO_MEMORY.substr(0, 7) + "=\"x\"", KEY_NO_MEMORY + "\"x\"",
                                   KEY_NO_MEMORY + "=x", KEY_NO_MEMORY + " =\"x\"", " " + KEY_NO_MEMORY + "=\"x\""}) {
    Load(MARKER + "\n\n\r\n" + entry + "\n" + Signature());
    EXPECT_EQ(Message("Not enough memory"), "Not enough memory") << entry;
    FreeMessageTable(g_MessageTable);
  }
}

// The windows are 8192 bytes and overlap by 16, so they start every 8176
// bytes; a marker across a border is found in the next window.
TEST_F(MessageTableTest, MarkerAtEveryKindOfPlace) {
  const struct {
    size_t Offset;
    bool Found;
  } CASES[] = {
      {0, true},         {8176, true},  {8180, true}, {8186, true},  {8191, true},
      {16352, true},     {16359, true}, {TRANSLATION_SEARCH_REACH - 100, true},
      {TRANSLATION_SEARCH_REACH + 100, false},  // past the windows searched (64 in a module's tree)
  };
  for (const auto& c : CASES) {
    Load(Filler(c.Offset) + MARKER + "\n" + KEY_NO_MEMORY + "=\"Nicht genug Speicher\"\n" + Signature() +
         Filler(100));
    EXPECT_EQ(g_MessageTable.Block != nullptr, c.Found) << c.Offset;
    EXPECT_EQ(Message("Not enough memory"), c.Found ? "Nicht genug Speicher" : "Not enough memory") << c.Offset;
    FreeMessageTable(g_MessageTable);
  }
}

TEST_F(MessageTableTest, MarkerAfterTheArchiveIsNotFound) {
  Load(Filler(1000) + Signature() + Filler(20000) + MARKER + "\n" + KEY_NO_MEMORY + "=\"Nicht genug Speicher\"\n");
  EXPECT_EQ(g_MessageTable.Block, nullptr);
  EXPECT_STREQ(LoadMessage(MSG_NO_MEMORY), "Not enough memory");
}

// The block is the marker's 65,536 bytes, and ends early at a zero byte.
TEST_F(MessageTableTest, BlockEndsAtItsLimitOrAtZero) {
  const std::string entry = KEY_NO_MEMORY + "=\"Nicht genug Speicher\"";
  const std::string head = MARKER + "\n";
  const size_t room = TRANSLATION_BLOCK_LIMIT - head.size() - 1;
  Load(head + Filler(room - entry.size()) + "\n" + entry + Signature());
  EXPECT_EQ(Message("Not enough memory"), "Nicht genug Speicher");
  EXPECT_EQ(g_MessageTable.BlockLength, TRANSLATION_BLOCK_LIMIT);
  FreeMessageTable(g_MessageTable);
  Load(head + Filler(room) + "\n" + entry + Signature());  // the entry starts at the limit
  EXPECT_EQ(Message("Not enough memory"), "Not enough memory");
  FreeMessageTable(g_MessageTable);
  Load(head + std::string(1, '\0') + "\n" + entry + Signature());
  EXPECT_EQ(g_MessageTable.BlockLength, head.size());
  EXPECT_EQ(Message("Not enough memory"), "Not enough memory");
}

TEST_F(MessageTableTest, TranslationsAreCutToTheBuffer) {
  Load(MARKER + "\n" + KEY_NO_MEMORY + "=\"" + std::string(700, 'w') + "\"\n" + Signature());
  EXPECT_EQ(std::string(LoadMessage(MSG_NO_MEMORY)), std::string(255, 'w'));
  char small[8];
  TranslateText(g_MessageTable, "Not enough memory", small, sizeof small, nullptr, TRANSLATE_MESSAGE);
  EXPECT_STREQ(small, "wwwwwww");
}

TEST_F(MessageTableTest, DialogTextsAreKeyedByTemplate) {
  Load(MARKER + "\n" + KEY_STARTDLG_INSTALL + "=\"Installieren\"\n" + Signature());
  char text[TRANSLATED_DIALOG_TEXT_SIZE] = "Install";
  TranslateText(g_MessageTable, text, text, sizeof text, "STARTDLG", TRANSLATE_DIALOG);
  EXPECT_STREQ(text, "Installieren");
  TranslateText(g_MessageTable, "Install", text, sizeof text, "LICENSEDLG", TRANSLATE_DIALOG);
  EXPECT_STREQ(text, "Install");
  TranslateText(g_MessageTable, "Install", text, sizeof text, "STARTDLG", TRANSLATE_MESSAGE);
  EXPECT_STREQ(text, "Install");
}

TEST_F(MessageTableTest, DialogScale) {
  const struct {
    const char* Stored;
    int Horizontal, Vertical;
    bool Applies;
  } CASES[] = {
      {"120*100", 120, 100, true}, {"100*100", 100, 100, false}, {"90*125", 90, 125, true},
      {"150", 100, 100, false},    {"x*80", 0, 80, true},        {"", 100, 100, false},
  };
  for (const auto& c : CASES) {
    Load(MARKER + "\n" + KEY_STARTDLG_SCALE + "=\"" + c.Stored + "\"\n" + Signature());
    int horizontal = -1, vertical = -1;
    EXPECT_EQ(GetDialogScale(g_MessageTable, "STARTDLG", horizontal, vertical), c.Applies) << c.Stored;
    EXPECT_EQ(horizontal, c.Horizontal) << c.Stored;
    EXPECT_EQ(vertical, c.Vertical) << c.Stored;
    EXPECT_FALSE(GetDialogScale(g_MessageTable, "LICENSEDLG", horizontal, vertical));
    FreeMessageTable(g_MessageTable);
  }
}

TEST_F(MessageTableTest, DirectionEntry) {
  for (const char* direction : {"RTL", "LTR", "rtl", "RTL "}) {
    Load(MARKER + "\n" + KEY_DIRECTION + "=\"" + direction + "\"\n" + Signature());
    EXPECT_EQ(g_MessageTable.RightToLeft, std::string(direction) == "RTL") << direction;
    FreeMessageTable(g_MessageTable);
  }
}

}  // namespace
