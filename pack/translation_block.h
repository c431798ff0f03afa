// Translations for the modules, kept as gettext PO files, and the block a
// translated installer carries between its module and its archive.
//
// Each PO entry's msgctxt says what it translates: "s" a message of the
// message table, a dialog template's name (STARTDLG, ...) a caption or
// control text of that dialog, with an empty msgid the dialog's scale, and
// "LTR" the text direction. The block holds one line per translated entry,
// the key of the English text, "=" and the translation in double quotes.
#pragma once

#include <string>
#include <vector>

struct PoEntry {
  bool HasContext = false;
  std::string Context;
  std::string Id;
  std::string Text;  // msgstr
  bool Fuzzy = false;
  int Line = 0;  // where the entry starts, for messages
};

// Reads a PO file's entries (obsolete "#~" entries left out). False with a
// message naming the line when the file is not PO.
bool ParsePoFile(const std::string& bytes, std::vector<PoEntry>& entries, std::string& error);

// The value of a field of the PO header ("Language", ...), or "".
std::string PoHeaderField(const std::vector<PoEntry>& entries, const std::string& field);

// The Windows ANSI code page a language's texts are shown in ("de" 1252,
// "he" 1255, ...), or 0 when the language is not known.
int WindowsCodePageOf(const std::string& language);

// Converts UTF-8 text to a Windows code page. False when a character has no
// place in it or the text is not UTF-8.
bool Utf8ToCodePage(const std::string& text, int codePage, std::string& converted);

// Makes the block from a PO file: the marker line, then every entry that is
// translated and not fuzzy, escaped. For the Windows module (forWindows) the
// texts are converted to the code page of the PO's language (or of its
// "X-Windows-Code-Page" field); the Linux module takes them as UTF-8. False
// with a message when an entry cannot be used or the block would pass the
// 65,536 bytes the module reads.
bool BuildTranslationBlock(const std::string& poBytes, bool forWindows, std::string& block, std::string& error);
