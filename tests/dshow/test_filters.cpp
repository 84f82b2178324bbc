/*
 * Gives the tests a source and a copying transform whose work can be counted from outside. The
 * source's thread fills one buffer after another with a single byte value and delivers it, until
 * its frame count is reached, the stop event is set or a call fails. The transform works on the
 * thread that calls its input pin: it takes a buffer from the output pin, copies the picture and
 * delivers it before returning, so the downstream answer goes back upstream. Its output pin takes
 * its type from the input's connection, so the input has to be connected first.
 */
#include "tests/dshow/test_filters.h"

#include <cstring>

#include "common/com_ptr.h"

namespace kit_test {

std::atomic<int> liveFilters{0};

namespace {
// {6B1F3E2A-6D0C-4C57-9A51-1E0C3A7B5D01}, {6B1F3E2A-6D0C-4C57-9A51-1E0C3A7B5D02}
constexpr CLSID kCountingSourceId = {0x6b1f3e2a, 0x6d0c, 0x4c57, {0x9a, 0x51, 0x1e, 0x0c, 0x3a, 0x7b, 0x5d, 0x01}};
constexpr CLSID kPassThroughId = {0x6b1f3e2a, 0x6d0c, 0x4c57, {0x9a, 0x51, 0x1e, 0x0c, 0x3a, 0x7b, 0x5d, 0x02}};
}  // namespace

CountingSource::CountingSource(dshow::VideoSize size, int frames)
    : BaseFilter(kCountingSourceId), frames_(frames), pin_(*this, size, 400000, 2) {
  ++liveFilters;
}

CountingSource::~CountingSource() {
  // The thread runs RunStream on this object and uses pin_, so it has to end before the object
  // comes apart.
  thread_.Stop();
  --liveFilters;
}

HRESULT CountingSource::OnActive() {
  // Without a connection the filter goes active with no thread. Otherwise the count restarts
  // before the thread can raise it.
  if (!pin_.IsConnected()) return S_OK;
  delivered_ = 0;
  return thread_.Start(this);
}

void CountingSource::OnInactive() { thread_.Stop(); }

void CountingSource::RunStream(HANDLE stopEvent) {
  for (int i = 0; frames_ == kEndless || i < frames_; ++i) {
    // A time-out of 0 only polls the event. A stop leaves from here and sends no end of stream.
    if (WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0) return;
    ComPtr<IMediaSample> sample;
    if (FAILED(pin_.GetDeliveryBuffer(sample.ReleaseAndGetAddressOf()))) return;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // The value wraps at a byte: sample 0 holds 1, sample 254 holds 255 and sample 255 holds 0.
    std::memset(data, SampleByte(i), imageSize());
    sample->SetActualDataLength(static_cast<long>(imageSize()));
    // S_FALSE ends the stream too, so delivered_ counts only samples that were accepted.
    if (pin_.Deliver(sample.get()) != S_OK) return;
    ++delivered_;
  }
  pin_.DeliverEndOfStream();
}

PassThrough::PassThrough(bool ownAllocatorOnly)
    : BaseFilter(kPassThroughId), ownAllocatorOnly_(ownAllocatorOnly), in_(*this), out_(*this) {
  ++liveFilters;
}

PassThrough::~PassThrough() { --liveFilters; }

dshow::BasePin* PassThrough::PinAt(int index) {
  if (index == 0) return &in_;
  return &out_;
}

PassThrough::In::In(PassThrough& owner) : InputPin(owner, L"In"), owner_(owner) {}

HRESULT PassThrough::In::CheckMediaType(const AM_MEDIA_TYPE& mt) {
  return dshow::ReadI420VideoType(mt, nullptr) ? S_OK : S_FALSE;
}

STDMETHODIMP PassThrough::In::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) {
  if (owner_.ownAllocatorOnly_ && allocator != nullptr) {
    ComPtr<IMemAllocator> own;
    // Compares pointers: an allocator other than the one this pin hands out itself is refused.
    if (FAILED(GetAllocator(own.ReleaseAndGetAddressOf())) || own.get() != allocator) return E_FAIL;
  }
  return InputPin::NotifyAllocator(allocator, readOnly);
}

HRESULT PassThrough::In::OnReceive(IMediaSample* sample) {
  ++owner_.received_;
  ComPtr<IMediaSample> copy;
  HRESULT hr = owner_.out_.GetDeliveryBuffer(copy.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return hr;
  BYTE* from = nullptr;
  BYTE* to = nullptr;
  sample->GetPointer(&from);
  copy->GetPointer(&to);
  long length = sample->GetActualDataLength();
  if (length > copy->GetSize()) return E_UNEXPECTED;
  std::memcpy(to, from, length);
  copy->SetActualDataLength(length);
  REFERENCE_TIME start = 0, stop = 0;
  if (SUCCEEDED(sample->GetTime(&start, &stop))) copy->SetTime(&start, &stop);
  return owner_.out_.Deliver(copy.get());
}

HRESULT PassThrough::In::OnEndOfStream() { return owner_.out_.DeliverEndOfStream(); }
HRESULT PassThrough::In::OnBeginFlush() { return owner_.out_.DeliverBeginFlush(); }
HRESULT PassThrough::In::OnEndFlush() { return owner_.out_.DeliverEndFlush(); }

PassThrough::Out::Out(PassThrough& owner) : OutputPin(owner, L"Out"), owner_(owner) {}

HRESULT PassThrough::Out::CheckMediaType(const AM_MEDIA_TYPE& mt) {
  if (!owner_.in_.IsConnected()) return S_FALSE;
  dshow::VideoSize mine{}, theirs{};
  dshow::ReadI420VideoType(owner_.in_.connectionType().get(), &mine);
  if (!dshow::ReadI420VideoType(mt, &theirs)) return S_FALSE;
  // Only the picture size has to match the input; OnReceive copies bytes and cannot scale.
  return mine.width == theirs.width && mine.height == theirs.height ? S_OK : S_FALSE;
}

HRESULT PassThrough::Out::GetMediaType(int index, dshow::MediaType* out) {
  if (index != 0 || !owner_.in_.IsConnected()) return VFW_S_NO_MORE_ITEMS;
  return out->Set(owner_.in_.connectionType().get());
}

HRESULT PassThrough::Out::BufferRequirements(ALLOCATOR_PROPERTIES* props) {
  long size = static_cast<long>(owner_.in_.connectionType()->lSampleSize);
  // Raises a smaller request to one whole picture and leaves a larger one as it is.
  if (props->cbBuffer < size) props->cbBuffer = size;
  return S_OK;
}

}  // namespace kit_test
