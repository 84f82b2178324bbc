/*
 * Stands in for an opened encoder session so that the push source filter can run in a graph of its
 * own. It fills the default session's record, creates the shared frame section and the channel
 * events, then connects push source, grabber and null renderer, with buffers going to the test's
 * callback. Frames are signalled by events or, with offerWords, by slot words in a block inside
 * the section; a mapped view_ tells the two modes apart. The record comes before the graph,
 * because the filter is given its address.
 */
#include "tests/framewell/framewell_rig.h"

#include <cstdio>

#include "api/default_session.h"
#include "channel/frame_channel.h"
#include "channel/handover_writer.h"

// A missing export passes through the casts as null, which BuildGraph turns into E_NOINTERFACE.
FramewellFactoryFn FindFramewellFactory(HMODULE module) {
  // FARPROC is a placeholder type; the export's real signature is the factory's.
  return reinterpret_cast<FramewellFactoryFn>(
      reinterpret_cast<void*>(GetProcAddress(module, FRAMEWELL_FACTORY_EXPORT)));
}

FramewellRig::~FramewellRig() {
  // Streaming ends first, since the filter works on the session that is taken down next.
  if (control_) control_->Stop();
  // The session goes with what it holds: the channel's objects, the writer's
  // view, the graph's interfaces it was lent.
  EndDefaultSession();
  // The filters are released here, while module_ still holds their DLL; members are destroyed
  // after this body.
  settings_.Reset();
  tail_ = GrabberTail{};
  source_.Reset();
  events_.Reset();
  control_.Reset();
  graph_.Reset();
  EncoderSession& s = DefaultRecord();
  s.handoverOffered = s.handoverSlots = s.handoverTaken = 0;
}

HRESULT FramewellRig::Open(int32_t width, int32_t height, int64_t frameDuration, GrabberCallback::Handler onBuffer,
                           bool offerWords) {
  HRESULT hr = SetUpRecord(width, height, frameDuration, offerWords);
  if (FAILED(hr)) return hr;
  // The rig stands in for an opening: NORVEncode takes frames only then.
  DefaultSession()->phase = SessionPhase::Open;
  return BuildGraph(std::move(onBuffer));
}

HRESULT FramewellRig::SetUpRecord(int32_t width, int32_t height, int64_t frameDuration, bool offerWords) {
  EndDefaultSession();
  Session& session = StartDefaultSession();
  EncoderSession& s = session.record;
  s.params = EncoderParams{};
  s.params.w = width;
  s.params.h = height;
  // One and a half bytes per pixel, widened first so the product is worked out in 64 bits: 1920 x
  // 1080 gives 3110400.
  s.frameSize = static_cast<int64_t>(width) * height * 3 / 2;
  s.frameDuration = frameDuration;
  s.processId = GetCurrentProcessId();
  if (!FormatChannelName(s.mappingName, kMappingNameFormat, s.processId)) return E_FAIL;
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  uint64_t bytes = static_cast<uint64_t>(s.frameSize);
  if (offerWords) {
    bytes = PlanFrameSection(s);
  } else {
    s.handoverOffered = s.handoverSlots = s.handoverTaken = 0;
  }
  session.frameMapping.Reset(CreateFileMappingW(INVALID_HANDLE_VALUE, &inheritable, PAGE_READWRITE, 0,
                                                static_cast<DWORD>(bytes), s.mappingName));
  if (!session.frameMapping) return HRESULT_FROM_WIN32(GetLastError());
  HANDLE own = nullptr;
  // A handle of the rig's own, not inheritable, keeps section_ valid when the session closes its
  // handle.
  DuplicateHandle(GetCurrentProcess(), s.frameMapping, GetCurrentProcess(), &own, 0, FALSE, DUPLICATE_SAME_ACCESS);
  section_.Reset(own);
  // Length 0 maps the section to its end, so the handover block is within reach.
  if (offerWords) view_.Reset(MapViewOfFile(section_.get(), FILE_MAP_WRITE, 0, 0, 0));
  if (!CreateChannelEvents(session)) return E_FAIL;
  ResetChannel();
  return S_OK;
}

void FramewellRig::ResetChannel() {
  Session& session = *DefaultSession();
  session.record.stopRequested = 0;
  session.record.pendingLength = 0;
  EmptyChannelOfStoppedGraph(session);
}

// Makes the channel look as if a frame were waiting to be taken. No pixels are written, and
// writerNext stays where it is.
void FramewellRig::LeaveFrameInTheSlot() {
  EncoderSession& s = DefaultRecord();
  if (!view_) {
    ResetEvent(s.freeEvent);
    SetEvent(s.readyEvent);
    return;
  }
  auto* b = const_cast<frame_handover::Block*>(block());
  // The mask works as a remainder for a power-of-two slot count: with 4 slots, writerNext 6 gives
  // 6 & 3 = 2.
  const uint32_t slot = static_cast<uint32_t>(b->writerNext) & (s.handoverSlots - 1u);
  InterlockedExchange(&b->slotWord[slot], frame_handover::WithState(b->slotWord[slot], frame_handover::kReady));
}

const frame_handover::Block* FramewellRig::block() const {
  if (!view_) return nullptr;
  const EncoderSession& s = DefaultRecord();
  return reinterpret_cast<const frame_handover::Block*>(static_cast<const uint8_t*>(view_.get()) +
                                                        frame_handover::BlockOffset(s.frameSize));
}

HRESULT FramewellRig::BuildGraph(GrabberCallback::Handler onBuffer) {
  module_ = ModuleHandle(LoadLibraryW(FRAMEWELL_MODULE_NAME));
  if (!module_) return HRESULT_FROM_WIN32(GetLastError());
  FramewellFactoryFn factory = FindFramewellFactory(module_.get());
  if (factory == nullptr) return E_NOINTERFACE;
  HRESULT hr = factory(CLSID_NorvPushSource, IID_IBaseFilter, source_.ReleaseAndGetVoidAddress());
  if (FAILED(hr)) return hr;

  hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                        graph_.ReleaseAndGetVoidAddress());
  if (FAILED(hr)) return hr;
  if (FAILED(hr = graph_.As(IID_IMediaControl, &control_))) return hr;
  if (FAILED(hr = graph_.As(IID_IMediaEvent, &events_))) return hr;
  if (FAILED(hr = graph_->AddFilter(source_.get(), L"PushSource Bitmap Filter"))) return hr;
  // Success codes other than S_OK become E_FAIL, so Open cannot succeed without the settings
  // interface.
  if ((hr = source_.As(IID_IPushSourceSettings, &settings_)) != S_OK) return FAILED(hr) ? hr : E_FAIL;
  settings_->SetSession(&DefaultRecord());

  auto callback = ComPtr<GrabberCallback>::Adopt(new GrabberCallback(std::move(onBuffer)));
  if (FAILED(hr = AddGrabberTail(graph_.get(), callback.get(), &tail_))) return hr;
  if (FAILED(hr = ConnectFilters(graph_.get(), source_.get(), tail_.grabber.get()))) return hr;
  if (FAILED(hr = ConnectFilters(graph_.get(), tail_.grabber.get(), tail_.renderer.get()))) return hr;
  if (FAILED(hr = RemoveReferenceClock(graph_.get()))) return hr;

  DefaultSession()->graph.mediaControl = control_;
  DefaultSession()->graphRunning = false;
  return S_OK;
}

// The thread keeps the pointer what, so the text has to outlive it, as a string literal does.
Watchdog::Watchdog(DWORD ms, const char* what) : done_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {
  HANDLE done = done_.get();
  thread_ = std::thread([done, ms, what] {
    if (WaitForSingleObject(done, ms) == WAIT_OBJECT_0) return;
    std::fprintf(stderr, "watchdog: %s did not finish within %lu ms\n", what, static_cast<unsigned long>(ms));
    std::fflush(stderr);
    // Ends the process without running destructors or flushing streams, hence the flush before it.
    TerminateProcess(GetCurrentProcess(), 99);
  });
}

Watchdog::~Watchdog() {
  // Without the signal, join would wait until the timeout ended the process.
  SetEvent(done_.get());
  thread_.join();
}
