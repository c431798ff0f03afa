// Guards what ostrel-pack makes of a PO file: which entries reach the block
// (translated, not fuzzy, with a context), how they are keyed and escaped,
// the code page of the Windows module, the refusals (conversions that differ
// from the English text's, a block past 65,536 bytes, a text twice), and
// that the module reads back every translation from the block it writes.
#include <gtest/gtest.h>

#include <string>

#include "app/message_table.h"
#include "archive/kiv_signature.h"
#include "pack/translation_block.h"
#include "platform/translation_key.h"
#include "tests/support/temp_folder.h"

namespace {

// PO header entry: its empty msgid marks it, and the Language line is what the code page test
// depends on. The blank line at the end lets entries be appended directly.
const char HEADER[] =
    "msgid \"\"\n"
    "msgstr \"\"\n"
    "\"Language: de\\n\"\n"
    "\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";

// Pastes its arguments in unescaped, so callers write PO escapes themselves. The flags go before
// msgctxt and must bring their own newline, as "#, fuzzy\n" does.
std::string Entry(const std::string& context, const std::string& id, const std::string& text,
                  const std::string& flags = "") {
  return flags + "msgctxt \"" + context + "\"\nmsgid \"" + id + "\"\nmsgstr \"" + text + "\"\n\n";
}

std::string Key(char prefix, const char* context, const char* text) {
  char key[TRANSLATION_KEY_SIZE];
  MakeTranslationKey(prefix, context, text, key);
  return key;
}

TEST(TranslationBlockTest, EntriesKeysAndEscapes) {
  // Three of these entries must leave no trace in the block: the fuzzy "Cancel", the untranslated
  // "Close" and the obsolete "#~" one. The last live entry is split over lines, so "Feh" and
  // "ler\n" have to be joined.
  const std::string po = std::string(HEADER) + "# a comment\n" + Entry("s", "Not enough memory", "Nicht genug Speicher") +
                         Entry("STARTDLG", "Install", "Install\\\"ieren\\\\\\t") +
                         Entry("STARTDLG", "Cancel", "Abbrechen", "#, fuzzy\n") + Entry("s", "Close", "") +
                         "msgctxt \"s\"\nmsgid \"\"\n\"Error\"\nmsgstr \"\"\n\"Feh\"\n\"ler\\n\"\n\n" +
                         "#~ msgctxt \"s\"\n#~ msgid \"Old\"\n#~ msgstr \"Alt\"\n";
  std::string block, error;
  ASSERT_TRUE(BuildTranslationBlock(po, false, block, error)) << error;
  // The whole block is compared, which pins the file order and the CRLF line ends too. Context "s"
  // gives prefix 's' and no context, while a dialog name gives '$' and is part of the key. Escapes
  // stay escaped in the block.
  EXPECT_EQ(block, "***messages**\r\n" + Key('s', nullptr, "Not enough memory") + "=\"Nicht genug Speicher\"\r\n" +
                       Key('$', "STARTDLG", "Install") + "=\"Install\\\"ieren\\\\\\t\"\r\n" +
                       Key('s', nullptr, "Error") + "=\"Fehler\\n\"\r\n");
  // The expected block takes its keys from the same function as the packer, so only this literal
  // notices a change in the key calculation.
  EXPECT_EQ(Key('s', nullptr, "Not enough memory"), "009537bf");
}

TEST(TranslationBlockTest, WindowsModuleGetsTheLanguagesCodePage) {
  std::string block, error;
  // The sharp s is C3 9F in UTF-8 and the single byte DF in code page 1252. The literals are split
  // before "en" because 'e' is a hex digit and would be read into the escape.
  ASSERT_TRUE(BuildTranslationBlock(std::string(HEADER) + Entry("s", "Close", "Schlie\xC3\x9F" "en"), true, block, error))
      << error;
  EXPECT_NE(block.find("=\"Schlie\xDF" "en\""), std::string::npos);
  ASSERT_TRUE(BuildTranslationBlock(std::string(HEADER) + Entry("s", "Close", "Schlie\xC3\x9F" "en"), false, block, error));
  EXPECT_NE(block.find("=\"Schlie\xC3\x9F" "en\""), std::string::npos);
  // Hebrew in a German file has no place in its code page.
  EXPECT_FALSE(BuildTranslationBlock(std::string(HEADER) + Entry("s", "Close", "\xD7\xA1"), true, block, error));
  // Region and charset suffixes are accepted, and an unknown language gives 0.
  EXPECT_EQ(WindowsCodePageOf("he"), 1255);
  EXPECT_EQ(WindowsCodePageOf("de_AT.UTF-8"), 1252);
  EXPECT_EQ(WindowsCodePageOf("zh_TW"), 950);
  EXPECT_EQ(WindowsCodePageOf("xx"), 0);
}

TEST(TranslationBlockTest, Refusals) {
  // Why is a fragment the error text must contain, so a case refused for another reason still
  // fails.
  const struct {
    std::string Po;
    const char* Why;
  } CASES[] = {
      {Entry("s", "Cannot open %s", "%d geht nicht"), "the conversions"},
      {Entry("s", "Cannot open %s", "geht nicht"), "the conversions"},
      {Entry("s", "Close", "a") + Entry("s", "Close", "b"), "twice"},
      {"msgid \"Close\"\nmsgstr \"Zu\"\n", "no msgctxt"},
      {"msgctxt \"s\"\nmsgid \"Close\"\n", "no msgstr"},
      {"msgctxt \"s\"\nmsgid \"Close\nmsgstr \"x\"\n", "closing quote"},
      {Entry("s", "Close", std::string(70000, 'x')), "65536"},
  };
  for (const auto& c : CASES) {
    std::string block, error;
    EXPECT_FALSE(BuildTranslationBlock(HEADER + c.Po, false, block, error)) << c.Why;
    EXPECT_NE(error.find(c.Why), std::string::npos) << error;
  }
}

TEST(TranslationBlockTest, ModuleReadsWhatIsWritten) {
  // Two entries are settings rather than texts: the empty msgid under STARTDLG holds the dialog
  // scale, and LTR translated as RTL turns on right-to-left.
  const std::string po = std::string(HEADER) + Entry("s", "Not enough memory", "Nicht \\\"genug\\\" Speicher") +
                         Entry("STARTDLG", "", "120*100") + Entry("LTR", "LTR", "RTL") +
                         Entry("LICENSEDLG", "Accept", "Zeile\\nzwei");
  std::string block, error;
  ASSERT_TRUE(BuildTranslationBlock(po, false, block, error)) << error;
  TempFolder folder;
  std::string name = folder / "setup";
  // The block sits between 5000 filler bytes and the archive signature, so the loader has to find
  // it inside a larger file.
  ASSERT_TRUE(WriteWholeFile(name, std::string(5000, 'M') + block +
                                       std::string(reinterpret_cast<const char*>(SIGNATURE), SIGNATURE_SIZE)));
  // Done only after writing, which needs the path with slashes.
  for (char& c : name)
    if (c == '/') c = '\\';
  // Fills a global table. The checks from here on are EXPECT, not ASSERT, so a failure still
  // reaches the FreeMessageTable call.
  LoadMessageTable(g_MessageTable, name.c_str());
  char text[TRANSLATED_DIALOG_TEXT_SIZE];
  TranslateText(g_MessageTable, "Not enough memory", text, sizeof text, nullptr, TRANSLATE_MESSAGE);
  EXPECT_STREQ(text, "Nicht \"genug\" Speicher");
  TranslateText(g_MessageTable, "Accept", text, sizeof text, "LICENSEDLG", TRANSLATE_DIALOG);
  EXPECT_STREQ(text, "Zeile\nzwei");
  int horizontal = 0, vertical = 0;
  EXPECT_TRUE(GetDialogScale(g_MessageTable, "STARTDLG", horizontal, vertical));
  EXPECT_EQ(horizontal, 120);
  EXPECT_EQ(vertical, 100);
  EXPECT_TRUE(g_MessageTable.RightToLeft);
  FreeMessageTable(g_MessageTable);
}

}  // namespace
