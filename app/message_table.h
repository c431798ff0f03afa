// The message table: the translations a translated module carries in its own
// file, between the executable and the archive.
//
// At start the program entry looks for the block (LoadMessageTable) and
// keeps it for the process; from then on every message loaded by id, every
// dialog caption and control text and every dialog's size passes through
// TranslateText, which gives the English text back where the block has no
// entry for it. The table is read-only once loaded.
#pragma once

#include <cstddef>

#include "platform/base_types.h"

struct MessageTable {
  char* Block = nullptr;   // unescaped, zero-terminated, entries split by form feeds; owned
  size_t BlockLength = 0;  // without the terminator
  bool RightToLeft = false;  // dialogs are to be mirrored
};
extern MessageTable g_MessageTable;

enum TranslationKind { TRANSLATE_MESSAGE = 0, TRANSLATE_DIALOG = 1 };

// The capacities translations are cut to, terminator included.
constexpr size_t TRANSLATED_MESSAGE_SIZE = 256;
constexpr size_t TRANSLATED_DIALOG_TEXT_SIZE = 1024;
constexpr size_t TRANSLATED_SETTING_SIZE = 512;  // scale and direction entries

// Finds and reads the block of the file (a name without "\" is taken from
// the module's own folder), sets RightToLeft, and from then on translates
// every message LoadMessage gives. No file, no block, or a block behind the
// archive's signature leave every text English, and nothing is reported.
void LoadMessageTable(MessageTable& table, const char* moduleName, const WideChar* wideName = nullptr);
// Gives the block back; the table is empty afterwards.
void FreeMessageTable(MessageTable& table);

// buffer (size bytes) receives the translation of english, or english
// itself. context (may be null) is the dialog's template name; buffer may
// be english itself.
void TranslateText(const MessageTable& table, const char* english, char* buffer, size_t size, const char* context,
                   TranslationKind kind);
// The scale of a dialog, "H*V" in percent; true when it is not 100 x 100.
bool GetDialogScale(const MessageTable& table, const char* templateName, int& horizontal, int& vertical);
