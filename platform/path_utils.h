// Path and name utilities on 8-bit names (ANSI code page) and a few on
// UTF-16 names. None allocates and none reports: they work in place or into
// caller buffers of NAME_SIZE characters.
#pragma once

#include "platform/base_types.h"

inline bool IsPathSeparator(int c) { return c == '\\' || c == '/'; }
// The separator of the system's own paths: names keep "\" inside, and
// texts for people (the log) show them the system's way.
char SystemPathSeparator();

const char* NamePartOf(const char* path);
char* NamePartOf(char* path);
const WideChar* NamePartOfWide(const WideChar* path);
WideChar* NamePartOfWide(WideChar* path);
const char* LastCharOf(const char* text);
const char* ExtensionOf(const char* path);
bool HasExtension(const char* path, const char* extension);
bool HasWildcards(const char* name, const WideChar* wide);
void CopyFolderPart(const char* path, char* destination);
void CutToFolder(char* path);
// The safe tail of an archived name, to be joined to the destination folder:
// it never starts with a drive, a network share or a separator, and no
// component of it is "..", whichever of "\" and "/" the name uses. The
// returned pointer points into path; with a destination the tail is also
// copied there (the two may be one buffer), cut to NAME_SIZE - 1 at a
// character boundary, the cut never leaving a ".." behind.
const char* SafeRelativePath(const char* path, char* destination);
const WideChar* SafeRelativePathWide(const WideChar* path, WideChar* destination);
bool IsValidName(const char* name);
void ReplaceInvalidChars(char* name, bool strict);
char* ToBackslashes(char* source, char* destination, size_t destinationSize);
bool IsDriveLetterPath(const char* path);
void GetPathRoot(const char* path, char* root);
char* FindVolumeNumber(char* name);
uint32_t TakeVersionNumber(char* name, WideChar* wide, bool cut);
