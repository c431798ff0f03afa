// Packing ahead of the writer; see entry_prepacker.h.
#include "pack/entry_prepacker.h"

EntryPrepacker::EntryPrepacker(std::vector<Job> jobs, int threads, EncoderFactory factory)
    : Factory(std::move(factory)), Slots(jobs.size()) {
  for (size_t i = 0; i < jobs.size(); i++) Slots[i].Work = std::move(jobs[i]);
  const size_t count = std::min(Slots.size(), size_t(threads > 0 ? threads : 1));
  for (size_t i = 0; i < count; i++) Workers.emplace_back([this] { RunWorker(); });
}

EntryPrepacker::~EntryPrepacker() {
  {
    std::lock_guard<std::mutex> guard(Lock);
    Stopping = true;
  }
  Changed.notify_all();
  for (std::thread& worker : Workers) worker.join();
}

// The jobs of the group that starts at NextJob; its bytes in all.
size_t EntryPrepacker::GroupEnd(uint64_t& bytes) const {
  size_t end = NextJob;
  bytes = 0;
  do bytes += Slots[end++].Work.Size;
  while (end < Slots.size() && Slots[end].Work.ContinuesGroup);
  return end;
}

// The group the writer waits for always starts; later ones only within the
// budget, so that packed bytes do not pile up in memory.
bool EntryPrepacker::MayStartNext() const {
  uint64_t bytes = 0;
  GroupEnd(bytes);
  return NextJob == Taken || AheadBytes + bytes <= AHEAD_BUDGET;
}

void EntryPrepacker::RunWorker() {
  std::unique_ptr<EntryEncoder> encoder;
  std::unique_lock<std::mutex> guard(Lock);
  for (;;) {
    Changed.wait(guard, [this] { return Stopping || NextJob >= Slots.size() || MayStartNext(); });
    if (Stopping || NextJob >= Slots.size()) return;
    uint64_t bytes = 0;
    const size_t first = NextJob, end = GroupEnd(bytes);
    NextJob = end;
    AheadBytes += bytes;
    guard.unlock();
    if (!encoder) encoder = Factory();
    if (encoder) encoder->ExpectStreamSize(Slots[first].Work.GroupBytes);
    for (size_t index = first; index < end; index++) {
      Slot& slot = Slots[index];
      PrepackedData result;
      FileSource source(slot.Work.Path);
      if (encoder && source.Open()) {
        PrepackEntry(*encoder, source, slot.Work.Size, index > first, result);
      } else {
        // The writer opens the file too and says why it cannot; the rest
        // of a group is then never asked for.
        result.ReadFailed = true;
      }
      guard.lock();
      slot.Result = std::move(result);
      slot.Done = true;
      // A writer that stops takes nothing more of the group.
      if (Stopping) return;
      guard.unlock();
      Changed.notify_all();
    }
    guard.lock();
  }
}

void EntryPrepacker::Take(size_t index, PrepackedData& result) {
  std::unique_lock<std::mutex> guard(Lock);
  Changed.wait(guard, [&] { return Slots[index].Done; });
  result = std::move(Slots[index].Result);
  Slots[index].Result = PrepackedData();
  AheadBytes -= Slots[index].Work.Size;
  Taken = index + 1;
  guard.unlock();
  Changed.notify_all();
}
