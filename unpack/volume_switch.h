// The switch to the next volume of a split archive.
//
// Called by the extraction run at the end of a volume and by the data stream
// in the middle of an entry's packed data. True when the next volume is open
// and the block that continues the entry (or, after an end block, the next
// volume's first block) has been read; stream is null when the caller has no
// entry data in flight. command is the extraction command letter.
#pragma once

class ArchiveFile;
class UnpackStream;

bool SwitchToNextVolume(ArchiveFile& archive, UnpackStream* stream, int command);
