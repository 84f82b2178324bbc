/*
 * Two filters that stand at either end of the filter under test: a source that feeds it numbered
 * test pictures from its own thread, and a sink that records each sample coming out. They share
 * SourceProgress: the source counts pictures sent and taken, and the sink stamps each recorded
 * sample with the sent count, which shows how many pictures had gone in before it came out. Events
 * signal the end of the source's run and the arrival of end of stream.
 */
#include "tools/norvdiag/diag_filters.h"

#include <uuids.h>

#include <cstring>
#include <new>

#include "tools/norvdiag/test_pattern.h"

namespace norvdiag {

namespace {
// {3D2C1B0A-7E6F-4A5B-8C9D-0E1F2A3B4C01}, {3D2C1B0A-7E6F-4A5B-8C9D-0E1F2A3B4C02}
constexpr CLSID kPatternSourceId = {0x3d2c1b0a, 0x7e6f, 0x4a5b, {0x8c, 0x9d, 0x0e, 0x1f, 0x2a, 0x3b, 0x4c, 0x01}};
constexpr CLSID kRecordingSinkId = {0x3d2c1b0a, 0x7e6f, 0x4a5b, {0x8c, 0x9d, 0x0e, 0x1f, 0x2a, 0x3b, 0x4c, 0x02}};
constexpr REFERENCE_TIME kPictureDuration = 400000;  // 25 pictures a second
}  // namespace

// A manual-reset event: once the source has finished, every later wait returns at once.
SourceProgress::SourceProgress() : done(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

PatternSource::PatternSource(dshow::VideoSize size, int pictures, SourceProgress& progress)
    : BaseFilter(kPatternSourceId), pictures_(pictures), progress_(progress), pin_(*this, size, kPictureDuration, 2) {}

// The thread uses the pin and the progress record, so it must have ended before the members are
// destroyed.
PatternSource::~PatternSource() { thread_.Stop(); }

HRESULT PatternSource::OnActive() {
  // With nothing connected there is nobody to deliver to, so the filter starts without a thread.
  if (!pin_.IsConnected()) return S_OK;
  return thread_.Start(this);
}

void PatternSource::OnInactive() { thread_.Stop(); }

// Each step runs only while hr is still a success, so the first failure reaches the single check
// at the end. False tells RunStream to send nothing more.
bool PatternSource::DeliverPicture(int index) {
  ComPtr<IMediaSample> sample;
  HRESULT hr = pin_.GetDeliveryBuffer(sample.ReleaseAndGetAddressOf());
  BYTE* data = nullptr;
  if (SUCCEEDED(hr)) hr = sample->GetPointer(&data);
  std::vector<uint8_t> picture;
  if (SUCCEEDED(hr)) {
    picture = PatternPicture(pin_.size().width, pin_.size().height, index);
    // The picture must fit the buffer that the connection agreed on, or the copy below would run
    // past its end.
    if (data == nullptr || picture.size() > static_cast<size_t>(sample->GetSize())) hr = E_UNEXPECTED;
  }
  if (SUCCEEDED(hr)) {
    std::memcpy(data, picture.data(), picture.size());
    sample->SetActualDataLength(static_cast<long>(picture.size()));
    // Times count units of 100 ns: picture 3 runs from 1,200,000 to 1,600,000, which is 120 to 160
    // ms.
    REFERENCE_TIME start = kPictureDuration * index, stop = start + kPictureDuration;
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    // Counted before Deliver, because the sink may receive output while that call is still
    // running; taken is counted only after it succeeds.
    ++progress_.sent;
    hr = pin_.Deliver(sample.get());
  }
  // S_FALSE is a success code but means that the picture was not accepted, so it is recorded as
  // E_FAIL.
  if (hr != S_OK) {
    progress_.failure = FAILED(hr) ? hr : E_FAIL;
    return false;
  }
  ++progress_.taken;
  return true;
}

void PatternSource::RunStream(HANDLE stopEvent) {
  bool whole = true;
  for (int i = 0; i < pictures_ && whole; ++i) {
    if (WaitForSingleObject(stopEvent, 0) == WAIT_OBJECT_0) break;
    whole = DeliverPicture(i);
  }
  // After a refused picture no end of stream follows, but done is set either way so that a waiter
  // is released.
  if (whole) pin_.DeliverEndOfStream();
  SetEvent(progress_.done.get());
}

RecordingSink::RecordingSink(const SourceProgress& progress)
    : BaseFilter(kRecordingSinkId),
      progress_(progress),
      endOfStream_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      pin_(*this) {}

std::vector<RecordedSample> RecordingSink::TakeSamples() {
  // Samples arrive on a streaming thread, so the list is handed over under the lock that OnReceive
  // takes to add to it.
  std::lock_guard<std::mutex> hold(lock_);
  return std::move(samples_);
}

RecordingSink::Pin::Pin(RecordingSink& owner) : InputPin(owner, L"In"), owner_(owner) {}

HRESULT RecordingSink::Pin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
  return mt.majortype == MEDIATYPE_Video ? S_OK : S_FALSE;
}

// The sample may come from a driver's filter: no exception may go back to it.
HRESULT RecordingSink::Pin::OnReceive(IMediaSample* sample) try {
  RecordedSample recorded;
  BYTE* data = nullptr;
  // A driver's length beyond its own buffer is cut to the buffer.
  long length = sample->GetActualDataLength();
  if (length > sample->GetSize()) length = sample->GetSize();
  // A sample without readable data is still recorded, with empty bytes, so the count of samples
  // stays true.
  if (SUCCEEDED(sample->GetPointer(&data)) && data && length > 0) recorded.bytes.assign(data, data + length);
  REFERENCE_TIME start = 0, stop = 0;
  HRESULT timed = sample->GetTime(&start, &stop);
  // VFW_S_NO_STOP_TIME means that only the start is valid, so the stop is then set equal to the
  // start.
  recorded.hasTime = timed == S_OK || timed == VFW_S_NO_STOP_TIME;
  recorded.start = start;
  recorded.stop = timed == S_OK ? stop : start;
  // "No" is answered as S_FALSE, which SUCCEEDED would accept, hence the comparison with S_OK.
  recorded.syncPoint = sample->IsSyncPoint() == S_OK;
  recorded.discontinuity = sample->IsDiscontinuity() == S_OK;
  recorded.picturesSent = owner_.progress_.sent.load();
  std::lock_guard<std::mutex> hold(owner_.lock_);
  owner_.samples_.push_back(std::move(recorded));
  return S_OK;
} catch (const std::bad_alloc&) {
  return E_OUTOFMEMORY;
}

HRESULT RecordingSink::Pin::OnEndOfStream() {
  SetEvent(owner_.endOfStream_.get());
  return S_OK;
}

}  // namespace norvdiag
