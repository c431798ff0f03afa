// The packing methods of --method, by name.
//
// "store" needs no encoder (the writer copies the data itself). The packed
// methods map onto encoders as they become available; a method named here
// but not built yet is refused with a clear message rather than silently
// stored.
#pragma once

#include <memory>
#include <string>

#include "pack/entry_encoder.h"
#include "pack/ppm_encoder.h"

// The method names the command line accepts, for its help text (a literal,
// so that the help's table can take it in).
#define PACK_METHOD_NAMES "store|fast|normal|best|max|ppmd"

// True when method names a method this build can use; encoder is then the
// encoder to use, or null for "store". False with error otherwise.
bool MakeEncoder(const std::string& method, std::unique_ptr<EntryEncoder>& encoder, std::string& error);
// The same, with the model order and memory that "ppmd" and "best" use for
// PPM (--ppmd-order, --ppmd-mem; 0 leaves them to the method). "best" and
// "max" pack each segment of the stream both ways: max keeps the smaller,
// best PPM only where it is clearly smaller (see MixGoal).
bool MakeEncoder(const std::string& method, const PpmSettings& ppm, std::unique_ptr<EntryEncoder>& encoder,
                 std::string& error);
