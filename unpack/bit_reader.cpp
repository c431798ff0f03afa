// BitReader buffer ownership; the bit access itself is inline in the header.
#include "unpack/bit_reader.h"

#include <cstdlib>
#include <cstring>

#include "report/error_reporter.h"

BitReader::BitReader() {
  Buffer = static_cast<uint8_t*>(std::malloc(BIT_READER_BUFFER_SIZE + BIT_READER_SPARE));
  if (Buffer == nullptr) ReportMemoryError();
  std::memset(Buffer, 0, BIT_READER_BUFFER_SIZE + BIT_READER_SPARE);
}

BitReader::~BitReader() { std::free(Buffer); }
