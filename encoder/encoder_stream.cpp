#include "encoder/encoder_stream.h"

#include <evcode.h>

#include <cstring>
#include <new>

#include "common/com_ptr.h"

namespace soft_encoder {

namespace {

SampleTimes TimesOf(IMediaSample* sample) {
  SampleTimes times;
  const HRESULT hr = sample->GetTime(&times.start, &times.stop);
  times.hasStart = hr == S_OK || hr == VFW_S_NO_STOP_TIME;
  times.hasStop = hr == S_OK;
  return times;
}

}  // namespace

EncoderStream::EncoderStream(dshow::OutputPin& output)
    : output_(output), packager_(output), stallRelease_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

HRESULT EncoderStream::Start(const H264StreamConfig& config, const SoftEncoderBehaviour& behaviour, bool omitPps,
                             IFilterGraph* graph) {
  if (!stallRelease_) return E_OUTOFMEMORY;
  behaviour_ = behaviour;
  graph_ = graph;
  picturesIn_ = 0;
  picturesOut_ = 0;
  refusalReported_ = false;
  ResetEvent(stallRelease_.get());
  pictures_.Configure(omitPps, behaviour.startCodeBytes);
  packager_.Configure(behaviour.packaging, behaviour.stamp != 0);
  try {
    return coder_.Configure(config) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
}

HRESULT EncoderStream::Receive(IMediaSample* sample) {
  if (!coder_.IsConfigured()) return VFW_E_WRONG_STATE;
  const uint32_t number = picturesIn_++;
  if (behaviour_.refuseAt >= 0 && number >= static_cast<uint32_t>(behaviour_.refuseAt)) return Refuse();
  if (behaviour_.stallAt >= 0 && number == static_cast<uint32_t>(behaviour_.stallAt)) return Stall();
  const uint8_t* frame = nullptr;
  HRESULT hr = FrameOf(sample, &frame);
  if (FAILED(hr)) return hr;
  times_[number % kTimesKept] = TimesOf(sample);
  const size_t first = pictures_.size();
  if (!coder_.EncodeFrame(frame, coder_.FrameSize(), pictures_, number)) {
    pictures_.TruncateTo(first);
    return E_OUTOFMEMORY;
  }
  TakeNewPictures(first);
  return SendDue(picturesIn_);
}

HRESULT EncoderStream::EndOfStream() {
  // The frames held for B pictures are coded now.
  const size_t first = pictures_.size();
  if (coder_.Flush(pictures_)) {
    TakeNewPictures(first);
  } else {
    pictures_.TruncateTo(first);
  }
  const HRESULT sent = SendDue(UINT32_MAX);
  const HRESULT hr = output_.DeliverEndOfStream();
  return FAILED(sent) ? sent : hr;
}

void EncoderStream::ReleaseStall(HRESULT answer) {
  stallAnswer_ = answer;
  SetEvent(stallRelease_.get());
}

void EncoderStream::Restart() {
  pictures_.Clear();
  coder_.RestartWithIdr();
  ResetEvent(stallRelease_.get());
}

void EncoderStream::Stopped() { pictures_.Clear(); }

HRESULT EncoderStream::Refuse() {
  if (!refusalReported_ && behaviour_.refuseQuietly == 0) {
    refusalReported_ = true;
    Notify(EC_ERRORABORT, behaviour_.refuseWith);
  }
  return behaviour_.refuseWith;
}

void EncoderStream::Notify(long code, HRESULT value) {
  ComPtr<IMediaEventSink> events;
  if (graph_ != nullptr && SUCCEEDED(graph_->QueryInterface(IID_IMediaEventSink, events.ReleaseAndGetVoidAddress()))) {
    events->Notify(code, value, 0);
  }
}

HRESULT EncoderStream::Stall() {
  WaitForSingleObject(stallRelease_.get(), INFINITE);
  return stallAnswer_.load();
}

HRESULT EncoderStream::FrameOf(IMediaSample* sample, const uint8_t** frame) {
  BYTE* data = nullptr;
  HRESULT hr = sample->GetPointer(&data);
  if (FAILED(hr)) return hr;
  const long length = sample->GetActualDataLength();
  const size_t frameSize = coder_.FrameSize();
  if (length >= 0 && static_cast<size_t>(length) >= frameSize) {
    *frame = data;
    return S_OK;
  }
  // A short frame is coded with the rest of the picture zero.
  try {
    paddedFrame_.assign(frameSize, 0);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  }
  if (length > 0) std::memcpy(paddedFrame_.data(), data, static_cast<size_t>(length));
  *frame = paddedFrame_.data();
  return S_OK;
}

void EncoderStream::TakeNewPictures(size_t first) {
  for (size_t i = first; i < pictures_.size(); ++i) {
    CodedPicture& picture = pictures_.at(i);
    picture.times = times_[static_cast<size_t>(picture.tag) % kTimesKept];
    picture.leavesAt = picturesIn_ + static_cast<uint32_t>(behaviour_.latency);
    ++picturesCoded_;
    if (picture.idr) ++idrPictures_;
  }
}

HRESULT EncoderStream::SendDue(uint32_t picturesIn) {
  while (!pictures_.empty() && pictures_.front().leavesAt <= picturesIn) {
    const HRESULT hr = packager_.Send(pictures_.front());
    pictures_.PopFront();
    if (SUCCEEDED(hr) && picturesOut_++ == static_cast<uint32_t>(behaviour_.completeAt)) Notify(EC_COMPLETE, S_OK);
    if (FAILED(hr)) {
      // Downstream missed a picture: what follows must not refer to it.
      pictures_.Clear();
      coder_.RestartWithIdr();
      return hr;
    }
  }
  return S_OK;
}

}  // namespace soft_encoder
