#include "log_writer.h"

#include <windows.h>

#include <cstdint>
#include <cstring>

#include "common/win_handles.h"
#include "log_target.h"

namespace log_writer {

namespace {

constexpr size_t kBatchCapacity = 128 * 1024;

struct Batch {
  char bytes[kBatchCapacity];
  size_t used;  // whole lines only: a copy counts once it is complete
};

// One batch fills while the other is written. Lock order: writeLock, then
// pendingLock; pendingLock is held for a memcpy at most.
SRWLOCK writeLock = SRWLOCK_INIT;
SRWLOCK pendingLock = SRWLOCK_INIT;
Batch batches[2];
int filling = 0;            // pendingLock
bool flushPending = false;  // pendingLock: the timer is set for the filling batch
LogTarget target;           // writeLock
// writeLock: where in the file the batch being written goes; kNotYet from
// the swap until its writer took the file's end under the append lock.
constexpr uint64_t kNotYet = UINT64_MAX;
uint64_t writingFrom = kNotYet;
PTP_TIMER flushTimer = nullptr;
// writeLock: the timer may be set to try again a write-out the file's lock
// held back; false from the unload on, so that none outlives the module.
bool timerRetries = false;

// Whether a write-out that cannot have the file's lock may leave its lines
// in memory, for the timer to try again, or must write them without it.
enum class Unlocked { kKeep, kWrite };

bool AppendTo(Batch& batch, const char* line, size_t length) {
  if (length == 0) return true;
  if (length > kBatchCapacity - batch.used) return false;
  std::memcpy(batch.bytes + batch.used, line, length);
  batch.used += length;
  return true;
}

void SetFlushTimer() {
  ULARGE_INTEGER relative;
  relative.QuadPart = static_cast<ULONGLONG>(-static_cast<LONGLONG>(kFlushDelayMs) * 10000);
  FILETIME due{relative.LowPart, relative.HighPart};
  SetThreadpoolTimer(flushTimer, &due, 0, 0);
}

// Holding writeLock, with taken just swapped out and not written: it becomes
// the filling batch again, with the lines added since the swap behind its
// own, for the timer to try again. False when they do not fit together or
// no timer can.
bool KeepForTheTimer(Batch& taken) {
  if (!timerRetries) return false;
  bool setTimer = false;
  {
    ExclusiveSrwLock hold(&pendingLock);
    Batch& newer = batches[filling];
    if (newer.used > kBatchCapacity - taken.used) return false;
    std::memcpy(taken.bytes + taken.used, newer.bytes, newer.used);
    taken.used += newer.used;
    filling ^= 1;
    newer.used = 0;
    setTimer = !flushPending;
    flushPending = true;
  }
  if (setTimer) SetFlushTimer();
  return true;
}

// Holding writeLock: swaps the batches and writes the one that was filling,
// with the line at its end (or right after it, when the line does not fit).
// The swap comes before the file's lock, as the end of the process expects
// (WriteOutAtExit). When the lock cannot be had, the batch and the line go
// back in front of the lines added meanwhile, unless they must go now or do
// not fit: then they are written without it.
void WriteOutHolding(const char* line, size_t length, Unlocked unlocked) {
  Batch* taken = nullptr;
  bool lineTaken = false;
  {
    ExclusiveSrwLock hold(&pendingLock);
    taken = &batches[filling];
    // With nothing to write the file is not touched: no default file appears
    // at a SetLogfile or an unload that follows no line.
    if (length == 0 && taken->used == 0) return;
    lineTaken = AppendTo(*taken, line, length);
    filling ^= 1;
    flushPending = false;
    writingFrom = kNotYet;
  }
  AppendLock::Hold turn(target.Lock());
  if (!turn.granted() && unlocked == Unlocked::kKeep && lineTaken && KeepForTheTimer(*taken)) return;
  if (taken->used > 0) {
    target.Append(taken->bytes, taken->used, &writingFrom);
    taken->used = 0;
  }
  if (!lineTaken) target.Append(line, length);
}

void CALLBACK FlushTimerFired(PTP_CALLBACK_INSTANCE, PVOID, PTP_TIMER) {
  ExclusiveSrwLock hold(&writeLock);
  {
    // This run is the one that was due: lines it leaves set the timer again.
    ExclusiveSrwLock pending(&pendingLock);
    flushPending = false;
  }
  WriteOutHolding(nullptr, 0, Unlocked::kKeep);
}

}  // namespace

void Start() {
  flushTimer = CreateThreadpoolTimer(FlushTimerFired, nullptr, nullptr);
  timerRetries = flushTimer != nullptr;
}

void Add(const char* line, size_t length, bool urgent) {
  if (!urgent && flushTimer != nullptr) {
    bool added = false;
    bool firstOfBatch = false;
    {
      ExclusiveSrwLock hold(&pendingLock);
      added = AppendTo(batches[filling], line, length);
      if (added) {
        firstOfBatch = !flushPending;
        flushPending = true;
      }
    }
    if (firstOfBatch) SetFlushTimer();
    if (added) return;
  }
  ExclusiveSrwLock hold(&writeLock);
  WriteOutHolding(line, length, Unlocked::kKeep);
}

void WriteOutNow() {
  ExclusiveSrwLock hold(&writeLock);
  WriteOutHolding(nullptr, 0, Unlocked::kWrite);
}

void SwitchFile(const char* name) {
  ExclusiveSrwLock hold(&writeLock);
  WriteOutHolding(nullptr, 0, Unlocked::kWrite);
  target.Switch(name);
}

void StopAtUnload() {
  {
    ExclusiveSrwLock hold(&writeLock);
    timerRetries = false;
  }
  if (flushTimer != nullptr) {
    // A flush that already runs needs neither the loader lock nor this
    // thread, so waiting for it here cannot deadlock; pending ones are dropped.
    SetThreadpoolTimer(flushTimer, nullptr, 0, 0);
    WaitForThreadpoolTimerCallbacks(flushTimer, TRUE);
    CloseThreadpoolTimer(flushTimer);
    flushTimer = nullptr;
  }
  ExclusiveSrwLock hold(&writeLock);
  WriteOutHolding(nullptr, 0, Unlocked::kWrite);
  target.Close();
}

void WriteOutAtExit() {
  // A batch still marked used behind the filling one was being written (or
  // waited for the lock) when its thread died. A thread dies between system calls, so the batch is in
  // the file whole or not at all, at the place its writer took: the bytes
  // there tell which. (Other processes may have appended since, so the
  // file's length cannot.) The append lock is still taken, within what is
  // left of this process's wait: only this process's threads are gone, and
  // one that died holding it left it abandoned. Lines go out without it
  // rather than not at all.
  Batch& cutShort = batches[filling ^ 1];
  Batch& last = batches[filling];
  if (cutShort.used > 0 || last.used > 0) {
    AppendLock::Hold turn(target.Lock());
    if (cutShort.used > 0 && (writingFrom == kNotYet || !target.Holds(writingFrom, cutShort.bytes, cutShort.used))) {
      target.Append(cutShort.bytes, cutShort.used);
    }
    target.Append(last.bytes, last.used);
  }
  target.Close();
}

}  // namespace log_writer
