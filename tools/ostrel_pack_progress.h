// What ostrel-pack create tells while it packs: on a terminal, one line on
// standard error rewritten in place (bytes and files done, the rate, the
// time left); with --verbose, one line per entry on standard output (the
// method it was stored with, its packed size as a share of its size, its
// name). Nothing of the progress line reaches a file or a pipe.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "pack/archive_writer.h"

class PackProgress {
 public:
  // totalBytes and totalFiles: what the scan found to pack. showLine: draw
  // the progress line (stderr is a terminal and no --quiet).
  PackProgress(uint64_t totalBytes, uint32_t totalFiles, bool showLine, bool verbose);
  ~PackProgress();
  PackProgress(const PackProgress&) = delete;
  PackProgress& operator=(const PackProgress&) = delete;

  // Bytes of the entry being packed were read (negative: taken back, when
  // the writer reads an entry again to store it as it is).
  void AddBytes(int64_t bytes);
  // An entry is done: method is the name of what it was stored with.
  void EntryDone(const std::string& name, bool folder, const std::string& method, uint64_t size, uint64_t packed);
  // Clears the progress line; called before any other output and at the end.
  void ClearLine();

 private:
  void Draw();

  const uint64_t TotalBytes;
  const uint32_t TotalFiles;
  const bool ShowLine;
  const bool Verbose;
  uint64_t BytesDone = 0;
  uint32_t FilesDone = 0;
  bool LineShown = false;
  std::chrono::steady_clock::time_point Start;
  std::chrono::steady_clock::time_point LastDraw;
};

// A source that tells the progress how many of its bytes were read.
class CountingSource : public DataSource {
 public:
  CountingSource(DataSource& inner, PackProgress& progress) : Inner(inner), Progress(progress) {}
  int64_t Read(uint8_t* buffer, size_t size) override;
  bool Rewind() override;

 private:
  DataSource& Inner;
  PackProgress& Progress;
  int64_t Counted = 0;
};
