// An allocator of one sample whose bytes are lent by the pin's owner for each
// delivery: a source can hand downstream the memory its picture already
// stands in, instead of copying it into a buffer of the allocator's own. The
// owner lends the memory before GetBuffer and may reuse it once the sample is
// back (InUse false).
#pragma once

#include "common/com_ptr.h"
#include "modules/dshow/kit_sample.h"

namespace dshow {

class LendingAllocator final : public SampleAllocator {
 public:
  // capacity: the most bytes the owner will lend, the buffer size it offers.
  static ComPtr<LendingAllocator> Create(long capacity);

  // The memory the next sample carries, size bytes of it (at most capacity).
  // Not while the sample is out.
  void Lend(BYTE* bytes, long size);

 protected:
  // One buffer of capacity bytes, no prefix, any alignment up to a page (lent
  // views are page-aligned). A request for more buffers or bytes is answered
  // with less, so that the pin falls back to another allocator.
  HRESULT Arrange(const ALLOCATOR_PROPERTIES& request, ALLOCATOR_PROPERTIES* granted) override;
  // What was lent; null when nothing was.
  BYTE* BytesFor(size_t index, long* size) override;

 private:
  explicit LendingAllocator(long capacity) : capacity_(capacity) {}

  const long capacity_;
  BYTE* lent_ = nullptr;
  long lentSize_ = 0;
};

}  // namespace dshow
