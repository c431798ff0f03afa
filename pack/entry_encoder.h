// The seam between the archive writer and a packing method.
//
// The writer owns the archive layout (headers, sizes, CRCs, the fall-back to
// storing); a method only turns an entry's bytes into packed bytes. Storing
// needs no encoder at all: the writer copies the data itself. A method plugs
// in by implementing this interface; the command line picks one by the name
// of --method.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class EntryEncoder {
 public:
  virtual ~EntryEncoder() = default;

  // What the entry header records for data packed by this encoder.
  virtual uint8_t MethodCode() const = 0;
  virtual uint8_t UnpackVersion() const = 0;

  // The bytes the stream that the next non-solid entry starts will carry
  // in all, when the caller knows more than that entry's size (a solid
  // archive: all its files). Encoders that size a model by the data use it.
  virtual void ExpectStreamSize(uint64_t) {}
  // Starts the packed stream of one entry of size bytes. solid: the entry
  // continues the stream of the entry before it (its window and tables), as
  // ENTRY_SOLID tells the decoder; otherwise everything starts afresh.
  virtual void StartEntry(uint64_t size, bool solid) = 0;
  // Packs the next bytes of the entry; packed bytes are appended to out
  // (the writer empties out after each call).
  virtual void Encode(const uint8_t* data, size_t size, std::vector<uint8_t>& out) = 0;
  // Ends the entry's packed stream, appending what is left to out.
  virtual void FinishEntry(std::vector<uint8_t>& out) = 0;
  // False after a failure inside the encoder (the entry is then stored).
  virtual bool Ok() const { return true; }
};
