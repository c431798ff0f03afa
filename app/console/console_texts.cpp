// The Windows module's dialog texts as the console's words: a translated
// installer asks its questions on the terminal with the same translations
// as its dialogs, so one translation serves both modules.
#include <cstring>

#include "app/console/console_ui.h"
#include "app/message_table.h"

namespace {

constexpr int TEXT_BUFFERS = 8;
char g_Texts[TEXT_BUFFERS][TRANSLATED_DIALOG_TEXT_SIZE];
int g_NextText = 0;

// Drops the "&" that marks a shortcut ("&&" is a "&") and a closing ":"
// with the blanks before it: the console adds its own punctuation.
void MakeConsoleWords(char* text) {
  char* out = text;
  for (const char* in = text; *in != 0; in++) {
    if (*in == '&' && in[1] != 0) in++;
    *out++ = *in;
  }
  while (out > text && (out[-1] == ':' || out[-1] == ' ')) out--;
  *out = 0;
}

}  // namespace

const char* ConsoleDialogText(const char* templateName, const char* english, const char* untranslated) {
  char* text = g_Texts[g_NextText];
  g_NextText = (g_NextText + 1) % TEXT_BUFFERS;
  TranslateText(g_MessageTable, english, text, TRANSLATED_DIALOG_TEXT_SIZE, templateName, TRANSLATE_DIALOG);
  if (untranslated != nullptr && std::strcmp(text, english) == 0) {
    std::strncpy(text, untranslated, TRANSLATED_DIALOG_TEXT_SIZE - 1);
    text[TRANSLATED_DIALOG_TEXT_SIZE - 1] = 0;
    return text;
  }
  MakeConsoleWords(text);
  return text;
}

void TranslateConsoleCaptions() {
  std::strcpy(g_ConsoleUi.Caption, ConsoleDialogText("STARTDLG", g_ConsoleUi.Caption));
  std::strcpy(g_ConsoleUi.LicenseCaption, ConsoleDialogText("LICENSEDLG", g_ConsoleUi.LicenseCaption));
}
