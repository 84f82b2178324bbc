// Heap allocation for the stream's records and byte strings. It answers null
// instead of throwing, and has a seam through which tests make it fail.
#pragma once

#include <cstddef>

void* AllocateBytes(size_t count);
void* ReallocateBytes(void* block, size_t count);
void FreeBytes(void* block);

// Tests only: when set, the hook is asked before every allocation and a true
// answer makes that allocation fail. Null restores normal behaviour.
using AllocationFailureHook = bool (*)(size_t count);
void SetAllocationFailureHook(AllocationFailureHook hook);
