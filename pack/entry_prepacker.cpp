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

// The job the writer waits for always starts; later ones only within the
// budget, so that packed bytes do not pile up in memory.
bool EntryPrepacker::MayStartNext() const {
  return NextJob == Taken || AheadBytes + Slots[NextJob].Work.Size <= AHEAD_BUDGET;
}

void EntryPrepacker::RunWorker() {
  std::unique_ptr<EntryEncoder> encoder;
  std::unique_lock<std::mutex> guard(Lock);
  for (;;) {
    Changed.wait(guard, [this] { return Stopping || NextJob >= Slots.size() || MayStartNext(); });
    if (Stopping || NextJob >= Slots.size()) return;
    Slot& slot = Slots[NextJob++];
    AheadBytes += slot.Work.Size;
    guard.unlock();
    if (!encoder) encoder = Factory();
    PrepackedData result;
    FileSource source(slot.Work.Path);
    if (encoder && source.Open()) {
      PrepackEntry(*encoder, source, slot.Work.Size, result);
    } else {
      // The writer opens the file too and says why it cannot.
      result.ReadFailed = true;
    }
    guard.lock();
    slot.Result = std::move(result);
    slot.Done = true;
    Changed.notify_all();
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
