/*
 * Feeds the encoder drawn pictures from one end of a graph and collects what it delivers at the
 * other. The source's streaming thread draws, stamps and delivers each picture, then sets done,
 * whatever ended the loop. The sink writes each sample to the optional recording first and then
 * keeps it for analysis under a lock, because TakeSamples may be called from another thread. The
 * two filters share only SourceProgress, whose atomic counters let the sink note how many pictures
 * had been sent when a sample arrived.
 */
#include "tools/norvdiag/shell/diag_filters.h"

#include <uuids.h>

#include <new>

#include "tools/norvdiag/core/recording_file.h"
#include "tools/norvdiag/core/test_pattern.h"

namespace norvdiag {

namespace {
// {3D2C1B0A-7E6F-4A5B-8C9D-0E1F2A3B4C01}, {3D2C1B0A-7E6F-4A5B-8C9D-0E1F2A3B4C02}
constexpr CLSID kPatternSourceId = {0x3d2c1b0a, 0x7e6f, 0x4a5b, {0x8c, 0x9d, 0x0e, 0x1f, 0x2a, 0x3b, 0x4c, 0x01}};
constexpr CLSID kRecordingSinkId = {0x3d2c1b0a, 0x7e6f, 0x4a5b, {0x8c, 0x9d, 0x0e, 0x1f, 0x2a, 0x3b, 0x4c, 0x02}};
constexpr REFERENCE_TIME kPictureDuration = 400000;  // 25 pictures a second
}  // namespace

SourceProgress::SourceProgress() : done(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

PatternSource::PatternSource(dshow::VideoSize size, int pictures, SourceProgress& progress)
    : BaseFilter(kPatternSourceId), pictures_(pictures), progress_(progress), pin_(*this, size, kPictureDuration, 2) {}

// The thread runs RunStream on this object, so it has to end before the pin and the counters it
// uses go away.
PatternSource::~PatternSource() { thread_.Stop(); }

HRESULT PatternSource::OnActive() {
  // With no pin connected the thread does not start and done stays unset, so a wait on done needs
  // a connected source.
  if (!pin_.IsConnected()) return S_OK;
  return thread_.Start(this);
}

void PatternSource::OnInactive() { thread_.Stop(); }

bool PatternSource::DeliverPicture(int index) {
  ComPtr<IMediaSample> sample;
  HRESULT hr = pin_.GetDeliveryBuffer(sample.ReleaseAndGetAddressOf());
  BYTE* data = nullptr;
  if (SUCCEEDED(hr)) hr = sample->GetPointer(&data);
  const size_t bytes = PatternPictureBytes(pin_.size().width, pin_.size().height);
  // The buffer's size was settled outside this method, so it is checked against the picture before
  // anything is drawn into it.
  if (SUCCEEDED(hr) && (data == nullptr || bytes > static_cast<size_t>(sample->GetSize()))) hr = E_UNEXPECTED;
  if (SUCCEEDED(hr)) {
    // Drawn in place: a picture of 4096x2304 is 14 MB.
    DrawPatternPicture(pin_.size().width, pin_.size().height, index, data);
    sample->SetActualDataLength(static_cast<long>(bytes));
    // Times are in units of 100 ns: picture 3 runs from 1200000 to 1600000, which is 120 to 160
    // ms.
    REFERENCE_TIME start = kPictureDuration * index, stop = start + kPictureDuration;
    sample->SetTime(&start, &stop);
    sample->SetSyncPoint(TRUE);
    // Counted before Deliver, because the encoder may hand a sample to the sink inside that call.
    // During the first picture sent is 1 while taken is still 0.
    ++progress_.sent;
    hr = pin_.Deliver(sample.get());
  }
  // S_FALSE passes SUCCEEDED but means the picture was not taken, so it ends the stream too and is
  // stored as E_FAIL to read as a failure.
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
  // A stop request leaves whole true, so only a failed picture suppresses the end of stream.
  if (whole) pin_.DeliverEndOfStream();
  SetEvent(progress_.done.get());
}

RecordingSink::RecordingSink(const SourceProgress& progress, std::shared_ptr<RecordingWriter> recording)
    : BaseFilter(kRecordingSinkId),
      progress_(progress),
      recording_(std::move(recording)),
      endOfStream_(CreateEventW(nullptr, TRUE, FALSE, nullptr)),
      pin_(*this) {}

// Moves the list out and leaves it empty; a second call returns only what arrived in between.
std::vector<RecordedSample> RecordingSink::TakeSamples() {
  std::lock_guard<std::mutex> hold(lock_);
  return std::move(samples_);
}

bool RecordingSink::RanOutOfMemory() {
  std::lock_guard<std::mutex> hold(lock_);
  return outOfMemory_;
}

RecordingSink::Pin::Pin(RecordingSink& owner) : InputPin(owner, L"In"), owner_(owner) {}

// Any video subtype is taken, so that the encoder's own choice of output is what gets recorded.
HRESULT RecordingSink::Pin::CheckMediaType(const AM_MEDIA_TYPE& mt) {
  return mt.majortype == MEDIATYPE_Video ? S_OK : S_FALSE;
}

// The sample may come from a driver's filter: no exception may go back to it.
HRESULT RecordingSink::Pin::OnReceive(IMediaSample* sample) {
  RecordedSample recorded;
  BYTE* data = nullptr;
  // A driver's length beyond its own buffer is cut to the buffer.
  long length = sample->GetActualDataLength();
  if (length > sample->GetSize()) length = sample->GetSize();
  if (FAILED(sample->GetPointer(&data)) || data == nullptr || length < 0) length = 0;
  REFERENCE_TIME start = 0, stop = 0;
  HRESULT timed = sample->GetTime(&start, &stop);
  // VFW_S_NO_STOP_TIME is a success with only the start valid, so stop then repeats start.
  recorded.hasTime = timed == S_OK || timed == VFW_S_NO_STOP_TIME;
  recorded.start = start;
  recorded.stop = timed == S_OK ? stop : start;
  recorded.syncPoint = sample->IsSyncPoint() == S_OK;
  recorded.discontinuity = sample->IsDiscontinuity() == S_OK;
  recorded.picturesSent = owner_.progress_.sent.load();
  if (owner_.recording_) owner_.recording_->Write(RecordingFieldsOf(recorded), data, static_cast<uint32_t>(length));
  std::lock_guard<std::mutex> hold(owner_.lock_);
  // Once one sample is lost no later one is kept, so the analysis sees an unbroken beginning of
  // the stream, not one with a hole. The recording above still gets every sample.
  if (owner_.outOfMemory_) return S_OK;
  try {
    recorded.bytes = owner_.window_.Keep(data, static_cast<size_t>(length));
    owner_.samples_.push_back(std::move(recorded));
  } catch (const std::bad_alloc&) {
    owner_.outOfMemory_ = true;
  }
  return S_OK;
}

HRESULT RecordingSink::Pin::OnEndOfStream() {
  SetEvent(owner_.endOfStream_.get());
  return S_OK;
}

}  // namespace norvdiag
