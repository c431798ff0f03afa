// The start text and the licence as a terminal shows them: HTML laid out as
// lines (block elements start a line, paragraphs and headings are set off
// by an empty line, headings bold, list items with a bullet, character
// entities decoded) and every line wrapped at the terminal's width. A text
// that is not HTML keeps its own lines, each wrapped.
#pragma once

// A new heap text (std::free) of whole lines, each ending with "\n". width
// is the terminal's width in columns; bold says whether headings may use the
// terminal's bold attribute. Control characters of the text never reach
// the terminal: they are shown as "?".
char* RenderTerminalText(const char* text, int width, bool bold);
// The plain lines of text (the pane's lines, the console's questions), each
// wrapped at width and ending with "\n", in a new heap text (std::free);
// control characters shown as "?", as above.
char* WrapTerminalLines(const char* text, int width);
