// The push source's own allocator when the library's section holds several
// frame slots: each sample is lent over the bytes of the slot the frame is
// in, so the frame is not copied again on its way to the encoder, and letting
// the sample go gives the slot back to the writer. The push source offers it
// to the encoder first; an encoder that brings its own allocator refuses it
// and gets each frame copied into its own samples instead.
#pragma once

#include <memory>
#include <vector>

#include "common/com_ptr.h"
#include "common/win_handles.h"
#include "session_head.h"
#include "handover_slots.h"
#include "modules/dshow/kit_sample.h"

class SectionAllocator final : public dshow::SampleAllocator {
 public:
  // Over a view of the session's section of its own, which lives as long as
  // the allocator (and so as every sample lent); null when the section cannot
  // be mapped or the writer's event not kept.
  static ComPtr<SectionAllocator> Create(const SessionRecordHead& session);

  // A sample over the frame in slot, length bytes long: the slot is Taken
  // until the sample is let go. VFW_E_NOT_COMMITTED once decommitted (the
  // frame then stays in its slot).
  HRESULT Lend(uint32_t slot, uint32_t length, IMediaSample** sample);

  // Refused: a sample goes out only over a frame the writer put in its slot.
  STDMETHODIMP GetBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags) override;

 protected:
  // One buffer per slot, at most a slot's bytes each, no prefix, aligned to at
  // most a page; a peer that needs more buffers or a prefix is refused.
  HRESULT Arrange(const ALLOCATOR_PROPERTIES& request, ALLOCATOR_PROPERTIES* granted) override;
  BYTE* BytesFor(size_t index, long* size) override;
  void OnReturned(size_t index) override;

 private:
  SectionAllocator() = default;

  MappedView view_;
  UniqueHandle freeEvent_;  // the writer's, held while a sample may come back
  std::unique_ptr<HandoverSlots> slots_;
  int64_t frameSize_ = 0;
  uint32_t slotCount_ = 0;
  long granted_ = 0;
  std::vector<LONG> lentAs_;  // each slot's word as it was lent
};
