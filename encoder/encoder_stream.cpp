/*
 * Takes input samples to coded pictures and sends them downstream, while applying the delays and
 * failures of the behaviour profile. Start sets up a stream; each Receive then codes a frame into
 * a queue, stamps the new pictures and sends those that are due. With a replay, arriving samples
 * just set the pace and the times, and units of the script go out instead. EndOfStream drains what
 * is left. A manual-reset event ties the streaming thread to the thread that stops or flushes.
 */
#include "encoder/encoder_stream.h"

#include <evcode.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "common/com_ptr.h"

namespace soft_encoder {

namespace {

// VFW_S_NO_STOP_TIME means that the start alone is valid; on other results besides S_OK both times
// stay marked as absent.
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
                             std::shared_ptr<const ReplayScript> replay, IFilterGraph* graph) {
  // The constructor cannot report that the event was not created, so the failure surfaces here.
  if (!stallRelease_) return E_OUTOFMEMORY;
  behaviour_ = behaviour;
  replay_ = std::move(replay);
  replayed_ = 0;
  graph_ = graph;
  picturesIn_ = 0;
  picturesOut_ = 0;
  refusalReported_ = false;
  // An earlier stop may have left the event set, which would let a stall or the pacing wait pass
  // at once.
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
  // Numbers start at 0 and also count refused and stalled pictures, so the profile's positions
  // refer to input samples.
  const uint32_t number = picturesIn_++;
  // Pacing waits on the stall event instead of sleeping, so a stop or flush cuts the delay short.
  if (behaviour_.paceMs > 0) WaitForSingleObject(stallRelease_.get(), static_cast<DWORD>(behaviour_.paceMs));
  // Refusal holds from its picture on, while a stall hits one picture: refuseAt 5 refuses 5, 6 and
  // so on, stallAt 5 stalls 5 alone. A negative value turns either off.
  if (behaviour_.refuseAt >= 0 && number >= static_cast<uint32_t>(behaviour_.refuseAt)) return Refuse();
  if (behaviour_.stallAt >= 0 && number == static_cast<uint32_t>(behaviour_.stallAt)) return Stall();
  // Stored before coding because a picture may come out during a later call; its tag, the input
  // number, leads back to this slot. Picture 33 uses slot 1.
  times_[number % kTimesKept] = TimesOf(sample);
  if (replay_) return SendReplayDue(picturesIn_);
  const uint8_t* frame = nullptr;
  HRESULT hr = FrameOf(sample, &frame);
  if (FAILED(hr)) return hr;
  const size_t first = pictures_.size();
  if (!coder_.EncodeFrame(frame, coder_.FrameSize(), pictures_, number)) {
    // Drops what this call added, perhaps half a picture, and keeps the earlier pictures still
    // waiting for their latency.
    pictures_.TruncateTo(first);
    return E_OUTOFMEMORY;
  }
  TakeNewPictures(first);
  return SendDue(picturesIn_);
}

HRESULT EncoderStream::EndOfStream() {
  HRESULT sent = S_OK;
  if (replay_) {
    // The largest count makes all that remains due, whatever the latency.
    sent = SendReplayDue(UINT32_MAX);
  } else {
    // The frames held for B pictures are coded now.
    const size_t first = pictures_.size();
    if (coder_.Flush(pictures_)) {
      TakeNewPictures(first);
    } else {
      pictures_.TruncateTo(first);
    }
    sent = SendDue(UINT32_MAX);
  }
  // The end of stream is delivered even when sending failed, so downstream is not left waiting;
  // the sending error then takes precedence in the result.
  const HRESULT hr = output_.DeliverEndOfStream();
  return FAILED(sent) ? sent : hr;
}

void EncoderStream::ReleaseStall(HRESULT answer) {
  // The answer is stored before the event is set, so the thread that wakes reads the new value.
  stallAnswer_ = answer;
  SetEvent(stallRelease_.get());
}

void EncoderStream::Restart() {
  pictures_.Clear();
  coder_.RestartWithIdr();
  // Rearms stalls and pacing last, once the old pictures are gone.
  ResetEvent(stallRelease_.get());
}

void EncoderStream::Stopped() { pictures_.Clear(); }

HRESULT EncoderStream::Refuse() {
  // The event is posted once per stream, though each later Receive is refused again.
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
  // A longer sample is accepted and its tail ignored. The pointer leads into the sample's own
  // buffer, so it must not be used after Receive returns.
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
    // With latency 3, a picture coded when 5 inputs have arrived leaves when the eighth arrives;
    // with 0 it leaves in the same call.
    picture.leavesAt = picturesIn_ + static_cast<uint32_t>(behaviour_.latency);
    ++picturesCoded_;
    if (picture.idr) ++idrPictures_;
  }
}

void EncoderStream::PictureSent() {
  // Compares the count before the increment, so completeAt 0 posts after the first picture.
  if (picturesOut_++ == static_cast<uint32_t>(behaviour_.completeAt)) Notify(EC_COMPLETE, S_OK);
}

HRESULT EncoderStream::SendDue(uint32_t picturesIn) {
  while (!pictures_.empty() && pictures_.front().leavesAt <= picturesIn) {
    const HRESULT hr = packager_.Send(pictures_.front());
    // Popped whether or not it was accepted, so a refused picture is not tried again.
    pictures_.PopFront();
    if (SUCCEEDED(hr)) PictureSent();
    if (FAILED(hr)) {
      // Downstream missed a picture: what follows must not refer to it.
      pictures_.Clear();
      coder_.RestartWithIdr();
      return hr;
    }
  }
  return S_OK;
}

HRESULT EncoderStream::SendReplayDue(uint32_t picturesIn) {
  const ReplayScript& script = *replay_;
  if (script.isRecording()) {
    const std::vector<recording::Sample>& samples = script.samples();
    while (replayed_ < samples.size() && samples[replayed_].after <= picturesIn) {
      const HRESULT hr = packager_.SendRecorded(samples[replayed_++]);
      if (FAILED(hr)) return hr;
    }
    return S_OK;
  }
  // Access unit i leaves with picture i, or `latency` pictures later.
  const uint64_t due = static_cast<uint64_t>(picturesIn) - std::min<uint64_t>(picturesIn, behaviour_.latency);
  while (replayed_ < script.accessUnits() && replayed_ < due) {
    try {
      script.AccessUnit(replayed_, behaviour_.startCodeBytes, replayPicture_);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
    replayPicture_.tag = static_cast<int64_t>(replayed_);
    // Units past the input's end have no picture to take times from.
    replayPicture_.times = replayed_ < picturesIn_ ? times_[replayed_ % kTimesKept] : SampleTimes();
    // Advanced before sending, so a refused unit is not repeated on the next call.
    ++replayed_;
    ++picturesCoded_;
    if (replayPicture_.idr) ++idrPictures_;
    const HRESULT hr = packager_.Send(replayPicture_);
    if (FAILED(hr)) return hr;
    PictureSent();
  }
  return S_OK;
}

}  // namespace soft_encoder
