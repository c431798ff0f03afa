// ReadServiceData: unpacking the data area of the service block just read
// (comment, security descriptor, stream) into memory or into a file, through
// the archive's own ServiceStream, so the extraction run's stream and decoder
// are left undisturbed.
#include <new>

#include "report/error_reporter.h"
#include "archive/archive_file.h"
#include "unpack/unpacker.h"

bool ArchiveFile::ReadServiceData(ByteArray* data, FileObject* output) {
  FileHeader& header = CurrentService;
  // Messages without text: the failures below show nothing, only their
  // exit codes are recorded (the callers decide what a missing record means).
  if (ComputedHeaderCrc != header.HeaderCrc) {
    SetExitCode(EXITCODE_CRC);
    ReportError("");
    return false;
  }
  if (header.MethodCode < METHOD_STORE || header.MethodCode > METHOD_BEST ||
      header.UnpackVersion > MAX_UNPACK_VERSION) {
    ReportError("");
    return false;
  }
  const bool continues = (header.BlockFlags & ENTRY_CONTINUES) != 0;
  if (header.PackedSizeLow == 0 && !continues) return true;

  const bool stored = header.MethodCode == METHOD_STORE;
  // Stored data is exactly as long as its packed form (padded to 16 bytes
  // when encrypted); a header that claims more cannot be right, and sizing a
  // buffer by its claim would let a few bytes of archive ask for 4 GB.
  if (stored && !continues && header.UnpackedSizeLow > header.PackedSizeLow) {
    SetExitCode(EXITCODE_CRC);
    ReportError("");
    return false;
  }
  const bool encrypted = (header.BlockFlags & ENTRY_ENCRYPTED) != 0;
  if (encrypted && Password[0] == 0) return false;

  UnpackStream& stream = ServiceStream;
  stream.ResetCounters();
  // Stored data needs no decoder; only packed data gets one with its window.
  Unpacker* decoder = nullptr;
  if (!stored) {
    decoder = new (std::nothrow) Unpacker(&stream);
    if (decoder == nullptr) ReportMemoryError();
    decoder->AttachWindow();
  }
  if (output == nullptr && data != nullptr) {
    data->Resize(header.UnpackedSizeLow);
    stream.AttachMemoryTarget(data->Data(), header.UnpackedSizeLow);
  }
  if (encrypted)
    stream.SetDecryption(header.UnpackVersion, Password,
                         (header.BlockFlags & ENTRY_SALT) ? header.Salt : nullptr);

  stream.PackedLeft = header.PackedSizeLow;
  stream.ShowProgress = false;
  stream.AttachFiles(this, output);
  stream.ContinuesInNext = continues;
  stream.EntryHeader = &header;

  if (stored) {
    stream.CopyStored(header.UnpackedSizeLow);
  } else {
    decoder->ExpectedSize = header.UnpackedSizeLow;
    decoder->Decompress(header.UnpackVersion, false);
  }

  // After a volume switch CurrentService is the last part's header, whose
  // DataCrc covers the whole data.
  bool result = true;
  const bool corrupt = decoder != nullptr && decoder->FilterWorkSpent();
  if (corrupt || ~stream.OutputCrc != CurrentService.DataCrc) {
    ReportError("");
    SetExitCode(EXITCODE_CRC);
    if (data != nullptr) data->Clear();
    result = false;
  } else if (stream.MemoryTarget && data != nullptr) {
    // Deliver only what was written: a stream shorter than its header said
    // must not hand out the buffer's undefined tail.
    data->Resize(static_cast<size_t>(stream.MemoryTargetPos - data->Data()));
  }
  delete decoder;
  return result;
}
