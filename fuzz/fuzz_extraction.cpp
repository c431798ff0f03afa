// A whole extraction of arbitrary bytes taken as an archive: the block
// reader, the names, the data streams and the decoders behind them, and the
// extraction run, writing into a scratch folder that is emptied after each
// input. Nothing may land outside that folder.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "report/error_reporter.h"
#include "extract/extraction_run.h"
#include "fuzz/support/fuzz_front_end.h"

namespace fs = std::filesystem;

namespace {

struct Scratch {
  fs::path Root;
  fs::path Dest;
  std::string Archive;
  Scratch() {
    char pattern[] = "/tmp/ostrel-fuzz-XXXXXX";
    Root = mkdtemp(pattern);
    Dest = Root / "a" / "b" / "dest";
    Archive = (Root / "input.kiv").string();
  }
};

Scratch& TheScratch() {
  static Scratch scratch;
  return scratch;
}

// Everything written must be below Dest: the archive itself and the
// folders above the destination stay as they were.
void CheckNothingOutside(const Scratch& scratch) {
  for (const auto& entry : fs::recursive_directory_iterator(scratch.Root)) {
    const fs::path& path = entry.path();
    if (path == scratch.Archive || path == scratch.Root / "a" || path == scratch.Root / "a" / "b") continue;
    const fs::path relative = fs::relative(path, scratch.Dest);
    if (relative.empty() || *relative.begin() == "..") {
      std::fprintf(stderr, "written outside the destination: %s\n", path.c_str());
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Scratch& scratch = TheScratch();
  fs::create_directories(scratch.Dest);
  FILE* file = std::fopen(scratch.Archive.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);
  const fs::path previous = fs::current_path();
  fs::current_path(scratch.Dest);

  ResetFuzzProcess();
  std::jmp_buf exit;
  g_FuzzExit = &exit;
  if (setjmp(exit) == 0) {
    ResetExitCode();
    ExtractionSettings settings;
    settings.FileMasks.Add("*", nullptr);
    settings.ArchiveNames.Add(scratch.Archive.c_str(), nullptr);
    ExtractionRun run;
    run.ExtractArchives(settings);
  }
  g_FuzzExit = nullptr;

  fs::current_path(previous);
  CheckNothingOutside(scratch);
  std::error_code error;
  for (const auto& entry : fs::recursive_directory_iterator(scratch.Root, error))
    fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, error);
  fs::remove_all(scratch.Dest, error);
  return 0;
}
