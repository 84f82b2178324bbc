// The two filters of the diagnosis's own graph, on the project's filter kit:
// a source that pushes the test pattern as stamped I420 pictures, and a sink
// that records every sample the encoder delivers, untouched and unsplit.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "common/win_handles.h"
#include "modules/dshow/base_filter.h"
#include "modules/dshow/input_pin.h"
#include "modules/dshow/i420_output_pin.h"
#include "modules/dshow/streaming_thread.h"
#include "modules/dshow/video_types.h"
#include "tools/norvdiag/core/analysis_window.h"
#include "tools/norvdiag/core/stream_analysis.h"
#include "tools/norvdiag/shell/recording_writer.h"

namespace norvdiag {

// What the source has done, read by the sink and by the waiting thread.
struct SourceProgress {
  std::atomic<int> sent{0};   // pictures handed to Deliver
  std::atomic<int> taken{0};  // pictures whose Deliver succeeded
  std::atomic<HRESULT> failure{S_OK};
  UniqueHandle done;  // manual-reset; set when the source's thread ends
  SourceProgress();
};

class PatternSource : public dshow::BaseFilter, private dshow::StreamingThread::Body {
 public:
  PatternSource(dshow::VideoSize size, int pictures, SourceProgress& progress);
  ~PatternSource() override;

  int PinCount() const override { return 1; }
  dshow::BasePin* PinAt(int) override { return &pin_; }

 protected:
  HRESULT OnActive() override;
  void OnInactive() override;

 private:
  void RunStream(HANDLE stopEvent) override;
  bool DeliverPicture(int index);
  const int pictures_;
  SourceProgress& progress_;
  dshow::I420OutputPin pin_;
  dshow::StreamingThread thread_;
};

// Each sample goes whole to the recording, when there is one, and to the
// analysis through its window.
class RecordingSink : public dshow::BaseFilter {
 public:
  RecordingSink(const SourceProgress& progress, std::shared_ptr<RecordingWriter> recording);

  int PinCount() const override { return 1; }
  dshow::BasePin* PinAt(int) override { return &pin_; }

  // Set when end of stream arrives.
  HANDLE endOfStream() const { return endOfStream_.get(); }
  std::vector<RecordedSample> TakeSamples();
  // A sample the analysis could not keep for want of memory: it has a part
  // of the stream only. The encoder is still answered S_OK, since the fault
  // is not its own.
  bool RanOutOfMemory();

 private:
  class Pin : public dshow::InputPin {
   public:
    explicit Pin(RecordingSink& owner);
    HRESULT CheckMediaType(const AM_MEDIA_TYPE& mt) override;

   protected:
    HRESULT OnReceive(IMediaSample* sample) override;
    HRESULT OnEndOfStream() override;

   private:
    RecordingSink& owner_;
  };

  const SourceProgress& progress_;
  const std::shared_ptr<RecordingWriter> recording_;
  UniqueHandle endOfStream_;
  std::mutex lock_;
  AnalysisWindow window_;
  std::vector<RecordedSample> samples_;
  bool outOfMemory_ = false;
  Pin pin_;
};

}  // namespace norvdiag
