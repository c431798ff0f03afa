// The extraction run. ExtractEntry takes each block in the order the
// archive holds them: service and end blocks, then for a file block its
// names, the decision whether it is written, checked only or passed over,
// the output file, its data and its CRC.
#include "extract/extraction_run.h"

#include <cstdint>
#include <cstring>

#include "report/error_reporter.h"
#include "archive/archive_file.h"
#include "crypt/secure_zero.h"
#include "extract/create_output.h"
#include "extract/ntfs_records.h"
#include "extract/password_prompt.h"
#include "unpack/volume_switch.h"
#include "platform/charset.h"
#include "platform/file_object.h"
#include "platform/file_system.h"
#include "platform/path_utils.h"
#include "platform/sys_calls.h"
#include "platform/wildcard.h"
#include "unpack/unpacker.h"

namespace {

// A header that promises more than this many times its packed size gets no
// preallocation: a hostile header must not make us reserve a huge file.
constexpr int64_t PREALLOCATE_MAX_RATIO = 2048;
// Sizes from here on are preallocated only when the archive could hold them.
constexpr int64_t PREALLOCATE_LARGE_SIZE = 100000000;
// Smaller files are placed in one piece anyway; reserving room for them
// would only cost system calls.
constexpr int64_t PREALLOCATE_MIN_SIZE = 1 << 20;

bool MatchesAnyMask(NameList& masks, const char* name) {
  masks.Rewind();
  const char* mask;
  const WideChar* wide;
  while (masks.Next(mask, wide))
    if (MatchMask(mask, name)) return true;
  return false;
}

bool Preallocates(const FileHeader& header, ArchiveFile& archive) {
  const int64_t packed = header.PackedSize;
  const int64_t unpacked = header.UnpackedSize;
  if (unpacked < PREALLOCATE_MIN_SIZE) return false;
  // packed * ratio > unpacked, without overflowing the product.
  const bool plausible = packed > INT64_MAX / PREALLOCATE_MAX_RATIO || packed * PREALLOCATE_MAX_RATIO > unpacked;
  return plausible && (unpacked < PREALLOCATE_LARGE_SIZE || static_cast<int64_t>(archive.GetLength()) > packed);
}

}  // namespace

ExtractionRun::ExtractionRun() {
  // The module's allocator reports a failure itself and never returns null.
  Decoder = new Unpacker(&Stream);
  Decoder->AttachWindow();
}

ExtractionRun::~ExtractionRun() {
  delete Decoder;
  SecureZero(Password, sizeof Password);
}

void ExtractionRun::ExtractArchives(ExtractionSettings& settings) {
  PasswordCancelled = false;
  Stream.CommandCode = static_cast<uint8_t>(settings.Command);
  settings.ArchiveNames.Rewind();
  const char* name;
  const WideChar* wide;
  // The destination may be writable by others: no link found there is
  // written, entered or changed through.
  ConfineToCurrentFolder(true);
  while (settings.ArchiveNames.Next(name, wide)) ExtractOneArchive(settings, name, wide);
  ConfineToCurrentFolder(false);
  // A run that extracted nothing ends with a warning at least (the message
  // of that case has no text), unless the user cancelled it, in the password
  // question or with Cancel before its first entry: that run ends as
  // cancelled.
  if (FileCount == 0 && !PasswordCancelled && g_ErrorReporter.CancelState == CANCEL_RUNNING)
    SetExitCode(EXITCODE_WARNING);
}

void ExtractionRun::ExtractOneArchive(ExtractionSettings& settings, const char* name, const WideChar* wide) {
  ArchiveFile archive(settings.Password);
  if (!archive.OpenOrReport(name, wide)) {
    SetExitCode(EXITCODE_OPEN);
    return;
  }
  if (!archive.Identify(true)) {
    // A module whose archive is damaged normally records nothing: its name
    // ends in ".exe". A ".kiv" that is no archive is worth a warning.
    if (HasExtension(name, "kiv")) SetExitCode(EXITCODE_WARNING);
    return;
  }
  if (!archive.IsOpen()) return;  // the header password prompt was cancelled
  Stream.ProgressTotal = archive.GetLength();
  if (settings.Password[0] != 0) std::memcpy(Password, settings.Password, sizeof Password);
  Stream.ContinuesInNext = false;
  PrevExtracted = false;
  AvSeen = false;
  while (ExtractEntry(settings, archive, archive.ReadBlock())) {
  }
}

bool ExtractionRun::HandleServiceOrEnd(ExtractionSettings& settings, ArchiveFile& archive) {
  switch (archive.LastBlockType) {
    case BLOCK_OLD_AV:
    case BLOCK_SIGN:
      AvSeen = true;
      return true;
    case BLOCK_SERVICE:
      if (std::strcmp(archive.CurrentService.EntryName, SERVICE_AV) == 0) AvSeen = true;
      if (PrevExtracted)
        ApplyNtfsRecord(settings, archive, DestName, DestNameWide[0] != 0 ? DestNameWide : nullptr);
      // Whatever the record did with its data, the next block starts after
      // it; reading on from the header's end would take the service data
      // (a comment, a stream) for the next block header.
      archive.SkipToNextBlock();
      return true;
    case BLOCK_END:
      if ((archive.EndHeader.BlockFlags & END_NEXT_VOLUME) == 0) return false;
      if (!SwitchToNextVolume(archive, nullptr, settings.Command)) {
        SetExitCode(EXITCODE_WARNING);
        return false;
      }
      AvSeen = false;
      // The switch read the next volume's first block; it is read again.
      archive.Seek(archive.BlockStart, FILE_BEGIN);
      return true;
    default:
      archive.SkipToNextBlock();
      return true;
  }
}

// Steps 4 of the run: the entry's 8-bit name from the OEM header name, the
// UTF-16 name where there is one, both cut to safe relative paths. Returns
// whether the masks select the entry.
bool ExtractionRun::PrepareNames(ExtractionSettings& settings, FileHeader& header, char* name, WideChar* wideName) {
  OemToAnsi(header.EntryName, header.EntryName);
  std::strncpy(name, header.EntryName, NAME_SIZE - 1);
  name[NAME_SIZE - 1] = 0;
  wideName[0] = 0;
  const bool selected = MatchesAnyMask(settings.FileMasks, name);
  if ((header.BlockFlags & ENTRY_UNICODE_NAME) != 0) {
    SafeRelativePathWide(header.EntryNameWide, wideName);
    char converted[NAME_SIZE] = {};
    if (WideToAnsi(wideName, converted, sizeof converted) && IsValidName(converted))
      std::memcpy(name, converted, NAME_SIZE);
  }
  SafeRelativePath(name, name);
  return selected;
}

void ExtractionRun::ExtractFolder(ExtractionSettings& settings, const FileHeader& header) {
  FileCount++;
  const WideChar* wide = DestNameWide[0] != 0 ? DestNameWide : nullptr;  // emptied by a rename
  bool existed = false;
  bool made = MakeDirectory(DestName, wide, header.Attributes) == MKDIR_OK;
  if (!made) {
    const uint32_t attributes = GetAttributesByName(DestName, wide);
    existed = attributes != INVALID_ATTRIBUTES;
    if (existed && !IsFolderAttributes(attributes)) {
      // A file stands where the folder goes: the replace question decides,
      // and a rename there names the folder anew.
      bool skipped = false;
      CreateOutput(settings, nullptr, DestName, DestNameWide, header.DosTime, header.UnpackedSize, &skipped);
      existed = false;
    }
    wide = DestNameWide[0] != 0 ? DestNameWide : nullptr;
    CreatePath(DestName, wide, true);
    made = MakeDirectory(DestName, wide, header.Attributes) == MKDIR_OK;
  }
  if (made) {
    PrevExtracted = true;
  } else if (existed) {
    SetAttributesByName(DestName, wide, header.Attributes);
    PrevExtracted = true;
  } else {
    ReportError(LoadMessage(MSG_CANNOT_CREATE_FOLDER), DestName);
    SetExitCode(EXITCODE_CREATE);
  }
  if (PrevExtracted) SetFolderTimes(DestName, &header.ModifiedTime, nullptr, nullptr);
}

// Creates the output file; when that fails and the name is one the system
// refuses, tries once more with the name repaired. The repaired name is cut
// to a safe relative path again: a repair must never lead outside.
bool ExtractionRun::OpenOutput(ExtractionSettings& settings, FileObject& output, const FileHeader& header) {
  bool skipped = false;
  if (CreateOutput(settings, &output, DestName, DestNameWide, header.DosTime, header.UnpackedSize, &skipped))
    return true;
  if (skipped) return false;
  ReportCreateError(DestName);
  SetExitCode(EXITCODE_CREATE);
  if (IsValidName(DestName)) return false;
  ReplaceInvalidChars(DestName, true);
  SafeRelativePath(DestName, DestName);
  if (DestName[0] == 0) return false;
  CreatePath(DestName, nullptr, true);
  if (CreateOutput(settings, &output, DestName, nullptr, header.DosTime, header.UnpackedSize, &skipped)) return true;
  if (!skipped) ReportCreateError(DestName);
  return false;
}

void ExtractionRun::ExtractFileData(ArchiveFile& archive, FileObject& output, bool skipSolid, bool checkOnly,
                                    const char* name) {
  FileHeader& header = archive.CurrentFile;
  if (!skipSolid) {
    // Output to a device or pipe would hang or spill the data: refused.
    if (output.IsCharOrPipe()) WriteErrorExit(DestName);
    FileCount++;
  }
  Stream.TotalPacked = 0;
  Stream.TotalUnpacked = 0;
  Stream.OutputCrc = 0xFFFFFFFFu;
  Stream.PartDataCrc = 0xFFFFFFFFu;
  const bool encrypted = (header.BlockFlags & ENTRY_ENCRYPTED) != 0;
  Stream.SetDecryption(encrypted ? header.UnpackVersion : 0, Password,
                       (header.BlockFlags & ENTRY_SALT) != 0 ? header.Salt : nullptr);
  Stream.PackedLeft = header.PackedSize;
  Stream.AttachFiles(&archive, &output);
  Stream.CheckOnly = checkOnly;
  Stream.NoOutputCrc = skipSolid;
  const bool preallocated = !checkOnly && !archive.BrokenHeader && Preallocates(header, archive) &&
                            output.PresetSize(static_cast<uint64_t>(header.UnpackedSize));
  output.DeleteUnfinished = true;
  // Data the decoder had to give up on is corrupt whatever its CRC says.
  bool corrupt = false;
  if ((header.BlockFlags & ENTRY_CONTINUED) == 0) {
    if (header.MethodCode == METHOD_STORE) {
      Stream.CopyStored(header.UnpackedSize);
    } else {
      Decoder->ExpectedSize = header.UnpackedSize;
      Decoder->Decompress(header.UnpackVersion, (header.BlockFlags & ENTRY_SOLID) != 0);
      corrupt = Decoder->FilterWorkSpent();
    }
  }
  if (archive.IsOpen()) archive.SkipToNextBlock();
  bool broken = false;
  // After a volume switch the header current now is the last part's, whose
  // CRC covers the whole file.
  if (!skipSolid && (corrupt || ~Stream.OutputCrc != archive.CurrentFile.DataCrc)) {
    ReportError(LoadMessage(encrypted ? MSG_CRC_FAILED_ENCRYPTED : MSG_CRC_FAILED), name);
    broken = true;
    SetExitCode(EXITCODE_CRC);
  }
  if (checkOnly || broken) return;  // a broken output is deleted with its object
  // Data that ended before the size the header promised gives back the
  // room reserved for the rest.
  if (preallocated) output.SetEnd();
  output.SetTimes(&archive.CurrentFile.ModifiedTime, nullptr, nullptr);
  // The file was created private; it gets its own mode only now that it is
  // complete, through its handle where the system can.
  const uint32_t attributes = archive.CurrentFile.Attributes;
  const bool attributesSet = output.SetAttributesOnHandle(attributes);
  output.Close();
  if (!attributesSet) output.SetAttributes(attributes);
  PrevExtracted = true;
}

bool ExtractionRun::ExtractEntry(ExtractionSettings& settings, ArchiveFile& archive, int32_t r) {
  if (r <= 0) {
    if (!Stream.ContinuesInNext) return false;  // the normal end of the archive
    if (!SwitchToNextVolume(archive, nullptr, settings.Command)) {
      SetExitCode(EXITCODE_WARNING);
      return false;
    }
    AvSeen = false;
  }
  if (archive.LastBlockType != BLOCK_FILE) return HandleServiceOrEnd(settings, archive);

  PrevExtracted = false;
  if (AvSeen) return false;  // files after an "AV" block are not extracted
  FileHeader& header = archive.CurrentFile;
  char name[NAME_SIZE];
  WideChar wideName[NAME_SIZE];
  bool selected = PrepareNames(settings, header, name, wideName);
  if (header.IsVolumeLabel()) return true;
  // Older versions of a file are never extracted.
  if ((header.BlockFlags & ENTRY_VERSIONED) != 0) selected = false;
  ApplyHostAttributes(header);
  Stream.ContinuesInNext = (header.BlockFlags & ENTRY_CONTINUES) != 0;
  Stream.VolumeSwitchFailed = false;
  archive.Seek(archive.NextBlock - header.PackedSize, FILE_BEGIN);

  bool skipSolid = false;
  bool checkOnly = false;
  bool extract = false;
  if (!selected) skipSolid = archive.IsSolid;
  if (selected || archive.IsSolid) {
    if (!ShowFileProgress(name, skipSolid, settings.Command == COMMAND_TEST)) return false;
    if ((header.BlockFlags & ENTRY_ENCRYPTED) != 0 && Password[0] == 0 &&
        !AskEntryPassword(name, Password, sizeof Password)) {
      LogErrorLine(nullptr);
      LogErrorLine(LoadMessage(MSG_WRONG_PASSWORD), name);
      PasswordCancelled = true;
      return false;
    }
    std::memcpy(DestName, name, NAME_SIZE);
    if ((header.BlockFlags & ENTRY_UNICODE_NAME) != 0)
      std::memcpy(DestNameWide, wideName, sizeof DestNameWide);
    else
      DestNameWide[0] = 0;
    extract = !skipSolid && (header.BlockFlags & ENTRY_CONTINUED) == 0;
    if (header.UnpackVersion != UNPACK_VERSION_29 && header.UnpackVersion != UNPACK_VERSION_36 &&
        header.MethodCode != METHOD_STORE) {
      ReportError(LoadMessage(MSG_UNKNOWN_METHOD), name);
      extract = false;
      SetExitCode(EXITCODE_WARNING);
    }
    const bool testOnly = settings.Command == COMMAND_TEST;
    if (header.IsDirectory()) {
      if (extract && testOnly) FileCount++;
      if (extract && !testOnly) ExtractFolder(settings, header);
      return true;
    }
    FileObject output;
    if (testOnly)
      checkOnly = extract;  // decoded and checked, nothing written
    else if (extract && !OpenOutput(settings, output, header))
      extract = false;
    if (!extract && archive.IsSolid) {
      // Still decoded, so that the solid stream stays in step.
      skipSolid = true;
      checkOnly = true;
      extract = true;
    }
    if (extract) ExtractFileData(archive, output, skipSolid, checkOnly, name);
  }
  if (Stream.VolumeSwitchFailed || !archive.IsOpen()) return false;
  if (!extract) archive.SkipToNextBlock();
  return true;
}
