// `ostrel-pack test ARCHIVE`: checks every entry's CRC without writing
// anything, with the module's own extraction engine, and returns the
// module's exit code for what it found.
//
// The command line only calls this; the engine side lives in
// tools/ostrel_pack_test.cpp.
#pragma once

int TestArchive(const char* archiveName);
