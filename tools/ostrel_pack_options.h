// The command line of ostrel-pack: what each command was asked for, parsed
// from one table of options (tools/ostrel_pack_options.cpp) that also
// writes each command's help.
//
// An option is added as one row of the table and one field here; what the
// option does stays in the command that reads the field.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "pack/encoder_registry.h"

enum PackCommand : unsigned {
  PACK_CREATE = 1,
  PACK_LIST = 2,
  PACK_TEST = 4,
  PACK_EXTRACT = 8,
  PACK_TRANSLATION_TEMPLATE = 16,
};

// Everything any command takes; a command reads only the fields of the
// options its rows of the table accept.
struct PackOptions {
  bool Help = false;
  // create
  std::string Output;
  bool Sfx = false;
  std::string SfxValue;
  bool HasScript = false;
  std::string ScriptPath;
  std::string Method = "normal";
  bool Solid = false;
  uint64_t SolidBlock = 0;  // bytes of files per solid stream; 0: the default
  int Jobs = 0;  // packing threads; 0: one per core
  bool EncryptHeaders = false;
  bool IntegrityRecord = true;
  bool HasCryptVersion = false;
  std::string CryptVersion;
  PpmSettings Ppm;
  bool Strict = false;
  bool Quiet = false;
  bool Verbose = false;
  bool HasMTime = false;
  int64_t MTime = 0;  // Unix seconds
  std::string Translation;  // a PO file
  uint64_t VolumeSize = 0;  // 0: one archive
  bool OldNumbering = false;
  // create: the folder the PATHs are taken from; extract: the destination
  std::string Folder;
  std::string PasswordFile;
  int Overwrite = 0;  // extract: OVERWRITE_* of extract/extraction_run.h
  // create: what to pack; the other commands: the archive
  std::vector<std::string> Paths;
};

// A time of --mtime or SOURCE_DATE_EPOCH as Unix seconds: a whole number of
// seconds since 1970 (also as "@N"), or a UTC date "YYYY-MM-DD" with
// "THH:MM[:SS]" or " HH:MM[:SS]" and an optional "Z" after it.
bool ParsePackTime(const std::string& text, int64_t& seconds);

// The command of a name on the command line; false for an unknown name.
bool FindPackCommand(const std::string& name, PackCommand& command);

// Parses the arguments after the command's name. The empty string on
// success, else what is wrong, for UsageError.
std::string ParsePackOptions(PackCommand command, const std::vector<std::string>& args, PackOptions& options);

// "create" for PACK_CREATE.
const char* PackCommandName(PackCommand command);

// "ostrel-pack create -o OUT [options] PATH...", the first line of the
// command's help, repeated under every usage error.
const char* PackCommandUsage(PackCommand command);

// The usage line and one line or more per option of the command.
void PrintPackCommandHelp(PackCommand command, std::FILE* to);

// The usage lines of every command, for "ostrel-pack --help".
void PrintPackUsage(std::FILE* to);
