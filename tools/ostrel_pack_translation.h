// ostrel-pack's translation commands: the PO template of every English text
// of both modules, and the block a --translation PO file becomes.
#pragma once

#include <string>

// Writes the template to standard output; the command's exit code.
int RunTranslationTemplate();
// The block of the PO file at poPath for the module at modulePath (a
// Windows module gets its language's code page). False with a message and
// the exit code: a file that cannot be read, or one that cannot be used.
bool MakeTranslationBlockFor(const std::string& poPath, const std::string& modulePath, std::string& block,
                             std::string& error, int& exitCode);
