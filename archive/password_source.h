// Where the block reader gets the password for encrypted block headers.
//
// The reader sits below the user interface, so it only declares what it
// needs; the front end (the password prompt of the archive-header kind)
// provides the definition, and a build without a prompt answers "no password".
#pragma once

#include <cstddef>

// Asks for the password of the archive named archiveName and writes it, with
// its terminator, into password (size bytes, CRYPT_PASSWORD_SIZE in practice).
// False when no password was given (the user cancelled); the reader then
// closes the archive and ends the process with EXITCODE_USER_BREAK.
bool GetArchivePassword(const char* archiveName, char* password, size_t size);
