// State of the console front end: the terminal's stand-in for the start
// dialog (its caption, text and destination field) and the questions it asks.
#pragma once

#include <cstddef>

#include "platform/base_types.h"
#include "sfx/sfx_front_end.h"

struct ConsoleUi {
  bool Silent = false;  // silent mode 1: no progress lines, only errors
  // The start "dialog": what the Windows module's controls would show.
  char Caption[NAME_SIZE] = "Ostrel self-extracting archive";
  char LicenseCaption[NAME_SIZE] = "License";
  char Destination[NAME_SIZE] = {};  // internal form ("\" separators)
  char* StartText = nullptr;         // heap copy of the text shown last
  bool DialogEnded = false;
};
extern ConsoleUi g_ConsoleUi;

// The window handles the script and the flow hand back to the seams.
UiWindow ConsoleStartWindow();
UiWindow ConsoleLicenseWindow();

// Asks one question: the prompt goes to the controlling terminal when there
// is one, else to standard error, and the answer is one line of the
// terminal or of standard input, without its line break. False at the end
// of input, which every caller takes as Cancel; a read interrupted by a
// signal that ends the run does not return.
// echo false keeps a terminal from showing the answer.
bool AskLine(const char* prompt, char* answer, size_t size, bool echo);
// A question with named answers, as the dialog's buttons: the answer is
// taken by its first letter or in full, without regard to case; an empty
// line picks the first choice (the dialog's default button). Gives the
// index of the choice, or -1 at the end of input. english (when given)
// holds the choices' English words, which are taken as well, so that a
// script answers a translated installer as it answers an English one.
int AskChoice(const char* question, const char* const* choices, int count, const char* const* english = nullptr);

// Prints a start text or licence laid out for standard output: HTML as
// lines, wrapped at the terminal's width (app/terminal_text.h).
void PrintTerminalText(const char* text);

// A caption or control text of a dialog template of the Windows module
// through the translation block, as console words: without the shortcut's
// "&" or a closing ":". Where the block has no translation, untranslated
// (when given) stands instead, so that an English installer keeps the
// console's own words. In one of eight rotating buffers.
const char* ConsoleDialogText(const char* templateName, const char* english, const char* untranslated = nullptr);
// The default captions of the start and licence "dialogs" translated, once
// the translation block is loaded.
void TranslateConsoleCaptions();

// Notes a signal that is to end the run; FrontEndPumpOneMessage acts on it.
void OnInterruptSignal(int signal);

// A text of the system for the terminal: "\" shown as "/", and control
// characters (but line feeds and tabs) shown as "?", so that an archive's
// names and texts cannot drive the terminal.
void ShowableName(const char* name, char* shown, size_t size);
// The width in columns of the terminal on fd; where fd is no terminal,
// $COLUMNS or the 80 columns of a classic one.
int TerminalWidth(int fd);
// A name for the terminal: "/" between its parts, and no control character
// of an archive's name reaches the terminal as such.
void TerminalName(const char* name, char* shown, size_t size);
