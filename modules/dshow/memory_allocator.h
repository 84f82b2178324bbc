// The kit's allocator of its own memory, for pins whose peer offers none and
// for input pins asked for one. Unlike the platform's it keeps its buffers
// from the first Commit until its properties change or it goes, so a graph
// that stops and runs again does not fault fresh pages in, and its waits cost
// no kernel round trip.
#pragma once

#include "common/com_ptr.h"
#include "modules/dshow/kit_sample.h"

namespace dshow {

class MemoryAllocator final : public SampleAllocator {
 public:
  static ComPtr<MemoryAllocator> Create();

 protected:
  // As many buffers of as many bytes as asked (at least one of one byte),
  // prefix and alignment as asked; an alignment that is not a power of two,
  // or above 64 KiB, is refused.
  HRESULT Arrange(const ALLOCATOR_PROPERTIES& request, ALLOCATOR_PROPERTIES* granted) override;
  // The buffers, once for all the commits that follow.
  HRESULT OnCommit() override;
  BYTE* BytesFor(size_t index, long* size) override;

 private:
  MemoryAllocator() = default;
  ~MemoryAllocator() override;
  void FreeMemory();

  ALLOCATOR_PROPERTIES arranged_{};
  size_t stride_ = 0;  // bytes from one buffer's prefix to the next
  BYTE* memory_ = nullptr;
};

}  // namespace dshow
