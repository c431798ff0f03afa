// Collecting what to pack: the paths of the command line, folders recursed,
// turned into entries with their archive names, sizes, times and modes.
//
// Archive names are the paths as given, relative to the current folder:
// "." and empty parts are dropped, ".." takes back the part before it, and a
// leading "/" or ".." that would leave the current folder is removed with a
// warning, since the module would remove it anyway and we would rather say
// so now. A folder's contents come before the folder's own entry, in name
// order: the module then never has to create a file inside a folder whose
// stored permissions (or read-only attribute) it has already applied, and the
// folder's time is set after its contents were written.
//
// Symbolic links named on the command line are followed. Inside folders, a
// link to a file is stored as that file's content; a link to a folder is not
// followed (it could lead back up the tree) and is left out with a warning,
// as are devices, pipes and sockets.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pack/archive_writer.h"

struct SourceEntry {
  std::string DiskPath;  // to open, relative to the current folder
  PackEntry Entry;       // Entry.Name: the archive name, "/" between parts
};

struct ScanResult {
  std::vector<SourceEntry> Entries;
  std::vector<std::string> Warnings;
  std::string Error;
  int ExitCode = 0;
};

// Scans the paths in order. excludePaths name files that are never packed:
// the archive being written (and an older one of its name), met while
// recursing, are passed over; named as a path they are an error. False with
// Error and ExitCode when a path cannot be read or a name cannot be stored.
bool ScanPaths(const std::vector<std::string>& paths, const std::vector<std::string>& excludePaths,
               ScanResult& result);

// The file time (UTC, 100-ns units since 1601) of a Unix time.
FileTimeValue FileTimeOfUnix(int64_t seconds, uint32_t nanoseconds);

// Sets every time later than latest to latest: the same tree then gives the
// same archive whenever and wherever its files were copied, as long as that
// was after latest.
void ClampModifiedTimes(std::vector<SourceEntry>& entries, FileTimeValue latest);

// The archive name of a path as given, by the rules above ("" for the
// current folder itself); sets warned when a part had to be removed.
std::string ArchiveNameOf(const std::string& path, bool& warned);
