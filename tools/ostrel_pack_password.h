// The password of --password-file, for the whole run of ostrel-pack.
//
// It lives in one fixed buffer and nowhere else: a std::string may leave
// copies behind in freed memory when it grows, and every copy is one more
// place to zero. The writer and the engine take a pointer to this buffer;
// the engine's password question (FrontEndReadPassword) answers from it.
// Nothing prints it, and WipePackPassword zeroes it, the engine's stored
// answer and the key cache when the tool ends.
#pragma once

#include <string>

#include "crypt/key_setup.h"

extern char g_PackPassword[CRYPT_PASSWORD_SIZE];

// Reads the first line of path (without its line end) into g_PackPassword.
// False with error (which never contains the password) when the file cannot
// be read, the line is empty, longer than the module's 127 bytes, or not
// valid text in the system code page.
bool LoadPasswordFile(const char* path, std::string& error);

void WipePackPassword();
