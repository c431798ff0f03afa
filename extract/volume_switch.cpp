// The volume switch: closes the volume whose part of an entry (or whose
// blocks) are used up, finds and opens the next one, asking the user where
// it is not found, checks that it is the volume that continues this one,
// and positions on the block that carries the continuation.
#include "extract/volume_switch.h"

#include <cstring>

#include "archive/archive_file.h"
#include "extract/archive_preflight.h"
#include "platform/charset.h"
#include "platform/path_utils.h"
#include "report/error_reporter.h"
#include "report/front_end.h"

namespace {

// A name being formed, with room to grow past NAME_SIZE so that an overlong
// result is seen before it is copied back.
constexpr size_t NAME_WORK_ROOM = NAME_SIZE + 8;

bool IsDigitChar(char c) { return c >= '0' && c <= '9'; }

// Inserts text at at, moving the rest of the name right (the buffer has
// NAME_WORK_ROOM bytes).
void InsertAt(char* at, const char* text) {
  const size_t length = std::strlen(text);
  std::memmove(at + length, at, std::strlen(at) + 1);
  std::memcpy(at, text, length);
}

// Counts the number that ends at last up by one. The number is searched
// in the name part only: a digit in a folder's name counts nothing.
void CountInsideName(char* namePart) {
  char* last = FindVolumeNumber(namePart);
  if (!IsDigitChar(*last)) {
    namePart[0]++;  // nothing to count: the first character moves on
    return;
  }
  for (char* p = last;; p--) {
    if (*p != '9') {
      (*p)++;
      return;
    }
    *p = '0';
    if (p == namePart || !IsDigitChar(p[-1])) {
      InsertAt(p, "1");
      return;
    }
  }
}

// Counts the two digits after the extension's first character (.k00 ->
// .k01, .k99 -> .l00); an extension without them starts at 00 (.kiv ->
// .k00).
void CountExtension(char* extension) {
  if (!IsDigitChar(extension[1]) || !IsDigitChar(extension[2])) {
    std::strcpy(extension + 1, "00");
    return;
  }
  for (char* p = extension + 2;; p--) {
    if (p == extension) {
      *p = *p == '9' ? 'A' : static_cast<char>(*p + 1);
      return;
    }
    if (*p != '9') {
      (*p)++;
      return;
    }
    *p = '0';
  }
}

}  // namespace

bool NextVolumeName(char* name, bool oldNumbering) {
  char work[NAME_WORK_ROOM];
  const size_t length = std::strlen(name);
  if (length >= NAME_SIZE) return false;
  std::memcpy(work, name, length + 1);
  char* namePart = NamePartOf(work);
  char* dot = FindLastChar(namePart, '.');
  if (dot == nullptr) {
    std::strcat(work, ".kiv");
    dot = FindLastChar(namePart, '.');
  } else if (dot[1] == 0 || CompareNoCase(dot + 1, "exe") == 0 || CompareNoCase(dot + 1, "sfx") == 0) {
    std::strcpy(dot + 1, "kiv");
  }
  if (oldNumbering)
    CountExtension(dot + 1);
  else
    CountInsideName(namePart);
  const size_t grown = std::strlen(work);
  if (grown >= NAME_SIZE) return false;
  std::memcpy(name, work, grown + 1);
  return true;
}

bool OpenFormedVolume(ArchiveFile& archive, const char* previous, bool oldNumbering, char* name) {
  std::strcpy(name, previous);
  if (!NextVolumeName(name, oldNumbering)) {
    name[0] = 0;
    return false;
  }
  if (archive.Open(name, nullptr)) return true;
  char alternative[NAME_SIZE];
  std::strcpy(alternative, previous);
  if (!NextVolumeName(alternative, true) || !archive.Open(alternative, nullptr)) return false;
  std::strcpy(name, alternative);
  return true;
}

namespace {

// Opens the next volume under a formed name, or where the user points;
// false when the user cancels or no name can be formed. name holds the
// name that was opened; asked tells that the user gave it.
bool OpenNextVolume(ArchiveFile& archive, const char* previous, bool oldNumbering, char* name, bool& asked) {
  asked = false;
  if (OpenFormedVolume(archive, previous, oldNumbering, name)) return true;
  if (name[0] == 0) return false;
  for (;;) {
    if (!FrontEndAskNextVolume(name, NAME_SIZE)) return false;
    asked = true;
    if (archive.Open(name, nullptr)) return true;
  }
}

// The block found in a new volume continues the split entry: it says so,
// under the entry's name (given in the header's 8-bit form or already
// converted from it).
bool ContinuesEntry(FileHeader& found, const char* entryName) {
  if ((found.BlockFlags & ENTRY_CONTINUED) == 0) return false;
  if (std::strcmp(found.EntryName, entryName) == 0) return true;
  char converted[NAME_SIZE];
  OemToAnsi(found.EntryName, converted);
  return std::strcmp(converted, entryName) == 0;
}

[[noreturn]] void RefuseVolume(const char* name) {
  ReportError(LoadMessage(MSG_NOT_NEXT_VOLUME), name);
  TerminateWithCode(EXITCODE_FATAL);
}

}  // namespace

bool SwitchToNextVolume(ArchiveFile& archive, UnpackStream* stream, int command) {
  (void)command;  // every command reads the volumes alike
  const uint8_t oldType = archive.LastBlockType;
  FileHeader& header = oldType == BLOCK_SERVICE ? archive.CurrentService : archive.CurrentFile;
  const bool split = (oldType == BLOCK_FILE || oldType == BLOCK_SERVICE) && (header.BlockFlags & ENTRY_CONTINUES) != 0;
  // A part whose packed bytes differ from their CRC is named; the whole
  // file's CRC at the end decides whether it is kept.
  if (stream != nullptr && split && header.UnpackVersion >= 20 && header.DataCrc != 0xFFFFFFFFu &&
      ~stream->PartDataCrc != header.DataCrc)
    ReportError(LoadMessage(MSG_PACKED_CRC_FAILED), header.EntryName);
  char entryName[NAME_SIZE];
  std::strcpy(entryName, header.EntryName);

  const int64_t position = static_cast<int64_t>(archive.GetPosition());
  char previous[NAME_SIZE];
  WideChar previousWide[NAME_SIZE];
  std::memcpy(previous, archive.Name, sizeof previous);
  std::memcpy(previousWide, archive.WideName, sizeof previousWide);
  const bool oldNumbering = (archive.ArchiveHeader.BlockFlags & ARCHIVE_NEW_NUMBERING) == 0;
  archive.Close();

  char next[NAME_SIZE];
  bool asked = false;
  if (!OpenNextVolume(archive, previous, oldNumbering, next, asked)) {
    ReportError(LoadMessage(MSG_VOLUME_ABSENT));
    if (archive.Open(previous, previousWide[0] != 0 ? previousWide : nullptr)) archive.Seek(position, FILE_BEGIN);
    return false;
  }
  if (!archive.Identify(true)) {
    ReportError(LoadMessage(MSG_UNKNOWN_FORMAT));
    TerminateWithCode(EXITCODE_FATAL);
  }
  if (!archive.IsOpen()) return false;  // the header password was not given
  const uint16_t number = static_cast<uint16_t>(archive.VolumeNumber + 1);
  // A volume the walk before the run matched under this name is not read
  // again; one the user pointed to may be any file.
  VolumeFacts facts;
  if (!ReadFollowingVolume(archive, number, asked || !VolumeCheckedBeforeRun(number), facts)) RefuseVolume(next);
  if (!facts.Intact) {
    // Nothing of a damaged volume is used: the entry in flight fails, and
    // the run ends with the advice to fetch a fresh copy.
    ReportError(LoadMessage(MSG_VOLUME_DAMAGED), next);
    SetExitCode(EXITCODE_CRC);
    archive.Close();
    return false;
  }
  archive.VolumeNumber = number;
  LogInfoLine(LoadMessage(MSG_EXTRACTING_FROM), NamePartOf(next));

  const int32_t read = split ? archive.FindBlock(oldType) : archive.ReadBlock();
  FileHeader& found = oldType == BLOCK_SERVICE ? archive.CurrentService : archive.CurrentFile;
  if (split && (read == 0 || !ContinuesEntry(found, entryName))) RefuseVolume(next);
  if (read > 0 && archive.LastBlockType == BLOCK_FILE) {
    ApplyHostAttributes(archive.CurrentFile);
    archive.Seek(archive.NextBlock - archive.CurrentFile.PackedSize, FILE_BEGIN);
  }
  if (stream != nullptr) {
    if (oldType == BLOCK_END) {
      stream->ContinuesInNext = false;
    } else {
      stream->ContinuesInNext = (found.BlockFlags & ENTRY_CONTINUES) != 0;
      stream->PackedLeft = found.PackedSize;
    }
    stream->ProgressTotal = archive.GetLength();
    stream->TotalPacked = 0;
    stream->PartDataCrc = 0xFFFFFFFFu;
  }
  return true;
}
