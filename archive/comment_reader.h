// Reading the archive comment, which carries the installer's SFX script.
//
// The comment is a "CMT" service block among the blocks right after the
// archive header; its data is stored or packed, maybe encrypted, and 8-bit or
// UTF-16 (bit 0 of the block's Attributes). An archive with the old-layout
// comment flag yields no comment at all.
#pragma once

#include <cstdint>

#include "archive/byte_array.h"

class ArchiveFile;

// On an opened and identified archive: true when a comment of at least one
// byte was delivered into comment (8-bit bytes as unpacked, or a UTF-16 text
// converted to ANSI). The archive's position is kept.
bool GetComment(ArchiveFile& archive, ByteArray& comment);
// On an archive whose "CMT" block was just read: the delivered length, 0 on
// failure.
int32_t ReadCommentData(ArchiveFile& archive, ByteArray& comment);
