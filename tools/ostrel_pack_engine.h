// The commands of ostrel-pack that run the module's own extraction engine
// over an archive or an installer of either platform, so that every entry
// is decoded exactly as the module would decode it:
//
//   `ostrel-pack test ARCHIVE`: checks every entry's CRC, writes nothing;
//   `ostrel-pack extract ARCHIVE [-C DIR]`: writes the entries into DIR
//   (created when missing), and nothing else: no script action, no setup
//   program, no shortcut. overwrite is the OVERWRITE_* answer for files
//   that exist; OVERWRITE_ASK ends the run at the first of them.
//
// Both return the module's exit code for what they found. An archive with
// encrypted entries or headers and no --password-file is refused before
// anything is shown, with a line that says a password is needed.
#pragma once

#include <string>

// From here on Ctrl-C cancels the engine's run as the module's Cancel
// button does (tools/ostrel_pack_front_end.cpp).
void CancelOnInterrupt();

int TestArchive(const char* archiveName);
int ExtractArchive(const char* archiveName, const std::string& folder, int overwrite);
