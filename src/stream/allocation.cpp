/*
 * Wraps malloc, realloc and free, with a hook that can force a failure.
 */
#include "stream/allocation.h"

#include <atomic>
#include <cstdlib>

namespace {
std::atomic<AllocationFailureHook> failureHook{nullptr};

bool ShouldFail(size_t count) {
  AllocationFailureHook hook = failureHook.load(std::memory_order_relaxed);
  return hook != nullptr && hook(count);
}
}  // namespace

void* AllocateBytes(size_t count) {
  if (ShouldFail(count)) return nullptr;
  // malloc(0) may return null, which callers would take for failure.
  return std::malloc(count == 0 ? 1 : count);
}

void* ReallocateBytes(void* block, size_t count) {
  // Returns before realloc runs, so the old block stays valid, as after a real failure.
  if (ShouldFail(count)) return nullptr;
  return std::realloc(block, count == 0 ? 1 : count);
}

void FreeBytes(void* block) { std::free(block); }

void SetAllocationFailureHook(AllocationFailureHook hook) { failureHook.store(hook, std::memory_order_relaxed); }
