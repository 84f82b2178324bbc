/*
 * Offers the slots of the shared frame section as sample buffers, so that frames can go downstream
 * without a copy. Creation maps the section and sets up the slot handling, and Arrange then fixes
 * the sizes the samples report. Lending ties a sample to the slot of the same index and stores the
 * slot's word, which the sample's return uses to free it.
 */
#include "section_allocator.h"

#include <new>

#include "frame_handover.h"

namespace fh = frame_handover;

namespace {

bool IsPowerOfTwo(long value) { return value > 0 && (value & (value - 1)) == 0; }

}  // namespace

ComPtr<SectionAllocator> SectionAllocator::Create(const SessionRecordHead& session) {
  auto allocator = ComPtr<SectionAllocator>::Adopt(new (std::nothrow) SectionAllocator);
  if (!allocator) return {};
  SectionAllocator& a = *allocator.get();
  a.view_.Reset(MapViewOfFile(session.frameMapping, FILE_MAP_WRITE, 0, 0, 0));
  HANDLE event = nullptr;
  // A handle of its own lets a late sample still wake the writer if the session's handle has been
  // closed by then.
  if (!DuplicateHandle(GetCurrentProcess(), session.freeEvent, GetCurrentProcess(), &event, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    event = nullptr;
  }
  a.freeEvent_.Reset(event);
  if (!a.view_ || !a.freeEvent_) return {};
  try {
    a.slots_ = std::make_unique<HandoverSlots>(static_cast<uint8_t*>(a.view_.get()), session, a.freeEvent_.get());
    a.lentAs_.assign(session.handoverSlots, 0);
  } catch (...) {
    return {};
  }
  a.frameSize_ = session.frameSize;
  a.slotCount_ = session.handoverSlots;
  return allocator;
}

HRESULT SectionAllocator::Lend(uint32_t slot, uint32_t length, IMediaSample** sample) {
  *sample = nullptr;
  IMediaSample* lent = nullptr;
  // The sample is obtained before the slot is touched, so a failure here leaves the frame ready in
  // its slot.
  const HRESULT hr = LendSample(slot, &lent);
  if (FAILED(hr)) return hr;
  LONG word = 0;
  if (!slots_->TryLend(slot, &word)) {
    lent->Release();
    return E_UNEXPECTED;
  }
  // Stored before the sample is handed out, because OnReturned needs it to free the slot.
  lentAs_[slot] = word;
  lent->SetActualDataLength(static_cast<long>(length < static_cast<uint32_t>(granted_) ? length : granted_));
  *sample = lent;
  return S_OK;
}

STDMETHODIMP SectionAllocator::GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) {
  if (sample != nullptr) *sample = nullptr;
  // A buffer here is a slot that already holds a given frame, so samples are handed out through
  // Lend alone.
  return E_UNEXPECTED;
}

HRESULT SectionAllocator::Arrange(const ALLOCATOR_PROPERTIES& request, ALLOCATOR_PROPERTIES* granted) {
  const uint64_t stride = fh::SlotStride(frameSize_);
  if (request.cBuffers > static_cast<long>(slotCount_) || request.cbPrefix > 0) return VFW_E_SIZENOTSET;
  if (request.cbBuffer < 0 || static_cast<uint64_t>(request.cbBuffer) > stride) return VFW_E_SIZENOTSET;
  if (request.cbAlign > 1 &&
      (!IsPowerOfTwo(request.cbAlign) || request.cbAlign > static_cast<long>(fh::kSlotAlignment)))
    return VFW_E_BADALIGN;
  // A request for fewer buffers still gets all the slots, since sample index and slot index must
  // match.
  granted->cBuffers = static_cast<long>(slotCount_);
  // Small requests are raised to the frame size: 400 asked with a frame of 1000 gives 1000. Larger
  // ones fit within the stride checked above.
  granted->cbBuffer = request.cbBuffer > frameSize_ ? request.cbBuffer : static_cast<long>(frameSize_);
  granted->cbAlign = request.cbAlign > 1 ? request.cbAlign : 1;
  granted->cbPrefix = 0;
  granted_ = granted->cbBuffer;
  return S_OK;
}

BYTE* SectionAllocator::BytesFor(size_t index, long* size) {
  *size = granted_;
  return static_cast<BYTE*>(view_.get()) + fh::SlotOffset(frameSize_, static_cast<uint32_t>(index));
}

void SectionAllocator::OnReturned(size_t index) { slots_->GiveBack(static_cast<uint32_t>(index), lentAs_[index]); }
