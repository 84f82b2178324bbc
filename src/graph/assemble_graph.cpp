#include "graph/assemble_graph.h"

#include <windows.h>
#include <dshow.h>
#include <qedit.h>

#include <cstdio>
#include <new>

#include "encoder_filter.h"
#include "stream/log_line.h"
#include "api/session.h"
#include "common/com_ptr.h"
#include "graph/encoder_apartment.h"
#include "graph/graph_log_texts.h"
#include "graph/graph_thread.h"
#include "graph/pin_search.h"
#include "graph/source_module.h"
#include "props/property_dialog.h"
#include "stream/sample_grabber_cb.h"

EXTERN_C const CLSID CLSID_SampleGrabber;
EXTERN_C const CLSID CLSID_NullRenderer;

namespace {

constexpr wchar_t kSourceFilterName[] = L"PushSource Bitmap Filter";
constexpr wchar_t kGrabberFilterName[] = L"Sample Grabber";
constexpr wchar_t kNullRendererName[] = L"Null Renderer";
constexpr long kBufferCallback = 1;

template <typename T>
HRESULT CreateInProcess(REFCLSID clsid, REFIID iid, ComPtr<T>& out) {
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, out.ReleaseAndGetVoidAddress());
}

template <typename T, typename U>
HRESULT Query(const ComPtr<T>& object, REFIID iid, ComPtr<U>& out) {
  return object.As(iid, &out);
}

unsigned long Code(HRESULT hr) { return static_cast<unsigned long>(hr); }

// A failed step of the assembly, after its one level-2 line.
template <typename... Declared, typename... Given>
bool Fail(const Format200Text<Declared...>& text, Given... args) {
  LogLine(kLogError, text, args...);
  return false;
}

// A class the system does not know is said to be so, with its id, so that the
// host learns what to register.
bool FailCreation(const char* what, REFCLSID clsid, HRESULT hr) {
  if (hr != REGDB_E_CLASSNOTREG) return Fail(graph_text::kNotCreatedFormat, what, Code(hr));
  char id[40];
  std::snprintf(id, sizeof id, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned long>(clsid.Data1), clsid.Data2, clsid.Data3, clsid.Data4[0], clsid.Data4[1],
                clsid.Data4[2], clsid.Data4[3], clsid.Data4[4], clsid.Data4[5], clsid.Data4[6], clsid.Data4[7]);
  return Fail(graph_text::kClassNotRegisteredFormat, what, id, Code(hr));
}

// A failed query answers with an error; one that answers otherwise than S_OK
// where S_OK is required is named with what it answered.
bool FailQuery(const char* what, const char* iface, HRESULT hr) {
  return Fail(graph_text::kNoInterfaceFormat, what, iface, Code(FAILED(hr) ? hr : E_NOINTERFACE));
}

bool FailConnection(const EncoderParams& p, const char* upstream, const char* downstream, HRESULT hr) {
  return Fail(graph_text::kNotConnectedFormat, upstream, downstream, static_cast<int>(p.w), static_cast<int>(p.h),
              Code(hr));
}

// Loads Framewell.dll and has its factory make the push-source filter.
bool CreateSourceFilter(GraphHandles& g) {
  g.sourceModule.Reset(LoadSourceModule());
  if (!g.sourceModule) return false;
  // FARPROC is a placeholder type; the export's real signature is the factory's.
  auto factory = reinterpret_cast<FramewellFactoryFn>(
      reinterpret_cast<void*>(GetProcAddress(g.sourceModule.get(), FRAMEWELL_FACTORY_EXPORT)));
  if (factory == nullptr) {
    LogLine(kLogError, graph_text::kFactoryMissingFormat, static_cast<unsigned long>(GetLastError()));
    return false;
  }
  HRESULT made = factory(CLSID_NorvPushSource, IID_IBaseFilter, g.sourceFilter.ReleaseAndGetVoidAddress());
  if (g.sourceFilter) return true;
  return Fail(graph_text::kNoSourceFilterFormat, Code(FAILED(made) ? made : E_POINTER));
}

// Without a reference clock renderers never wait for a sample's presentation
// time: an encoder that stamps its samples would otherwise pace the whole
// pipeline to the clip's frame rate. Set once every filter has joined, so the
// graph hands the missing clock to each of them.
HRESULT RunWithoutClock(IGraphBuilder* graph) {
  ComPtr<IMediaFilter> filter;
  HRESULT hr = graph->QueryInterface(IID_IMediaFilter, filter.ReleaseAndGetVoidAddress());
  if (FAILED(hr)) return hr;
  return filter->SetSyncSource(nullptr);
}

// The whole assembly, on the thread whose apartment the encoder filter is
// made in place in.
bool AssembleGraphHere(Session& session, ClassThreading encoderThreading) {
  using namespace graph_text;
  GraphHandles& g = session.graph;
  const EncoderParams& params = session.record.params;

  HRESULT hr = CreateInProcess(CLSID_FilterGraph, IID_IGraphBuilder, g.graphBuilder);
  if (FAILED(hr)) return FailCreation(kFilterGraph, CLSID_FilterGraph, hr);
  hr = Query(g.graphBuilder, IID_IMediaControl, g.mediaControl);
  if (FAILED(hr)) return FailQuery(kFilterGraph, "IMediaControl", hr);
  hr = Query(g.graphBuilder, IID_IMediaEvent, g.mediaEvent);
  if (FAILED(hr)) return FailQuery(kFilterGraph, "IMediaEvent", hr);

  if (!CreateSourceFilter(g)) return false;
  g.graphBuilder->AddFilter(g.sourceFilter.get(), kSourceFilterName);
  hr = Query(g.sourceFilter, IID_IPushSourceSettings, g.sourceSettings);
  if (hr != S_OK) return FailQuery(kSourceFilter, "settings interface", hr);
  g.sourceSettings->SetSession(&session.record);

  hr = CreateInProcess(CLSID_SampleGrabber, IID_IBaseFilter, g.grabberFilter);
  if (FAILED(hr)) return FailCreation(kSampleGrabber, CLSID_SampleGrabber, hr);
  g.graphBuilder->AddFilter(g.grabberFilter.get(), kGrabberFilterName);
  hr = Query(g.grabberFilter, IID_ISampleGrabber, g.sampleGrabber);
  if (FAILED(hr)) return FailQuery(kSampleGrabber, "ISampleGrabber", hr);

  // Behind a proxy its pins could not be joined to the graph's.
  if (!MadeInPlaceHere(encoderThreading)) {
    LogLine(kLogError, kEncoderNotInPlaceFormat, kEncoderOnlyInMainApartment.text);
    return false;
  }
  hr = CreateInProcess(CLSID_AtiVideoEncoder, IID_IBaseFilter, g.encoderFilter);
  if (FAILED(hr)) return FailCreation(kEncoderFilter, CLSID_AtiVideoEncoder, hr);
  hr = g.graphBuilder->AddFilter(g.encoderFilter.get(), kEncoderFilterName);
  if (FAILED(hr)) return Fail(kNotAddedFormat, kEncoderFilter, Code(hr));

  // Its own failure is logged there.
  if (!ApplyEncoderProperties(session)) return false;

  hr = ConnectFilterPair(g.graphBuilder.get(), g.sourceFilter.get(), g.encoderFilter.get());
  if (FAILED(hr)) return FailConnection(params, kSourceFilter, kEncoderFilter, hr);
  hr = ConnectFilterPair(g.graphBuilder.get(), g.encoderFilter.get(), g.grabberFilter.get());
  if (FAILED(hr)) return FailConnection(params, kEncoderFilter, kSampleGrabber, hr);

  g.grabberCallback.reset(new (std::nothrow) CSampleGrabberCB(&session.record, &session.faultedSamples, session.logTag.get()));
  if (!g.grabberCallback) {
    LogLine(kLogError, kCallbackNotAllocated);
    return false;
  }
  g.sampleGrabber->SetBufferSamples(FALSE);
  g.sampleGrabber->SetOneShot(FALSE);
  g.sampleGrabber->SetCallback(g.grabberCallback.get(), kBufferCallback);

  // Without a Null Renderer the last connection cannot be made: its creation
  // is the cause the line names.
  ComPtr<IBaseFilter> nullRenderer;
  hr = CreateInProcess(CLSID_NullRenderer, IID_IBaseFilter, nullRenderer);
  if (FAILED(hr)) return FailCreation(kNullRenderer, CLSID_NullRenderer, hr);
  g.graphBuilder->AddFilter(nullRenderer.get(), kNullRendererName);
  hr = ConnectFilterPair(g.graphBuilder.get(), g.grabberFilter.get(), nullRenderer.get());
  if (FAILED(hr)) return FailConnection(params, kSampleGrabber, kNullRenderer, hr);
  // A graph that keeps its clock still encodes, only paced: the opening goes on.
  HRESULT clock = RunWithoutClock(g.graphBuilder.get());
  if (FAILED(clock)) LogLine(kLogError, graph_text::kClockNotRemovedFormat, static_cast<unsigned long>(clock));
  return true;
}

// Moved out whole, so that they go in their declaration's closing order.
void ReleaseGraphHere(GraphHandles& graph) { GraphObjects released(std::move(static_cast<GraphObjects&>(graph))); }

}  // namespace

bool AssembleGraph(Session& session) {
  const ClassThreading encoderThreading = EncoderClassThreading();
  const GraphHome home = GraphHomeFor(encoderThreading);
  if (home == GraphHome::kCallingThread) return AssembleGraphHere(session, encoderThreading);
  const HRESULT started = session.graph.thread.Start(ApartmentOf(home));
  if (FAILED(started)) return Fail(graph_text::kGraphThreadNotStartedFormat, ApartmentName(home), Code(started));
  bool assembled = false;
  auto assemble = [&assembled, &session, encoderThreading] {
    assembled = AssembleGraphHere(session, encoderThreading);
  };
  session.graph.thread.Run(assemble);
  return assembled;
}

void ReleaseGraph(GraphHandles& graph) {
  if (!graph.thread.running()) {
    ReleaseGraphHere(graph);
    return;
  }
  // The filters go in the apartment they were made in, before it ends.
  auto release = [&graph] { ReleaseGraphHere(graph); };
  graph.thread.Run(release);
  graph.thread.Stop();
}

GraphHandles::~GraphHandles() { ReleaseGraph(*this); }

// A graph whose run failed half way reports itself stopped but leaves the
// filters it had paused; their pins then refuse to be disconnected, and
// releasing the graph never ends. Each filter is stopped on its own as well
// (a no-op for the stopped filters of a stopped graph).
void StopEveryFilter(GraphHandles& graph) {
  ComPtr<IEnumFilters> filters;
  if (!graph.graphBuilder || FAILED(graph.graphBuilder->EnumFilters(filters.ReleaseAndGetAddressOf()))) return;
  ComPtr<IBaseFilter> filter;
  while (filters->Next(1, filter.ReleaseAndGetAddressOf(), nullptr) == S_OK) filter->Stop();
}
