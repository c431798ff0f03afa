// The volumes of a split archive: how the next volume's name follows from
// the current one, and the switch itself (declared for the data stream in
// unpack/volume_switch.h).
//
// Two numberings exist, chosen by the archive header's ARCHIVE_NEW_NUMBERING:
// the new one counts a number inside the name (setup.part1.exe,
// setup.part2.kiv, ...), the old one counts the extension (setup.exe,
// setup.k00, setup.k01, ...). The writer names the volumes with the same
// function, so what it writes is what the switch looks for.
#pragma once

#include "unpack/volume_switch.h"

// Forms the next volume's name in name (NAME_SIZE bytes) in place. False,
// with name unchanged, when the next name would not fit in NAME_SIZE - 1
// bytes: such a volume cannot be named, so it is absent.
bool NextVolumeName(char* name, bool oldNumbering);

// Opens the volume that follows previous under the name the numbering
// forms, or under the other numbering's, without asking; name (NAME_SIZE
// bytes) holds the name opened, or on failure the numbering's name, empty
// when none can be formed.
bool OpenFormedVolume(ArchiveFile& archive, const char* previous, bool oldNumbering, char* name);
