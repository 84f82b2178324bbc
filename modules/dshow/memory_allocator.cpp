/*
 * Carves all buffers out of one VirtualAlloc block at a fixed stride. Arrange works out the layout
 * and drops a block that no longer fits, OnCommit allocates when there is none, and BytesFor
 * computes each address.
 */
#include "modules/dshow/memory_allocator.h"

#include <cstdint>
#include <new>

namespace dshow {

namespace {

constexpr long kLargestAlignment = 64 * 1024;  // VirtualAlloc's granularity

bool IsPowerOfTwo(long value) { return value > 0 && (value & (value - 1)) == 0; }

}  // namespace

ComPtr<MemoryAllocator> MemoryAllocator::Create() {
  return ComPtr<MemoryAllocator>::Adopt(new (std::nothrow) MemoryAllocator);
}

MemoryAllocator::~MemoryAllocator() { FreeMemory(); }

void MemoryAllocator::FreeMemory() {
  // MEM_RELEASE requires a size of 0 and frees the whole reservation.
  if (memory_ != nullptr) VirtualFree(memory_, 0, MEM_RELEASE);
  memory_ = nullptr;
}

HRESULT MemoryAllocator::Arrange(const ALLOCATOR_PROPERTIES& request, ALLOCATOR_PROPERTIES* granted) {
  ALLOCATOR_PROPERTIES p = request;
  if (p.cBuffers <= 0) p.cBuffers = 1;
  if (p.cbBuffer <= 0) p.cbBuffer = 1;
  if (p.cbPrefix < 0) p.cbPrefix = 0;
  if (p.cbAlign <= 0) p.cbAlign = 1;
  if (!IsPowerOfTwo(p.cbAlign) || p.cbAlign > kLargestAlignment) return VFW_E_BADALIGN;
  // Prefix plus buffer, rounded up to the alignment: 1000 bytes, prefix 16 and alignment 64 give
  // 1024. The sum is done in 64 bits so that large requests do not wrap.
  const uint64_t stride = (uint64_t{static_cast<uint32_t>(p.cbBuffer)} + static_cast<uint32_t>(p.cbPrefix) +
                           static_cast<uint32_t>(p.cbAlign) - 1) /
                          static_cast<uint32_t>(p.cbAlign) * static_cast<uint32_t>(p.cbAlign);
  if (stride * static_cast<uint32_t>(p.cBuffers) > SIZE_MAX / 2) return E_OUTOFMEMORY;
  // Freeing is possible because no sample is out during Arrange; with the same count and stride
  // the block is kept.
  if (memory_ != nullptr && (p.cBuffers != arranged_.cBuffers || stride != stride_)) FreeMemory();
  arranged_ = p;
  stride_ = static_cast<size_t>(stride);
  *granted = p;
  return S_OK;
}

HRESULT MemoryAllocator::OnCommit() {
  if (memory_ != nullptr) return S_OK;
  memory_ = static_cast<BYTE*>(VirtualAlloc(nullptr, stride_ * static_cast<size_t>(arranged_.cBuffers),
                                            MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  return memory_ != nullptr ? S_OK : E_OUTOFMEMORY;
}

BYTE* MemoryAllocator::BytesFor(size_t index, long* size) {
  *size = arranged_.cbBuffer;
  // The alignment falls on the prefix, and the data follows it: index 2, stride 1024 and prefix 16
  // give offset 2064.
  return memory_ + index * stride_ + arranged_.cbPrefix;
}

}  // namespace dshow
