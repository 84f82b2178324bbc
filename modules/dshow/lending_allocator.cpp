/*
 * Grants a single buffer of fixed capacity and gives the outgoing sample the pointer and length
 * last stored by Lend. Lend and the base's GetBuffer use the same lock, so the two values are read
 * as a pair.
 */
#include "modules/dshow/lending_allocator.h"

#include <new>

namespace dshow {

namespace {

constexpr long kPageSize = 4096;

bool IsPowerOfTwo(long value) { return value > 0 && (value & (value - 1)) == 0; }

}  // namespace

ComPtr<LendingAllocator> LendingAllocator::Create(long capacity) {
  if (capacity <= 0) return nullptr;
  return ComPtr<LendingAllocator>::Adopt(new (std::nothrow) LendingAllocator(capacity));
}

HRESULT LendingAllocator::Arrange(const ALLOCATOR_PROPERTIES& request, ALLOCATOR_PROPERTIES* granted) {
  const long align = request.cbAlign > 0 ? request.cbAlign : 1;
  // Zero or negative alignment has become 1 by now and passes.
  if (request.cbPrefix > 0 || !IsPowerOfTwo(align) || align > kPageSize) return VFW_E_BADALIGN;
  *granted = ALLOCATOR_PROPERTIES{1, capacity_, align, 0};
  return S_OK;
}

BYTE* LendingAllocator::BytesFor(size_t, long* size) {
  *size = lentSize_;
  return lent_;
}

void LendingAllocator::Lend(BYTE* bytes, long size) {
  CriticalSectionLock hold(lock());
  lent_ = bytes;
  // With a capacity of 1000, lending 1200 bytes gives a sample of 1000.
  lentSize_ = size < capacity_ ? size : capacity_;
}

}  // namespace dshow
