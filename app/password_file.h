// The password of an unattended run: the first line of the file named by
// --password-file, kept where the password question keeps its answer.
#pragma once

// Reads the file's first line (without its line break; a UTF-8 byte order
// mark at the start is dropped) as the password. False when the file cannot
// be read or its first line is empty; the password is then unchanged.
bool LoadPasswordFile(const char* name);
// Whether a password is known (from the file, or answered before).
bool HasStoredPassword();
// A silent run meets a password question: the reason is shown and logged,
// and the run stops as if the question had been cancelled.
void RefusePasswordQuestion(const char* name);
