// EntryPrepacker: packs the files of an archive ahead of the archive
// writer, on worker threads with an encoder each.
//
// A non-solid entry is a stream of its own, and so is a group of solid
// entries that starts with a non-solid one: an encoder of the method that
// packs it alone, entry after entry, gives the very bytes the writer's own
// encoder gives, so the archive is the same for any number of threads. The
// writer still lays the archive down in order and takes each entry's packed
// bytes from here when its turn comes (Take), waiting while a worker is
// still at it.
//
// Packed bytes wait in memory until they are taken, so the workers run
// ahead of the writer only within a budget of input bytes, and a file above
// FILE_LIMIT is no job at all: the writer packs it itself, streaming, while
// the workers go on with the files after it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pack/archive_writer.h"
#include "pack/entry_encoder.h"

class EntryPrepacker {
 public:
  using EncoderFactory = std::function<std::unique_ptr<EntryEncoder>()>;
  struct Job {
    std::string Path;  // the file to pack, as the writer's source opens it
    uint64_t Size = 0;
    // The entry continues the stream of the job before it; a group of such
    // jobs goes to one worker as a whole. GroupBytes: the first job's, the
    // group's size in all.
    bool ContinuesGroup = false;
    uint64_t GroupBytes = 0;
  };
  // Solid archives: by default a new group (a stream of its own) starts
  // with the first packed file after a group has reached this many bytes.
  // Not taken from the number of threads, so that the archive does not
  // depend on it. The size of the window: a match reaches no further back,
  // so a longer group gains only from the history at its start (measured
  // on a tree of header files: one stream is 1.2 % smaller, 8 MB groups
  // 0.6 %).
  static constexpr uint64_t SOLID_GROUP_BYTES = uint64_t(4) << 20;
  static constexpr uint64_t FILE_LIMIT = uint64_t(64) << 20;
  static constexpr uint64_t AHEAD_BUDGET = uint64_t(512) << 20;

  // Whether a file of this size is worth a job.
  static bool Wanted(uint64_t size) { return size > 0 && size <= FILE_LIMIT; }

  // The jobs in the order the writer takes them; threads workers start at
  // once, each making its encoder with factory (called on its own thread).
  EntryPrepacker(std::vector<Job> jobs, int threads, EncoderFactory factory);
  // Jobs not started are dropped; the workers finish the ones they hold.
  ~EntryPrepacker();
  EntryPrepacker(const EntryPrepacker&) = delete;
  EntryPrepacker& operator=(const EntryPrepacker&) = delete;

  // Waits for the job at index and moves its result out; jobs are taken in
  // their order, each once.
  void Take(size_t index, PrepackedData& result);

 private:
  struct Slot {
    Job Work;
    bool Done = false;
    PrepackedData Result;
  };
  void RunWorker();
  size_t GroupEnd(uint64_t& bytes) const;
  bool MayStartNext() const;

  EncoderFactory Factory;
  std::vector<Slot> Slots;
  std::mutex Lock;
  std::condition_variable Changed;
  size_t NextJob = 0;       // the next job a worker starts
  size_t Taken = 0;         // jobs the writer has taken
  uint64_t AheadBytes = 0;  // input bytes of the jobs started and not taken
  bool Stopping = false;
  std::vector<std::thread> Workers;
};
