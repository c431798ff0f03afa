// ostrel-pack's progress line and verbose lines; see ostrel_pack_progress.h.
#include "tools/ostrel_pack_progress.h"

#include <cstdio>

namespace {

// The line is drawn at most this often: a terminal that is written to for
// every block read would slow the packing down.
constexpr auto DRAW_INTERVAL = std::chrono::milliseconds(100);

// 1536 -> "1.5 KB": binary units, one decimal below 10.
std::string SizeText(double bytes) {
  const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
  int unit = 0;
  while (bytes >= 1024 && unit < 4) {
    bytes /= 1024;
    unit++;
  }
  char text[32];
  std::snprintf(text, sizeof text, unit > 0 && bytes < 10 ? "%.1f %s" : "%.0f %s", bytes, units[unit]);
  return text;
}

// 83 -> "1:23", 3723 -> "1:02:03".
std::string DurationText(double seconds) {
  const long total = static_cast<long>(seconds + 0.5);
  char text[32];
  if (total >= 3600)
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
  else
    std::snprintf(text, sizeof text, "%ld:%02ld", total / 60, total % 60);
  return text;
}

}  // namespace

PackProgress::PackProgress(uint64_t totalBytes, uint32_t totalFiles, bool showLine, bool verbose)
    : TotalBytes(totalBytes), TotalFiles(totalFiles), ShowLine(showLine), Verbose(verbose) {
  // The first bytes draw the line at once; later ones wait their turn.
  Start = std::chrono::steady_clock::now();
  LastDraw = Start - DRAW_INTERVAL;
}

PackProgress::~PackProgress() { ClearLine(); }

void PackProgress::AddBytes(int64_t bytes) {
  BytesDone = static_cast<uint64_t>(static_cast<int64_t>(BytesDone) + bytes);
  Draw();
}

void PackProgress::EntryDone(const std::string& name, bool folder, const std::string& method, uint64_t size,
                             uint64_t packed) {
  if (!folder) FilesDone++;
  if (Verbose) {
    ClearLine();
    char ratio[16] = "";
    if (!folder && size > 0) std::snprintf(ratio, sizeof ratio, "%5.1f%%", 100.0 * packed / size);
    std::printf("%-7s %6s  %s%s\n", folder ? "folder" : method.c_str(), ratio, name.c_str(), folder ? "/" : "");
    std::fflush(stdout);
  }
  Draw();
}

void PackProgress::ClearLine() {
  if (!LineShown) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  LineShown = false;
}

void PackProgress::Draw() {
  if (!ShowLine) return;
  const auto now = std::chrono::steady_clock::now();
  if (now - LastDraw < DRAW_INTERVAL) return;
  LastDraw = now;
  const double seconds = std::chrono::duration<double>(now - Start).count();
  const double rate = seconds > 0 ? BytesDone / seconds : 0;
  std::string line = SizeText(static_cast<double>(BytesDone)) + " of " + SizeText(static_cast<double>(TotalBytes)) +
                     ", " + std::to_string(FilesDone) + " of " + std::to_string(TotalFiles) + " files";
  // A rate and what is left need a second of packing to mean anything.
  if (seconds >= 1 && rate > 0) {
    line += ", " + SizeText(rate) + "/s";
    if (TotalBytes > BytesDone) line += ", " + DurationText((TotalBytes - BytesDone) / rate) + " left";
  }
  std::fprintf(stderr, "\r%s\033[K", line.c_str());
  std::fflush(stderr);
  LineShown = true;
}

int64_t CountingSource::Read(uint8_t* buffer, size_t size) {
  const int64_t got = Inner.Read(buffer, size);
  if (got > 0) {
    Counted += got;
    Progress.AddBytes(got);
  }
  return got;
}

bool CountingSource::Rewind() {
  Progress.AddBytes(-Counted);
  Counted = 0;
  return Inner.Rewind();
}
