// A whole extraction of arbitrary bytes taken as an archive: the block
// reader, the names, the data streams and the decoders behind them, and the
// extraction run, writing into a scratch folder that is emptied after each
// input. Nothing may land outside that folder.
//
// An input may carry volumes: VOLUME_SEPARATOR between them splits it into
// input.part1.kiv, input.part2.kiv, ..., which the run reads as one split
// archive, so the volume switch sees hostile volumes too.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <unistd.h>

#include "report/error_reporter.h"
#include "extract/extraction_run.h"
#include "fuzz/support/fuzz_front_end.h"
#include "fuzz/support/run_allocations.h"

namespace fs = std::filesystem;

namespace {

constexpr char VOLUME_SEPARATOR[] = "\n--next-volume--\n";
constexpr size_t VOLUME_SEPARATOR_SIZE = sizeof VOLUME_SEPARATOR - 1;
constexpr int MAX_VOLUMES = 8;

struct Scratch {
  fs::path Root;
  fs::path Dest;
  std::string Archive;
  Scratch() {
    char pattern[] = "/tmp/ostrel-fuzz-XXXXXX";
    Root = mkdtemp(pattern);
    Dest = Root / "a" / "b" / "dest";
    Archive = VolumePath(1);
  }
  std::string VolumePath(int number) const { return (Root / ("input.part" + std::to_string(number) + ".kiv")).string(); }
  bool IsVolume(const fs::path& path) const {
    for (int number = 1; number <= MAX_VOLUMES; number++)
      if (path == VolumePath(number)) return true;
    return false;
  }
};

// Writes the input's volumes; the rest of the names are removed, so that
// no volume of an earlier input is found.
void WriteVolumes(const Scratch& scratch, const uint8_t* data, size_t size) {
  const uint8_t* end = data + size;
  for (int number = 1; number <= MAX_VOLUMES; number++) {
    const std::string path = scratch.VolumePath(number);
    std::remove(path.c_str());
    if (data == nullptr) continue;
    const uint8_t* cut = end;
    if (number < MAX_VOLUMES) {
      const std::string_view rest(reinterpret_cast<const char*>(data), static_cast<size_t>(end - data));
      const size_t at = rest.find(std::string_view(VOLUME_SEPARATOR, VOLUME_SEPARATOR_SIZE));
      if (at != std::string_view::npos) cut = data + at;
    }
    if (FILE* file = std::fopen(path.c_str(), "wb")) {
      std::fwrite(data, 1, static_cast<size_t>(cut - data), file);
      std::fclose(file);
    }
    data = cut == end ? nullptr : cut + VOLUME_SEPARATOR_SIZE;
  }
}

Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
}

// Everything written must be below Dest: the archive itself and the
// folders above the destination stay as they were.
void CheckNothingOutside(const Scratch& scratch) {
  for (const auto& entry : fs::recursive_directory_iterator(scratch.Root)) {
    const fs::path& path = entry.path();
    if (scratch.IsVolume(path) || path == scratch.Root / "a" || path == scratch.Root / "a" / "b") continue;
    const fs::path relative = fs::relative(path, scratch.Dest);
    if (relative.empty() || *relative.begin() == "..") {
      std::fprintf(stderr, "written outside the destination: %s\n", path.c_str());
      std::abort();
    }
  }
}

// The run itself, in a frame of its own: the objects the run owns live in
// the caller's frame, so that their destructors run after a jump back from
// the termination path as after a return. True after such a jump.
bool ExtractInto(ExtractionRun& run, ExtractionSettings& settings) {
  std::jmp_buf exit;
  g_FuzzExit = &exit;
  if (setjmp(exit) != 0) {
    g_FuzzExit = nullptr;
    return true;
  }
  ResetExitCode();
  run.ExtractArchives(settings);
  g_FuzzExit = nullptr;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Scratch& scratch = TheScratch();
  fs::create_directories(scratch.Dest);
  WriteVolumes(scratch, data, size);
  const fs::path previous = fs::current_path();
  fs::current_path(scratch.Dest);

  ResetFuzzProcess();
  BeginRunAllocations();
  bool terminated;
  {
    ExtractionSettings settings;
    settings.FileMasks.Add("*", nullptr);
    settings.ArchiveNames.Add(scratch.Archive.c_str(), nullptr);
    ExtractionRun run;
    terminated = ExtractInto(run, settings);
  }
  // What the frames skipped by the jump owned.
  EndRunAllocations(terminated);

  fs::current_path(previous);
  CheckNothingOutside(scratch);
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(scratch.Root, error))
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, error);
  fs::remove_all(scratch.Dest, error);
  return 0;
}
