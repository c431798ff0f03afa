// What a fuzzed run leaves behind when it ends in the termination path.
//
// A real process ends there and the system takes its memory back. The fuzz
// front end jumps back to the target instead, past the frames that owned
// the run's archive, its buffers and decoders: without this registry every
// such input would keep them, and a long run would grow without bound.
//
// Between BeginRunAllocations and EndRunAllocations every block the run
// allocates, and every window or model the decoder maps, is registered, and
// what it frees is struck off. After a jump back, the target first lets the
// objects of its own frame go (their destructors free what they own), then
// EndRunAllocations(true) frees the rest: what the skipped frames owned.
// Blocks the system libraries allocated for themselves during the run (a
// time zone read once, say) are left alone, since the library keeps them
// for the whole process.
//
// Blocks are seen under AddressSanitizer only, whose allocator tells of
// every one; the decoder's mappings in every build.
#pragma once

void BeginRunAllocations();
void EndRunAllocations(bool freeLeftOver);
