// One stream of the encoder filter, from its start to its stop: the coder
// (or the stream the profile replays), the pictures held back by the
// profile's latency, and the profile's failures. Receive and the end of
// stream come one at a time on the upstream thread; a stop or a flush first
// releases a Receive that stalls.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/win_handles.h"
#include "encoder/coded_pictures.h"
#include "encoder/h264/lossless_h264_encoder.h"
#include "encoder/replay_script.h"
#include "encoder/sample_packager.h"
#include "encoder/soft_encoder_settings.h"
#include "modules/dshow/output_pin.h"

namespace soft_encoder {

class EncoderStream {
 public:
  explicit EncoderStream(dshow::OutputPin& output);

  // While stopped. With a replay, the input's content is ignored and the
  // replayed stream comes out instead, from its beginning. graph is where
  // the refusal is reported; the graph holds the filter, so it outlives the
  // stream and is not referenced.
  HRESULT Start(const H264StreamConfig& config, const SoftEncoderBehaviour& behaviour, bool omitPps,
                std::shared_ptr<const ReplayScript> replay, IFilterGraph* graph);
  HRESULT Receive(IMediaSample* sample);
  // Every held picture goes out, then the end of the stream.
  HRESULT EndOfStream();
  // Any thread, before a stop or a flush: a stalled Receive returns `answer`.
  void ReleaseStall(HRESULT answer);
  // After a flush, one at a time with Receive: the held pictures are gone
  // and the next picture is an IDR, since the decoder downstream lost its
  // reference picture.
  void Restart();
  // After the filter stopped: the held pictures are gone.
  void Stopped();

  // Over the filter's life.
  uint32_t picturesCoded() const { return picturesCoded_.load(); }
  uint32_t idrPictures() const { return idrPictures_.load(); }
  uint32_t unitsSent() const { return packager_.unitsSent(); }
  uint32_t samplesSent() const { return packager_.samplesSent(); }

 private:
  // Pictures whose times are kept from their input until they are coded: more
  // than the coder ever holds.
  static constexpr size_t kTimesKept = 32;

  HRESULT Refuse();
  HRESULT Stall();
  // Posts an event to the graph, as the filter's own.
  void Notify(long code, HRESULT value);
  // The sample's picture, or a zero-padded copy when the sample is short.
  HRESULT FrameOf(IMediaSample* sample, const uint8_t** frame);
  // Stamps and counts the pictures the coder made from index `first` on.
  void TakeNewPictures(size_t first);
  // A picture downstream took; the completion a profile asks for
  // (`complete-at=N`) is posted after the one it names.
  void PictureSent();
  // Sends the held pictures that may leave once `picturesIn` came in.
  HRESULT SendDue(uint32_t picturesIn);
  // The same for the replayed stream: what is due and not yet sent. A sample
  // or access unit downstream refused is gone; unlike the coder, the replay
  // does not start again at an IDR, so what follows may refer to it.
  HRESULT SendReplayDue(uint32_t picturesIn);

  dshow::OutputPin& output_;
  LosslessH264Encoder coder_;
  CodedPictures pictures_;
  SamplePackager packager_;
  SoftEncoderBehaviour behaviour_{};
  IFilterGraph* graph_ = nullptr;
  std::vector<uint8_t> paddedFrame_;
  std::shared_ptr<const ReplayScript> replay_;
  size_t replayed_ = 0;         // samples or access units of the replay sent
  CodedPicture replayPicture_;  // the access unit being sent, storage kept
  std::array<SampleTimes, kTimesKept> times_{};
  uint32_t picturesIn_ = 0;  // input pictures of this stream, refused ones too
  uint32_t picturesOut_ = 0;  // pictures sent downstream in this stream
  bool refusalReported_ = false;

  UniqueHandle stallRelease_;  // manual reset: set while a stall must not block
  std::atomic<HRESULT> stallAnswer_{S_FALSE};

  std::atomic<uint32_t> picturesCoded_{0};
  std::atomic<uint32_t> idrPictures_{0};
};

}  // namespace soft_encoder
