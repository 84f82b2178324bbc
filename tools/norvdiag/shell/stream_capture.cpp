#include "tools/norvdiag/shell/stream_capture.h"

#include <windows.h>
#include <dshow.h>

#include <functional>
#include <memory>
#include <new>
#include <string>
#include <utility>

#include "encoder_filter.h"
#include "common/com_ptr.h"
#include "modules/dshow/media_type.h"
#include "tools/norvdiag/shell/bounded_call.h"
#include "tools/norvdiag/shell/diag_filters.h"
#include "tools/norvdiag/shell/guid_text.h"
#include "tools/norvdiag/shell/pumping_wait.h"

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

void CaptureEncoderStream(IBaseFilter* encoder, const StreamRequest& request, StreamRun& run,
                          std::string& unreturnedCall, std::string& outOfMemory) {
  run.ran = true;
  run.picturesAsked = request.pictures;
  ComPtr<IGraphBuilder> graph;
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              graph.ReleaseAndGetVoidAddress()))) {
    run.connectError = "no filter graph could be created";
    return;
  }
  // Left behind with the graph when a call does not return (see below).
  auto owned = std::make_unique<SourceProgress>();
  SourceProgress& progress = *owned;
  auto source = ComPtr<PatternSource>::Adopt(
      new PatternSource(dshow::VideoSize{request.width, request.height}, request.pictures, progress));
  auto sink = ComPtr<RecordingSink>::Adopt(new RecordingSink(progress, request.recording));
  ComPtr<IMediaControl> control;
  // Each call runs on a helper thread and uses these objects through plain
  // pointers; what it writes lives in shared blocks. The streaming threads
  // and a call that hangs may still be inside the objects then: after such a
  // call none of them may go away (they are left, not released), and the
  // process must end without waiting for them.
  const auto bounded = [&](const char* name, std::function<void()> call) {
    if (ReturnsWithin(request.timeoutSeconds, std::move(call))) return true;
    unreturnedCall = name;
    return false;
  };
  const auto leaveEverything = [&] {
    owned.release();
    graph.Detach();
    source.Detach();
    sink.Detach();
    control.Detach();
    encoder->AddRef();
  };
  graph->AddFilter(source.get(), L"Pattern Source");
  graph->AddFilter(encoder, kEncoderFilterName);
  graph->AddFilter(sink.get(), L"Recording Sink");
  IGraphBuilder* builder = graph.get();
  IBaseFilter* from = source.get();
  IBaseFilter* to = sink.get();
  auto connecting = std::make_shared<std::pair<bool, std::string>>(false, std::string());
  const bool returned = bounded("Connecting the encoder", [builder, from, encoder, to, connecting] {
    connecting->first =
        ConnectPair(builder, from, encoder, Link::kAnyway, "connecting I420 to the encoder's input",
                    connecting->second) &&
        ConnectPair(builder, encoder, to, Link::kDirect, "connecting the encoder's output", connecting->second);
  });
  if (!returned) return leaveEverything();
  run.connectError = connecting->second;
  if (!connecting->first) return;
  run.connected = true;
  if (ComPtr<IPin> out = FirstPin(encoder, PINDIR_OUTPUT)) {
    dshow::MediaType type;
    if (SUCCEEDED(out->ConnectionMediaType(&type.get()))) run.outputType = MediaTypeText(type.get());
  }

  ComPtr<IMediaFilter> timing;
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
  IMediaControl* media = control.get();
  auto started = std::make_shared<HRESULT>(E_FAIL);
  if (!bounded("Pause", [media, started] { *started = media->Pause(); })) return leaveEverything();
  if (SUCCEEDED(*started) && !bounded("Run", [media, started] { *started = media->Run(); })) {
    return leaveEverything();
  }
  if (SUCCEEDED(*started)) AwaitStream(*sink.get(), progress, request.timeoutSeconds, run);
  run.aborted = ErrorReported(events.get());
  const bool stopped = bounded("Stop", [media] { media->Stop(); });
  run.picturesTaken = progress.taken;
  if (sink->RanOutOfMemory()) {
    outOfMemory = "keeping the encoder's samples for the analysis";
  } else {
    try {
      run.facts = AnalyseStream(sink->TakeSamples());
    } catch (const std::bad_alloc&) {
      outOfMemory = "analysing the encoder's stream";
    }
  }
  if (!outOfMemory.empty()) run.ran = false;
  if (stopped) {
    graph->RemoveFilter(encoder);
    return;
  }
  run.stopHung = true;
  leaveEverything();
}

}  // namespace norvdiag
