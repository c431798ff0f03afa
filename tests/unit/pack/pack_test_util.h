// Helpers of the pack tests: a scratch folder per test, and reading what the
// writer produced back through the module's own block reader.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "report/error_reporter.h"
#include "archive/archive_file.h"
#include "tests/support/test_front_end.h"

// A fresh folder under the system's temporary folder, removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder() {
    static int counter = 0;
    Path = std::filesystem::temp_directory_path() /
           ("ostrel-pack-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    std::filesystem::remove_all(Path);
    std::filesystem::create_directories(Path);
  }
  ~ScratchFolder() {
    std::error_code error;
    std::filesystem::remove_all(Path, error);
  }
  std::string File(const std::string& name) const { return (Path / name).string(); }
  std::filesystem::path Path;
};

inline void WriteFile(const std::string& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary);
  out << content;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}


// What the reader makes of a whole archive: every file and service block
// with its data area but the integrity record, which every archive ends
// with and which is counted apart, and how the walk ended.
struct ReadArchive {
  bool Identified = false;
  uint32_t SfxOffset = 0;
  uint16_t ArchiveFlags = 0;
  bool HasComment = false;
  bool BrokenHeader = false;
  bool SawEnd = false;
  int IntegrityBlocks = 0;
  int ExitCode = 0;
  std::vector<uint8_t> Types;
  std::vector<std::string> Names;        // EntryName (OEM)
  std::vector<std::u16string> WideNames; // EntryNameWide
  std::vector<uint16_t> Flags;
  std::vector<int64_t> PackedSizes, UnpackedSizes;
  std::vector<uint32_t> Crcs, Attributes, DosTimes;
  std::vector<uint8_t> Hosts, Methods, Versions;
  std::vector<TimeRecord> Times;
  std::vector<std::string> Data;
};

inline ReadArchive ReadBack(const std::string& path) {
  ResetTestReporter();
  ReadArchive result;
  ArchiveFile archive;
  if (!archive.Open(path.c_str(), nullptr)) return result;
  result.Identified = archive.Identify(false);
  if (!result.Identified) return result;
  result.SfxOffset = archive.SfxOffset;
  result.ArchiveFlags = archive.ArchiveHeader.BlockFlags;
  result.HasComment = archive.HasComment;
  while (archive.ReadBlock() > 0) {
    const uint8_t type = archive.LastBlockType;
    if (type == BLOCK_END) {
      result.SawEnd = true;
      break;
    }
    if (type == BLOCK_SERVICE && std::string(archive.CurrentService.EntryName) == SERVICE_INTEGRITY) {
      result.IntegrityBlocks++;
    } else if (type == BLOCK_FILE || type == BLOCK_SERVICE) {
      const FileHeader& h = type == BLOCK_FILE ? archive.CurrentFile : archive.CurrentService;
      result.Types.push_back(type);
      result.Names.push_back(h.EntryName);
      result.WideNames.push_back(std::u16string(h.EntryNameWide));
      result.Flags.push_back(h.BlockFlags);
      result.PackedSizes.push_back(h.PackedSize);
      result.UnpackedSizes.push_back(h.UnpackedSize);
      result.Crcs.push_back(h.DataCrc);
      result.Attributes.push_back(h.Attributes);
      result.DosTimes.push_back(h.DosTime);
      result.Hosts.push_back(h.HostSystem);
      result.Methods.push_back(h.MethodCode);
      result.Versions.push_back(h.UnpackVersion);
      result.Times.push_back(h.ModifiedTime);
      std::string data;
      if (h.PackedSize > 0 && h.PackedSize < (1 << 24)) {
        data.resize(static_cast<size_t>(h.PackedSize));
        archive.Read(&data[0], static_cast<uint32_t>(data.size()));
      }
      result.Data.push_back(data);
    }
    archive.SkipToNextBlock();
  }
  result.BrokenHeader = archive.BrokenHeader;
  result.ExitCode = g_ErrorReporter.ExitCode;
  return result;
}
