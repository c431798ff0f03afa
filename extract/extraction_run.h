// The extraction run: walks the archives of the settings block by block and
// writes their folders and files below the current folder, checking every
// file's CRC32 and setting its time and attributes.
//
// One run serves one Install. Its decoder keeps its window and tables from
// entry to entry, which is what lets the entries of a solid archive continue
// one packed stream; for the same reason entries of a solid archive that are
// not written are still decoded, in check-only mode.
#pragma once

#include <cstdint>

#include "crypt/key_setup.h"
#include "extract/name_list.h"
#include "platform/base_types.h"
#include "unpack/unpack_stream.h"

class ArchiveFile;
class FileObject;
class Unpacker;
struct FileHeader;

enum OverwriteModeValue { OVERWRITE_ASK = 0, OVERWRITE_ALL = 1, OVERWRITE_NONE = 2 };

// The commands of a run: 'X' extracts with the stored paths (the module's
// only one); 'T' decodes and checks every entry but writes nothing, which is
// how ostrel-pack tests an archive with the module's own engine.
constexpr char COMMAND_EXTRACT = 'X';
constexpr char COMMAND_TEST = 'T';

struct ExtractionSettings {
  char Command = COMMAND_EXTRACT;
  NameList FileMasks;
  NameList ArchiveNames;
  int OverwriteMode = OVERWRITE_ASK;
  char Password[CRYPT_PASSWORD_SIZE] = {};  // for encrypted block headers
  bool RestoreSecurity = true;
};

class ExtractionRun {
 public:
  ExtractionRun();
  ~ExtractionRun();
  ExtractionRun(const ExtractionRun&) = delete;
  ExtractionRun& operator=(const ExtractionRun&) = delete;

  void ExtractArchives(ExtractionSettings& settings);
  void ExtractOneArchive(ExtractionSettings& settings, const char* name, const WideChar* wide);
  // Handles the block just read (r is ReadBlock's result); false ends the
  // walk of this archive.
  bool ExtractEntry(ExtractionSettings& settings, ArchiveFile& archive, int32_t r);

  UnpackStream Stream;
  Unpacker* Decoder = nullptr;
  char Password[CRYPT_PASSWORD_SIZE] = {};  // for encrypted entries
  uint32_t FileCount = 0;
  bool PrevExtracted = false;
  bool AvSeen = false;
  bool PasswordCancelled = false;
  char DestName[NAME_SIZE] = {};
  WideChar DestNameWide[NAME_SIZE] = {};

 private:
  bool HandleServiceOrEnd(ExtractionSettings& settings, ArchiveFile& archive);
  bool PrepareNames(ExtractionSettings& settings, FileHeader& header, char* name, WideChar* wideName);
  void ExtractFolder(ExtractionSettings& settings, const FileHeader& header);
  bool OpenOutput(ExtractionSettings& settings, FileObject& output, const FileHeader& header);
  void ExtractFileData(ArchiveFile& archive, FileObject& output, bool skipSolid, bool checkOnly, const char* name);
};
