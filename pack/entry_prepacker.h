// EntryPrepacker: packs the files of a non-solid archive ahead of the
// archive writer, on worker threads with an encoder each.
//
// A non-solid entry is a stream of its own: a fresh encoder of the method
// packs it to the very bytes the writer's own encoder gives, so the archive
// is the same for any number of threads. The writer still lays the archive
// down in order and takes each entry's packed bytes from here when its turn
// comes (Take), waiting while a worker is still at it.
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
  };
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
