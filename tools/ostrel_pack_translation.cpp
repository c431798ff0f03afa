// The PO template of the modules' texts and the --translation block.
//
// The template lists what a translation can change: every message of
// report/messages.def (msgctxt "s"), every caption and control text of the
// dialog templates in resources/ (msgctxt the template's name; the list is
// made from the resource scripts when the tool is built), each dialog's
// scale and the text direction.
#include "tools/ostrel_pack_translation.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pack/translation_block.h"
#include "platform/translation_key.h"
#include "report/error_reporter.h"

namespace {

struct TemplateText {
  int Id;  // message id, or 0 for a dialog text
  const char* Name;  // the message's constant, or the dialog's template name
  const char* Text;
};

constexpr TemplateText MESSAGES[] = {
#define MESSAGE(id, name, text) {id, #name, text},
#include "report/messages.def"
#undef MESSAGE
};

constexpr TemplateText DIALOG_TEXTS[] = {
#define DIALOG_TEXT(dialog, text) {0, dialog, text},
#include "dialog_texts.inc"
#undef DIALOG_TEXT
};

constexpr const char* DIALOGS[] = {
#define DIALOG(dialog) dialog,
#include "dialog_texts.inc"
#undef DIALOG
};

// A PO string: quoted, escaped, a long text with line breaks split after
// each of them as gettext's tools write it.
std::string Quote(const std::string& text) {
  std::string quoted = "\"";
  const bool split = text.find('\n') != std::string::npos && text.find('\n') + 1 < text.size();
  if (split) quoted += "\"\n\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    if (c == '\n') {
      quoted += "\\n";
      if (split && &c != &text.back()) quoted += "\"\n\"";
      continue;
    }
    if (c == '\t') {
      quoted += "\\t";
      continue;
    }
    quoted += c;
  }
  return quoted + "\"";
}

void PrintEntry(const std::string& comment, const std::string& context, const std::string& id, bool cFormat) {
  std::printf("\n#. %s\n", comment.c_str());
  if (cFormat) std::printf("#, c-format\n");
  std::printf("msgctxt %s\nmsgid %s\nmsgstr \"\"\n", Quote(context).c_str(), Quote(id).c_str());
}

bool HasConversion(const char* text) {
  for (const char* p = std::strchr(text, '%'); p != nullptr; p = std::strchr(p + 2, '%'))
    if (p[1] != 0 && p[1] != '%') return true;
  return false;
}

}  // namespace

int RunTranslationTemplate() {
  std::printf(
      "# The texts of the Ostrel SFX modules, to be translated.\n"
      "# Make a translated installer with: ostrel-pack create --translation LANG.po --sfx ...\n"
      "#\n"
      "#, fuzzy\n"
      "msgid \"\"\n"
      "msgstr \"\"\n"
      "\"Project-Id-Version: Ostrel SFX\\n\"\n"
      "\"Language: \\n\"\n"
      "\"MIME-Version: 1.0\\n\"\n"
      "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
      "\"Content-Transfer-Encoding: 8bit\\n\"\n");
  PrintEntry("The text direction of every dialog: \"RTL\" mirrors them for a right-to-left language; leave it "
             "empty otherwise.",
             TRANSLATION_DIRECTION_TEXT, TRANSLATION_DIRECTION_TEXT, false);
  for (const char* dialog : DIALOGS)
    PrintEntry(std::string("The size of the dialog ") + dialog +
                   " as WIDTH*HEIGHT in percent of the English one: 120*100 makes it and each of its controls 20 % "
                   "wider and keeps their heights. Leave it empty to keep the size.",
               dialog, "", false);
  for (const TemplateText& text : DIALOG_TEXTS)
    PrintEntry(std::string("A caption or control text of the dialog ") + text.Name +
                   "; \"&\" marks the letter of its keyboard shortcut.",
               text.Name, text.Text, false);
  std::vector<std::string> seen;
  for (const TemplateText& text : MESSAGES) {
    if (text.Text[0] == 0) continue;
    bool repeated = false;
    for (const std::string& earlier : seen) repeated = repeated || earlier == text.Text;
    if (repeated) continue;  // one entry translates every id of the text
    seen.push_back(text.Text);
    const bool html = std::strstr(text.Name, "DEFAULT_TEXT") != nullptr;
    PrintEntry("Message " + std::to_string(text.Id) + " (" + text.Name + ")" +
                   (html ? "; one line of the HTML start text shown when the installer has no script." : "."),
               "s", text.Text, HasConversion(text.Text));
  }
  return std::fflush(stdout) == 0 ? EXITCODE_SUCCESS : EXITCODE_WRITE;
}

bool MakeTranslationBlockFor(const std::string& poPath, const std::string& modulePath, std::string& block,
                             std::string& error, int& exitCode) {
  std::ifstream in(poPath, std::ios::binary);
  std::ostringstream bytes;
  if (in) bytes << in.rdbuf();
  if (!in || in.bad()) {
    error = "Cannot open " + poPath;
    exitCode = EXITCODE_OPEN;
    return false;
  }
  // The Windows module shows 8-bit text in the system's ANSI code page.
  std::ifstream module(modulePath, std::ios::binary);
  char head[2] = {};
  module.read(head, 2);
  const bool forWindows = head[0] == 'M' && head[1] == 'Z';
  if (BuildTranslationBlock(bytes.str(), forWindows, block, error)) return true;
  error = poPath + ": " + error;
  exitCode = EXITCODE_FATAL;
  return false;
}
