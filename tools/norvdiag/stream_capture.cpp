#include "tools/norvdiag/stream_capture.h"

#include <windows.h>
#include <dshow.h>

#include <memory>
#include <thread>

#include "companions/encoder_filter.h"
#include "common/com_ptr.h"
#include "modules/dshow/media_type.h"
#include "tools/norvdiag/diag_filters.h"
#include "tools/norvdiag/guid_text.h"
#include "tools/norvdiag/pumping_wait.h"

namespace norvdiag {

namespace {

ComPtr<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION wanted) {
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.ReleaseAndGetAddressOf()))) return nullptr;
  ComPtr<IPin> pin;
  while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
    PIN_DIRECTION direction;
    if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted) return pin;
  }
  return nullptr;
}

// Direct: no filter may come between, so that the sink records the encoder's
// own samples rather than what some intermediate filter made of them.
enum class Link { kAnyway, kDirect };

bool ConnectPair(IGraphBuilder* graph, IBaseFilter* from, IBaseFilter* to, Link link, const char* what,
                 std::string& error) {
  ComPtr<IPin> out = FirstPin(from, PINDIR_OUTPUT);
  ComPtr<IPin> in = FirstPin(to, PINDIR_INPUT);
  HRESULT hr = E_FAIL;
  if (out && in)
    hr = link == Link::kDirect ? graph->ConnectDirect(out.get(), in.get(), nullptr)
                               : graph->Connect(out.get(), in.get());
  if (SUCCEEDED(hr)) return true;
  error = std::string(what) + " answered " + HexResult(static_cast<uint32_t>(hr));
  return false;
}

// Waits for the end of the stream, for the source to give up, or for the time.
void AwaitStream(RecordingSink& sink, SourceProgress& progress, int timeoutSeconds, StreamRun& run) {
  const DWORD deadline = GetTickCount() + static_cast<DWORD>(timeoutSeconds) * 1000;
  bool sourceDone = false;
  for (;;) {
    const DWORD now = GetTickCount();
    const DWORD left = static_cast<LONG>(deadline - now) > 0 ? deadline - now : 0;
    const HANDLE waits[2] = {sink.endOfStream(), progress.done.get()};
    const DWORD woke = WaitPumpingMessages(sourceDone ? 1 : 2, waits, left);
    if (woke == WAIT_OBJECT_0) {
      run.completed = true;
      return;
    }
    if (woke == WAIT_OBJECT_0 + 1) {
      sourceDone = true;
      if (progress.failure != S_OK) {
        run.refused = true;
        run.refusedResult = static_cast<uint32_t>(progress.failure.load());
        return;
      }
      continue;
    }
    // Out of time: a delivery that never returned is a stall.
    run.stalled = progress.sent > progress.taken;
    return;
  }
}

// A hung driver may never return from Stop: it runs on a helper thread,
// which keeps its own reference to the graph for as long as it takes.
bool StopWithin(const ComPtr<IMediaControl>& control, int seconds) {
  auto stopped = std::make_shared<UniqueHandle>(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::thread([control, stopped] {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    control->Stop();
    SetEvent(stopped->get());
  }).detach();
  const HANDLE wait = stopped->get();
  return WaitPumpingMessages(1, &wait, static_cast<DWORD>(seconds) * 1000) == WAIT_OBJECT_0;
}

bool ErrorReported(IMediaEvent* events) {
  long code = 0;
  LONG_PTR first = 0, second = 0;
  bool error = false;
  while (events->GetEvent(&code, &first, &second, 0) == S_OK) {
    if (code == EC_ERRORABORT || code == EC_STREAM_ERROR_STOPPED) error = true;
    events->FreeEventParams(code, first, second);
  }
  return error;
}

}  // namespace

void CaptureEncoderStream(IBaseFilter* encoder, const StreamRequest& request, StreamRun& run) {
  run.ran = true;
  run.picturesAsked = request.pictures;
  ComPtr<IGraphBuilder> graph;
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              graph.ReleaseAndGetVoidAddress()))) {
    run.connectError = "no filter graph could be created";
    return;
  }
  // Left behind with the graph when Stop does not return (see below).
  auto owned = std::make_unique<SourceProgress>();
  SourceProgress& progress = *owned;
  auto source = ComPtr<PatternSource>::Adopt(
      new PatternSource(dshow::VideoSize{request.width, request.height}, request.pictures, progress));
  auto sink = ComPtr<RecordingSink>::Adopt(new RecordingSink(progress));
  graph->AddFilter(source.get(), L"Pattern Source");
  graph->AddFilter(encoder, kEncoderFilterName);
  graph->AddFilter(sink.get(), L"Recording Sink");
  if (!ConnectPair(graph.get(), source.get(), encoder, Link::kAnyway, "connecting I420 to the encoder's input",
                   run.connectError) ||
      !ConnectPair(graph.get(), encoder, sink.get(), Link::kDirect, "connecting the encoder's output",
                   run.connectError))
    return;
  run.connected = true;
  if (ComPtr<IPin> out = FirstPin(encoder, PINDIR_OUTPUT)) {
    dshow::MediaType type;
    if (SUCCEEDED(out->ConnectionMediaType(&type.get()))) run.outputType = MediaTypeText(type.get());
  }

  ComPtr<IMediaFilter> timing;
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
  graph.As(IID_IMediaFilter, &timing);
  graph.As(IID_IMediaControl, &control);
  graph.As(IID_IMediaEvent, &events);
  if (!timing || !control || !events) {
    run.connectError = "the filter graph lacks IMediaFilter, IMediaControl or IMediaEvent";
    run.connected = false;
    return;
  }
  // Without a clock every sample is rendered as it comes, stamped or not.
  timing->SetSyncSource(nullptr);
  if (SUCCEEDED(control->Run())) AwaitStream(*sink.get(), progress, request.timeoutSeconds, run);
  run.aborted = ErrorReported(events.get());
  const bool stopped = StopWithin(control, request.timeoutSeconds);
  run.picturesTaken = progress.taken;
  std::vector<RecordedSample> samples = sink->TakeSamples();
  run.facts = AnalyseStream(samples);
  if (request.samples != nullptr) *request.samples = std::move(samples);
  if (stopped) {
    graph->RemoveFilter(encoder);
    return;
  }
  // The streaming threads may still be inside these objects: none of them
  // may go away, and the process must end without waiting for them.
  run.stopHung = true;
  owned.release();
  graph.Detach();
  source.Detach();
  sink.Detach();
  encoder->AddRef();
}

}  // namespace norvdiag
