// The password question for an encrypted entry. The front end owns the
// prompt; the extraction run only asks.
#pragma once

#include <cstddef>

// Asks for the password of the entry named name and writes it, with its
// terminator, into password (size bytes). False when the user cancelled.
bool AskEntryPassword(const char* name, char* password, size_t size);
