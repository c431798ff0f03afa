// The archive comment: finding the "CMT" block after the archive header and
// delivering its text as 8-bit bytes.
#include "archive/comment_reader.h"

#include <cstdlib>
#include <cstring>

#include "report/error_reporter.h"
#include "archive/archive_file.h"
#include "platform/charset.h"

bool GetComment(ArchiveFile& archive, ByteArray& comment) {
  // A wrong header password closes the archive while it is identified.
  if (!archive.HasComment || !archive.IsOpen()) return false;
  PositionGuard guard(archive);
  bool result = false;
  if (archive.ArchiveHeader.BlockFlags & ARCHIVE_OLD_COMMENT) {
    // The old layout's comment block is read as a block so that its header is
    // seen, but its text is not used: such an archive carries no script.
    archive.Seek(static_cast<int64_t>(archive.SfxOffset) + OLD_COMMENT_OFFSET, FILE_BEGIN);
    archive.ReadBlock();
  } else {
    archive.Seek(static_cast<int64_t>(archive.SfxOffset) + SIGNATURE_SIZE + archive.ArchiveHeader.HeaderSize,
                 FILE_BEGIN);
    if (archive.FindService(SERVICE_COMMENT) != 0) result = ReadCommentData(archive, comment) > 0;
  }
  return result;
}

int32_t ReadCommentData(ArchiveFile& archive, ByteArray& comment) {
  const bool unicode = (archive.CurrentService.Attributes & COMMENT_UNICODE) != 0;
  if (!archive.ReadServiceData(&comment, nullptr)) return 0;
  if (!unicode) return static_cast<int32_t>(comment.Size());

  // UTF-16 little-endian, cut at its first zero unit, to ANSI. An odd last
  // byte is not part of any unit.
  const size_t units = comment.Size() / 2;
  if (units > (SIZE_MAX - 1) / 4) ReportMemoryError();
  WideChar* wide = static_cast<WideChar*>(std::malloc((units + 1) * sizeof(WideChar)));
  if (wide == nullptr) ReportMemoryError();
  size_t count = 0;
  while (count < units) {
    const WideChar unit = static_cast<WideChar>(comment[2 * count] | (comment[2 * count + 1] << 8));
    if (unit == 0) break;
    wide[count++] = unit;
  }
  wide[count] = 0;
  // Up to four bytes per unit cover every ANSI code page, UTF-8 included.
  const size_t room = units * 4;
  comment.Resize(room + 1);
  if (!WideToAnsi(wide, reinterpret_cast<char*>(comment.Data()), room + 1)) comment[0] = 0;
  comment[room] = 0;
  std::free(wide);
  const size_t length = std::strlen(reinterpret_cast<const char*>(comment.Data()));
  comment.Resize(length);
  return static_cast<int32_t>(length);
}
