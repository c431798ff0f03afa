// ostrel-pack: makes Kiv archives and installers, lists and tests them.
//
//   ostrel-pack create -o OUT [options] PATH...
//   ostrel-pack list [--password-file FILE] ARCHIVE
//   ostrel-pack test [--password-file FILE] ARCHIVE
//   ostrel-pack extract [--password-file FILE] [-C DIR] [--overwrite all|none] ARCHIVE
//   ostrel-pack translation-template > ostrel-sfx.pot
//
// The options of every command are rows of one table, which also writes
// the help ("ostrel-pack COMMAND --help"): tools/ostrel_pack_options.cpp.
//
// The password is the first line of its file, without the line end. It is
// kept in one fixed buffer (tools/ostrel_pack_password.h), never printed,
// and zeroed when the tool ends.
//
// OUT, MODULE and FILE are taken relative to the folder the tool was started
// in; -C changes the folder only for the PATHs, whose archive names are
// relative to it. Exit codes are the module's (EXITCODE_* of
// report/error_reporter.h): 0 success, 1 warnings, 2 a failure of the
// archive itself, 3 a CRC error, 5 a write failure, 6 an input that cannot be
// opened, 7 a bad command line, 9 an output that cannot be created.
//
// Where --sfx finds the module (the first that exists wins):
//   --sfx or --sfx=linux   ostrel-sfx beside this tool, then ../app/ostrel-sfx
//                          (the native build tree: tools/ and app/ side by side)
//   --sfx=win32            ostrel-sfx.exe beside this tool, then in the Windows
//                          build tree next to this one: the tree's name with
//                          "native" replaced by "win32" (build/native ->
//                          build/win32, build/x-native -> build/x-win32), then
//                          build/win32; in its app/ folder
//   --sfx=PATH             the file PATH
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "report/error_reporter.h"
#include "archive/archive_file.h"
#include "extract/archive_preflight.h"
#include "extract/extraction_run.h"
#include "extract/volume_switch.h"
#include "pack/archive_writer.h"
#include "pack/encoder_registry.h"
#include "pack/entry_prepacker.h"
#include "pack/source_scan.h"
#include "platform/charset.h"
#include "platform/crc32.h"
#include "sfx/script_check.h"
#include "tools/ostrel_pack_options.h"
#include "tools/ostrel_pack_password.h"
#include "tools/ostrel_pack_progress.h"
#include "tools/ostrel_pack_engine.h"
#include "tools/ostrel_pack_translation.h"

namespace fs = std::filesystem;

namespace {

std::string Format(const char* format, const std::string& argument) {
  char text[2048];
  std::snprintf(text, sizeof text, format, argument.c_str());
  return text;
}

// A bad command line: what is wrong, the command's usage line and where
// the help is.
int UsageError(PackCommand command, const std::string& text) {
  std::fprintf(stderr, "ostrel-pack: %s\n", text.c_str());
  std::fprintf(stderr, "Usage: %s\n", PackCommandUsage(command));
  std::fprintf(stderr, "Try \"ostrel-pack %s --help\".\n", PackCommandName(command));
  return EXITCODE_COMMAND_LINE;
}

int Failure(int code, const std::string& text) {
  std::fprintf(stderr, "ostrel-pack: %s\n", text.c_str());
  return code;
}

std::string ToolFolder() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  return error ? std::string(".") : self.parent_path().string();
}

// The module for --sfx's value; empty when none of the candidates exists,
// with the places tried in tried.
std::string FindModule(const std::string& value, std::vector<std::string>& tried) {
  std::vector<fs::path> candidates;
  const fs::path tool = ToolFolder();
  const fs::path tree = tool.parent_path();
  if (value.empty() || value == "linux") {
    candidates.push_back(tool / "ostrel-sfx");
    candidates.push_back(tree / "app" / "ostrel-sfx");
  } else if (value == "win32") {
    candidates.push_back(tool / "ostrel-sfx.exe");
    std::string sibling = tree.filename().string();
    const size_t native = sibling.rfind("native");
    if (native != std::string::npos) {
      sibling.replace(native, 6, "win32");
      candidates.push_back(tree.parent_path() / sibling / "app" / "ostrel-sfx.exe");
    }
    candidates.push_back(tree.parent_path() / "win32" / "app" / "ostrel-sfx.exe");
  } else {
    candidates.push_back(value);
  }
  for (const fs::path& candidate : candidates) {
    std::error_code error;
    const fs::path normal = candidate.lexically_normal();
    tried.push_back(normal.string());
    if (fs::is_regular_file(normal, error)) return fs::absolute(normal, error).string();
  }
  return std::string();
}

bool ReadWholeFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return false;
  text = bytes.str();
  return true;
}

// What create needs beyond each option on its own; an empty result means
// the options fit together.
std::string CheckCreate(const PackOptions& options) {
  if (options.Output.empty()) return "create needs -o OUT";
  if (options.Paths.empty()) return "create needs at least one PATH to pack";
  if (options.Solid && options.Method == "store")
    return "--solid needs a packing method (--method fast|normal|best|max|ppmd)";
  if (options.SolidBlock != 0 && !options.Solid) return "--solid-block goes with --solid";
  if (options.PasswordFile.empty() && options.EncryptHeaders) return "--encrypt-headers needs --password-file";
  if (options.PasswordFile.empty() && options.HasCryptVersion) return "--crypt-version needs --password-file";
  if (!options.Translation.empty() && !options.Sfx) return "--translation needs --sfx: it translates the module";
  if (options.OldNumbering && options.VolumeSize == 0) return "--old-numbering needs --volume-size";
  return std::string();
}

// The latest time to store: --mtime, else SOURCE_DATE_EPOCH; clamp false
// when neither is given. An empty result, or what is wrong with the time.
std::string LatestStoredTime(const PackOptions& options, bool& clamp, FileTimeValue& latest) {
  int64_t seconds = options.MTime;
  clamp = options.HasMTime;
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  if (!clamp && epoch != nullptr && epoch[0] != 0) {
    // The convention wants a bad value to stop the build, not to be
    // passed over: it would give an archive that is not reproducible.
    if (std::strspn(epoch, "0123456789") != std::strlen(epoch) || !ParsePackTime(epoch, seconds))
      return Format("SOURCE_DATE_EPOCH must be a whole number of seconds since 1970, not \"%s\"", epoch);
    clamp = true;
  }
  latest = FileTimeOfUnix(seconds, 0);
  return std::string();
}

// Where the script check's findings go: one line each, named after the
// script file and its line.
struct ScriptFindings {
  const std::string* File;
  bool Strict;
};

void PrintScriptFinding(void* context, int line, const char* text) {
  const ScriptFindings& findings = *static_cast<const ScriptFindings*>(context);
  std::fprintf(stderr, "ostrel-pack: %s: %s:%d: %s\n", findings.Strict ? "error" : "warning", findings.File->c_str(),
               line, text);
}

// The first volume of the archive being written, for the signal handler:
// Ctrl-C (or a hang-up, or kill) must not leave a partial archive behind.
// Fixed buffers, since the handler may only make async-signal-safe calls.
char g_PartialOutput[NAME_SIZE];
bool g_PartialSplit = false;
bool g_PartialOldNumbering = false;

// Removes the working file of every volume begun: they follow each other
// by name, and the first name without one is past the last volume begun.
// An archive of one volume has only its own: a working file under the name
// its next volume would have is someone else's.
extern "C" void RemovePartialOutput(int signal) {
  char name[NAME_SIZE];
  char work[NAME_SIZE + 16];
  std::strcpy(name, g_PartialOutput);
  for (bool more = name[0] != 0; more; more = g_PartialSplit && NextVolumeName(name, g_PartialOldNumbering)) {
    std::strcpy(work, name);
    std::strcat(work, ArchiveWriter::WORK_SUFFIX);
    if (unlink(work) != 0) break;
  }
  // Ended by the signal itself, so the caller sees how the run ended.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

// Arms the handler for the archive named path (its first volume), or
// disarms it for an empty one.
void WatchPartialOutput(const std::string& path, bool split, bool oldNumbering) {
  g_PartialOutput[0] = 0;
  if (path.empty() || path.size() >= sizeof g_PartialOutput) return;
  std::memcpy(g_PartialOutput, path.c_str(), path.size() + 1);
  g_PartialSplit = split;
  g_PartialOldNumbering = oldNumbering;
  struct sigaction action = {};
  action.sa_handler = RemovePartialOutput;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

// The first volume's name. The module finds the next volume by counting the
// number in its own name up; a name without one gets ".part1" before its
// extension (setup.exe -> setup.part1.exe, followed by setup.part2.kiv).
std::string FirstVolumeName(const std::string& output, const PackOptions& options) {
  if (options.VolumeSize == 0 || options.OldNumbering) return output;
  const size_t namePart = output.find_last_of('/') + 1;
  if (output.find_first_of("0123456789", namePart) != std::string::npos) return output;
  const size_t dot = output.find_last_of('.');
  const size_t at = dot != std::string::npos && dot > namePart ? dot : output.size();
  return output.substr(0, at) + ".part1" + output.substr(at);
}

constexpr size_t NO_JOB = SIZE_MAX;

// The files that carry data; a folder or an empty file is no part of any
// packed stream.
bool CarriesData(const SourceEntry& entry) { return !entry.Entry.IsFolder && entry.Entry.Size > 0; }

// A solid archive is packed as groups of entries, each a stream of its own
// that starts once the group before has block bytes: groupBytes gets, for
// the first entry of each group, the bytes of the whole group (0 for every
// other entry).
void PlanSolidGroups(const std::vector<SourceEntry>& entries, uint64_t block, std::vector<uint64_t>& groupBytes) {
  groupBytes.assign(entries.size(), 0);
  size_t first = SIZE_MAX;
  for (size_t i = 0; i < entries.size(); i++) {
    if (!CarriesData(entries[i])) continue;
    if (first == SIZE_MAX || groupBytes[first] >= block) first = i;
    groupBytes[first] += entries[i].Entry.Size;
  }
}

// With more than one thread, the files of a packed archive are packed ahead
// on worker threads, a solid archive's by the groups of groupBytes; jobOf
// gets each entry's job, or NO_JOB for the ones the writer packs itself
// (files too large to be held, and the groups that have one). Null when
// there is nothing to do.
std::unique_ptr<EntryPrepacker> StartPrepacker(const PackOptions& options, const std::vector<SourceEntry>& entries,
                                               const std::vector<uint64_t>& groupBytes, std::vector<size_t>& jobOf) {
  jobOf.assign(entries.size(), NO_JOB);
  const unsigned cores = std::thread::hardware_concurrency();
  const int threads = options.Jobs > 0 ? options.Jobs : cores > 0 ? static_cast<int>(cores) : 1;
  if (threads < 2 || options.Method == "store") return nullptr;
  std::vector<EntryPrepacker::Job> jobs;
  bool groupWanted = false;
  for (size_t i = 0; i < entries.size(); i++) {
    const PackEntry& entry = entries[i].Entry;
    if (!CarriesData(entries[i])) continue;
    if (!options.Solid) {
      if (!EntryPrepacker::Wanted(entry.Size)) continue;
      jobOf[i] = jobs.size();
      jobs.push_back({entries[i].DiskPath, entry.Size});
      continue;
    }
    const bool first = groupBytes[i] != 0;
    if (first) {
      groupWanted = true;
      for (size_t j = i; j < entries.size() && (j == i || groupBytes[j] == 0); j++)
        if (CarriesData(entries[j]) && !EntryPrepacker::Wanted(entries[j].Entry.Size)) groupWanted = false;
    }
    if (!groupWanted) continue;
    jobOf[i] = jobs.size();
    jobs.push_back({entries[i].DiskPath, entry.Size, !first, groupBytes[i]});
  }
  if (jobs.empty()) return nullptr;
  const std::string method = options.Method;
  const PpmSettings ppm = options.Ppm;
  return std::make_unique<EntryPrepacker>(std::move(jobs), threads, [method, ppm] {
    std::unique_ptr<EntryEncoder> encoder;
    std::string error;
    MakeEncoder(method, ppm, encoder, error);  // the method was checked before
    return encoder;
  });
}

int RunCreate(const PackOptions& options) {
  const std::string usage = CheckCreate(options);
  if (!usage.empty()) return UsageError(PACK_CREATE, usage);

  std::unique_ptr<EntryEncoder> encoder;
  std::string error;
  if (!MakeEncoder(options.Method, options.Ppm, encoder, error)) return UsageError(PACK_CREATE, error);
  bool clamp = false;
  FileTimeValue latest = 0;
  error = LatestStoredTime(options, clamp, latest);
  if (!error.empty()) return Failure(EXITCODE_COMMAND_LINE, error);
  if (clamp) {
    // DOS times are local times: taken in UTC they do not depend on the
    // zone of the machine that packs.
    setenv("TZ", "UTC0", 1);
    tzset();
  }

  // Everything named by an option is taken from the starting folder, before -C.
  std::string script;
  if (options.HasScript && !ReadWholeFile(options.ScriptPath, script))
    return Failure(EXITCODE_OPEN, Format(LoadMessage(MSG_CANNOT_OPEN), options.ScriptPath));
  // A byte order mark would become part of the first line's command word.
  if (script.compare(0, 3, "\xEF\xBB\xBF") == 0) script.erase(0, 3);
  ScriptFindings findings{&options.ScriptPath, options.Strict};
  const int scriptFindings = CheckScript(script.c_str(), PrintScriptFinding, &findings);
  if (scriptFindings > 0 && options.Strict)
    return Failure(EXITCODE_FATAL, "nothing written: --strict refuses a script with the findings above");
  std::string passwordError;
  if (!options.PasswordFile.empty() && !LoadPasswordFile(options.PasswordFile.c_str(), passwordError))
    return Failure(EXITCODE_OPEN, passwordError);
  std::string module;
  if (options.Sfx) {
    std::vector<std::string> tried;
    module = FindModule(options.SfxValue, tried);
    if (module.empty()) {
      std::string places;
      for (const std::string& place : tried) places += "\n  " + place;
      return Failure(EXITCODE_OPEN, "no SFX module found; looked for:" + places);
    }
  }
  std::string translation;
  int translationCode = EXITCODE_SUCCESS;
  if (!options.Translation.empty() &&
      !MakeTranslationBlockFor(options.Translation, module, translation, error, translationCode))
    return Failure(translationCode, error);
  std::error_code fsError;
  const std::string output = FirstVolumeName(fs::absolute(options.Output, fsError).string(), options);

  ArchiveWriter writer;
  if (!writer.Create(output)) return Failure(writer.ExitCode(), writer.Error());
  WatchPartialOutput(output, options.VolumeSize != 0, options.OldNumbering);
  if (!options.Folder.empty() && chdir(options.Folder.c_str()) != 0)
    return Failure(EXITCODE_OPEN, Format(LoadMessage(MSG_CANNOT_OPEN), options.Folder));

  ScanResult scan;
  const bool scanned = ScanPaths(options.Paths, {output, writer.WorkingPath()}, scan);
  for (const std::string& warning : scan.Warnings) std::fprintf(stderr, "ostrel-pack: warning: %s\n", warning.c_str());
  if (!scanned) return Failure(scan.ExitCode, scan.Error);
  if (clamp) ClampModifiedTimes(scan.Entries, latest);

  ArchiveOptions archiveOptions;
  archiveOptions.Encoder = encoder.get();
  archiveOptions.Solid = options.Solid;
  archiveOptions.IntegrityRecord = options.IntegrityRecord;
  archiveOptions.VolumeSize = options.VolumeSize;
  archiveOptions.OldNumbering = options.OldNumbering;
  for (const SourceEntry& entry : scan.Entries) archiveOptions.SolidSize += entry.Entry.Size;
  if (!options.PasswordFile.empty()) {
    archiveOptions.Password = g_PackPassword;
    archiveOptions.EncryptHeaders = options.EncryptHeaders;
    archiveOptions.CryptVersion = options.CryptVersion == "29" ? UNPACK_VERSION_29 : UNPACK_VERSION_36;
  }
  bool ok = (module.empty() || writer.AppendModule(module)) &&
            (translation.empty() || writer.AppendTranslationBlock(translation)) && writer.Begin(archiveOptions) &&
            writer.AddComment(script);
  uint64_t bytes = 0;
  uint32_t files = 0;
  for (const SourceEntry& entry : scan.Entries) {
    bytes += entry.Entry.Size;
    files += entry.Entry.IsFolder ? 0 : 1;
  }
  PackProgress progress(bytes, files, !options.Quiet && isatty(STDERR_FILENO) == 1, options.Verbose);
  std::vector<uint64_t> groupBytes;
  PlanSolidGroups(scan.Entries, options.SolidBlock != 0 ? options.SolidBlock : EntryPrepacker::SOLID_GROUP_BYTES,
                  groupBytes);
  std::vector<size_t> jobOf;
  const std::unique_ptr<EntryPrepacker> prepacker = StartPrepacker(options, scan.Entries, groupBytes, jobOf);
  for (size_t i = 0; ok && i < scan.Entries.size(); ++i) {
    const SourceEntry& entry = scan.Entries[i];
    if (groupBytes[i] != 0) writer.StartSolidGroup(groupBytes[i]);
    if (entry.Entry.IsFolder) {
      ok = writer.AddFolder(entry.Entry);
      if (ok) progress.EntryDone(entry.Entry.Name, true, "", 0, 0);
      continue;
    }
    FileSource file(entry.DiskPath);
    if (!file.Open()) {
      progress.ClearLine();
      return Failure(EXITCODE_OPEN, Format(LoadMessage(MSG_CANNOT_OPEN), entry.DiskPath) + ": " + std::strerror(errno));
    }
    CountingSource source(file, progress);
    if (jobOf[i] != NO_JOB) {
      PrepackedData prepacked;
      prepacker->Take(jobOf[i], prepacked);
      progress.AddBytes(static_cast<int64_t>(prepacked.Unpacked));
      ok = writer.AddFile(entry.Entry, source, prepacked);
    } else {
      ok = writer.AddFile(entry.Entry, source);
    }
    if (ok)
      progress.EntryDone(entry.Entry.Name, false, writer.LastMethodCode() == METHOD_STORE ? "store" : options.Method,
                         entry.Entry.Size, writer.LastPackedSize());
  }
  if (ok) ok = writer.Finish();
  WatchPartialOutput(std::string(), false, false);
  progress.ClearLine();
  if (!ok) return Failure(writer.ExitCode(), writer.Error());
  for (const std::string& warning : writer.Warnings()) std::fprintf(stderr, "ostrel-pack: warning: %s\n", warning.c_str());
  if (options.VolumeSize != 0) {
    const std::vector<std::string>& volumes = writer.VolumeNames();
    std::printf("%zu volume%s:\n", volumes.size(), volumes.size() == 1 ? "" : "s");
    for (const std::string& volume : volumes) std::printf("  %s\n", volume.c_str());
  }

  // An installer for this system is a program: give it the execute bits the
  // umask allows.
  if (!module.empty() && options.SfxValue != "win32") {
    const mode_t mask = umask(0);
    umask(mask);
    chmod(output.c_str(), 0777 & ~mask);
  }
  // Script findings leave the archive as asked for: they are reported, and
  // only --strict makes them fail the run.
  return (scan.Warnings.empty() && writer.Warnings().empty()) ? EXITCODE_SUCCESS : EXITCODE_WARNING;
}

// ---------------------------------------------------------------------------
// list

std::string DisplayName(const FileHeader& header) {
  char name[NAME_SIZE * 3] = {};
  if (header.EntryNameWide[0] == 0 || !WideToAnsi(header.EntryNameWide, name, sizeof name))
    OemToAnsi(header.EntryName, name, sizeof name);
  std::string text = name;
  for (char& c : text)
    if (c == '\\') c = '/';
  return text;
}

std::string AttributeText(const FileHeader& header) {
  if (header.HostSystem == HOST_UNIX) {
    const uint32_t mode = header.Attributes;
    std::string text = header.IsDirectory() ? "d" : "-";
    const char* letters = "rwxrwxrwx";
    for (int bit = 8; bit >= 0; --bit) text += (mode & (1u << bit)) ? letters[8 - bit] : '-';
    return text;
  }
  // Windows-style attributes: folder, read-only, hidden, system, archive.
  std::string text;
  text += header.IsDirectory() ? 'D' : '.';
  text += (header.Attributes & 0x01) ? 'R' : '.';
  text += (header.Attributes & 0x02) ? 'H' : '.';
  text += (header.Attributes & 0x04) ? 'S' : '.';
  text += (header.Attributes & 0x20) ? 'A' : '.';
  text += "    ";
  return text;
}

// Whether the packed data of the entry just read starts as a PPM block: the
// first bit of a stream of either decoder version tells the two block
// kinds apart. Only a stream's start says so; a solid entry that continues
// one, or encrypted data, tells nothing.
bool StartsAsPpm(ArchiveFile& archive, const FileHeader& header) {
  if ((header.BlockFlags & (ENTRY_SOLID | ENTRY_ENCRYPTED)) != 0 || header.PackedSize <= 0) return false;
  uint8_t first = 0;
  const bool read = archive.TrySeek(archive.NextBlock - header.PackedSize, FILE_BEGIN) && archive.Read(&first, 1) == 1;
  return read && (first & 0x80) != 0;
}

// The method by the names of --method: store, fast, normal and best by the
// method code, ppmd for data packed as PPM; the levels in between that only
// other makers write keep their number (m2, m4).
std::string MethodText(ArchiveFile& archive, const FileHeader& header) {
  std::string text;
  switch (header.MethodCode) {
    case METHOD_STORE: text = "store"; break;
    case METHOD_FASTEST: text = "fast"; break;
    case METHOD_NORMAL: text = "normal"; break;
    case METHOD_BEST: text = "best"; break;
    default: text = "m" + std::to_string(header.MethodCode - '0'); break;
  }
  if (header.MethodCode != METHOD_STORE && StartsAsPpm(archive, header)) text = "ppmd";
  if (header.BlockFlags & ENTRY_SOLID) text += "+";
  if (header.BlockFlags & ENTRY_ENCRYPTED) text += "*";
  return text;
}

// The integrity record's figures; `test` checks them against the bytes.
void PrintIntegrityRecord(ArchiveFile& archive) {
  IntegrityRecord record;
  const int kind = ReadIntegrityRecord(archive, record);
  if (kind == INTEGRITY_PROMISED) return;  // the record itself says all
  if (kind == INTEGRITY_UNREADABLE) {
    std::printf("Integrity record: unreadable\n");
    return;
  }
  std::printf("Integrity record: CRC32 %08X of %llu archive bytes\n", record.Crc,
              static_cast<unsigned long long>(record.Count));
}

// A stored stream name as text, its control characters shown as "?".
std::string StreamNameText(const ByteArray& stored) {
  WideChar wide[NAME_SIZE];
  const size_t units = std::min(stored.Size() / 2, NAME_SIZE - 1);
  LeBytesToWide(stored.Data(), wide, units);
  wide[units] = 0;
  char name[NAME_SIZE * 3] = {};
  if (!WideToAnsi(wide, name, sizeof name)) return "(name not convertible)";
  std::string text = name;
  for (char& c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  return text;
}

// A record that belongs to the entry before it (security, stream, ...):
// its kind, for a stream its name, and its size.
void PrintEntryRecord(ArchiveFile& archive, const FileHeader& h) {
  std::string name = h.EntryName;
  if (std::strcmp(h.EntryName, SERVICE_STREAM) == 0) name += " " + StreamNameText(h.ServiceData);
  std::printf("%-10s %14lld %14lld  %-19s  %08X  %-7s   + %s\n", "record", static_cast<long long>(h.UnpackedSize),
              static_cast<long long>(h.PackedSize), "", h.DataCrc, MethodText(archive, h).c_str(), name.c_str());
}

int RunList(const char* archiveName) {
  // Encrypted headers ask for the password through the prompt, which
  // answers from --password-file (ostrel_pack_front_end.cpp).
  ArchiveFile archive;
  if (!archive.OpenOrReport(archiveName, nullptr)) return EXITCODE_OPEN;
  if (!archive.Identify(false)) {
    ReportError(LoadMessage(MSG_UNKNOWN_FORMAT));
    archive.Close();
    return EXITCODE_FATAL;
  }
  std::printf("Archive: %s\n", archiveName);
  if (archive.SfxOffset > 0) std::printf("Module: %u bytes before the archive\n", archive.SfxOffset);
  std::printf("%-10s %14s %14s  %-19s  %-8s  %-7s %s\n", "Attributes", "Size", "Packed", "Modified", "CRC32", "Method",
              "Name");
  unsigned files = 0, folders = 0;
  uint64_t totalSize = 0;
  bool continues = false;
  while (archive.ReadBlock() > 0) {
    // A file split over volumes is listed once, from its first part.
    if (archive.LastBlockType == BLOCK_FILE && (archive.CurrentFile.BlockFlags & ENTRY_CONTINUED) == 0) {
      const FileHeader& h = archive.CurrentFile;
      const TimeRecord& t = h.ModifiedTime;
      std::printf("%-10s %14lld %14lld  %04d-%02d-%02d %02d:%02d:%02d  %08X  %-7s %s%s\n", AttributeText(h).c_str(),
                  static_cast<long long>(h.UnpackedSize), static_cast<long long>(h.PackedSize), t.Year, t.Month,
                  t.Day, t.Hour, t.Minute, t.Second, h.DataCrc, MethodText(archive, h).c_str(), DisplayName(h).c_str(),
                  h.IsDirectory() ? "/" : "");
      if (h.IsDirectory()) {
        folders++;
      } else {
        files++;
        totalSize += static_cast<uint64_t>(h.UnpackedSize);
      }
    } else if (archive.LastBlockType == BLOCK_SERVICE) {
      if (std::strcmp(archive.CurrentService.EntryName, SERVICE_COMMENT) == 0)
        std::printf("Comment: %lld bytes\n", static_cast<long long>(archive.CurrentService.UnpackedSize));
      else if (std::strcmp(archive.CurrentService.EntryName, SERVICE_INTEGRITY) == 0)
        PrintIntegrityRecord(archive);
      else
        PrintEntryRecord(archive, archive.CurrentService);
    } else if (archive.LastBlockType == BLOCK_END) {
      continues = (archive.EndHeader.BlockFlags & END_NEXT_VOLUME) != 0;
      // The next volume, as the installer finds it; the switch names it.
      if (!continues || !SwitchToNextVolume(archive, nullptr, COMMAND_TEST)) break;
      continues = false;
      archive.Seek(archive.BlockStart, FILE_BEGIN);
      continue;
    }
    if (!archive.IsOpen()) break;
    archive.SkipToNextBlock();
  }
  std::printf("%u files, %u folders, %llu bytes%s\n", files, folders, static_cast<unsigned long long>(totalSize),
              continues ? "; continues in the next volume" : "");
  return g_ErrorReporter.ExitCode;
}

}  // namespace

int main(int argc, char** argv) {
  // Every way out of main passes here; the termination path of the
  // engine (FrontEndExitProcess) wipes on its own.
  std::atexit(WipePackPassword);
  InitCodePageInfo();
  InitCrc32Table();
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    PrintPackUsage(stderr);
    return EXITCODE_COMMAND_LINE;
  }
  const std::string name = args[0];
  args.erase(args.begin());
  if (name == "--help" || name == "-h" || name == "help") {
    PrintPackUsage(stdout);
    return EXITCODE_SUCCESS;
  }
  if (name == "--version") {
    std::printf("ostrel-pack %s\n", OSTREL_VERSION);
    return EXITCODE_SUCCESS;
  }
  PackCommand command;
  if (!FindPackCommand(name, command)) {
    std::fprintf(stderr, "ostrel-pack: unknown command %s\n", name.c_str());
    PrintPackUsage(stderr);
    return EXITCODE_COMMAND_LINE;
  }
  PackOptions options;
  const std::string usage = ParsePackOptions(command, args, options);
  if (!usage.empty()) return UsageError(command, usage);
  if (options.Help) {
    PrintPackCommandHelp(command, stdout);
    return EXITCODE_SUCCESS;
  }
  if (command == PACK_CREATE) return RunCreate(options);
  if (command == PACK_TRANSLATION_TEMPLATE) {
    if (!options.Paths.empty()) return UsageError(command, "translation-template takes no arguments");
    return RunTranslationTemplate();
  }
  if (options.Paths.size() != 1) return UsageError(command, std::string(PackCommandName(command)) + " needs exactly one ARCHIVE");
  std::string passwordError;
  if (!options.PasswordFile.empty() && !LoadPasswordFile(options.PasswordFile.c_str(), passwordError))
    return Failure(EXITCODE_OPEN, passwordError);
  const char* archive = options.Paths[0].c_str();
  if (command == PACK_EXTRACT) return ExtractArchive(archive, options.Folder, options.Overwrite);
  return command == PACK_LIST ? RunList(archive) : TestArchive(archive);
}
