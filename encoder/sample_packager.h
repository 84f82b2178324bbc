// Sends a coded picture downstream in media samples, packed as the profile
// says: one NAL unit per sample, one sample per access unit, or SPS and PPS
// together and every other unit alone. Samples are sync points when they
// belong to an IDR access unit; they carry the picture's times only when the
// profile stamps them, since a renderer holds a stamped sample until its time.
#pragma once

#include <windows.h>
#include <strmif.h>

#include <atomic>
#include <cstdint>

#include "common/recording/sample_recording.h"
#include "encoder/coded_pictures.h"
#include "encoder/soft_encoder_settings.h"
#include "common/com_ptr.h"
#include "modules/dshow/output_pin.h"

namespace soft_encoder {

class SamplePackager {
 public:
  explicit SamplePackager(dshow::OutputPin& output) : output_(output) {}

  void Configure(int32_t packaging, bool stamp);
  // S_OK, or the first failure of the allocator or the downstream pin.
  HRESULT Send(const CodedPicture& picture);
  // A replayed sample as it was recorded: its bytes, flags and times.
  HRESULT SendRecorded(const recording::Sample& recorded);

  // Counted over the filter's life.
  uint32_t samplesSent() const { return samples_.load(); }
  uint32_t unitsSent() const { return units_.load(); }

 private:
  // A sample of the allocator holding `size` bytes.
  HRESULT FilledSample(const uint8_t* bytes, size_t size, ComPtr<IMediaSample>& sample);
  // Units [first, end) of the picture, which lie back to back, in one sample.
  HRESULT SendUnits(const CodedPicture& picture, size_t first, size_t end);
  // Where the sample that begins with unit `first` ends.
  size_t SampleEnd(const CodedPicture& picture, size_t first) const;

  dshow::OutputPin& output_;
  int32_t packaging_ = kPackNalUnits;
  bool stamp_ = false;
  // Read by GetCounters on any thread.
  std::atomic<uint32_t> samples_{0};
  std::atomic<uint32_t> units_{0};
};

}  // namespace soft_encoder
