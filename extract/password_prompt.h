// The password question for an encrypted entry. It is asked once per
// process (app/password_prompt.cpp); the front end reads the answer.
#pragma once

#include <cstddef>

// Asks for the password of the entry named name and writes it, with its
// terminator, into password (size bytes). False when the user cancelled.
bool AskEntryPassword(const char* name, char* password, size_t size);

// Overwrites the stored answer; the program's end calls it.
void ForgetStoredPassword();
