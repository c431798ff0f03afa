// The text conversions of the text viewer: telling HTML from plain text,
// dressing plain text as simple HTML, and turning HTML back into plain text
// where no browser control shows it (the console module, old systems, a
// document that did not load).
#pragma once

#include <cstddef>

// True when the text holds "</" followed, within the next 18 characters,
// by ">": a closing tag, which plain text does not have.
bool LooksLikeHtml(const char* text);
// The room PlainTextToHtml needs for a text of this length.
size_t PlainTextToHtmlCapacity(size_t length);
// Rewrites the plain text in buffer (PlainTextToHtmlCapacity of its length)
// as HTML: an Arial style first, each run of n >= 2 line breaks as n - 1
// "<br>", each blank after a blank as "&nbsp;".
void PlainTextToHtml(char* buffer);
// The plain-text version of an HTML text, as a new heap text (free it with
// std::free) no longer than the text: tags dropped ("</p>" and "<br>" kept
// as line breaks, style sheets dropped whole), runs of blanks made one; in
// an HTML text also line breaks made blanks and character entities dropped.
char* HtmlToPlainText(const char* text);
// What a placeholder shows instead of the viewer: the text made HTML if it
// is not, then turned into plain text. A new heap text (std::free).
char* PlainTextVersion(const char* text);
