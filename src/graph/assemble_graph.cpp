#include "graph/assemble_graph.h"

#include <windows.h>
#include <dshow.h>
#include <qedit.h>

#include <cstdio>
#include <new>

#include "encoder_filter.h"
#include "api/graph_handles.h"
#include "api/log_line.h"
#include "api/session_record.h"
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

constexpr int kFailed = 2;

template <typename T>
HRESULT CreateInProcess(REFCLSID clsid, REFIID iid, T** out) {
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, reinterpret_cast<void**>(out));
}

unsigned long Code(HRESULT hr) { return static_cast<unsigned long>(hr); }

// A failure the assembly answers with kFailed, after its one level-2 line.
template <typename... Args>
int Fail(const char* format, Args... args) {
  LogFormat200(kLogError, format, args...);
  return kFailed;
}

// A class the system does not know is said to be so, with its id, so that the
// host learns what to register.
int FailCreation(const char* what, REFCLSID clsid, HRESULT hr) {
  if (hr != REGDB_E_CLASSNOTREG) return Fail(graph_text::kNotCreatedFormat, what, Code(hr));
  char id[40];
  std::snprintf(id, sizeof id, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                static_cast<unsigned long>(clsid.Data1), clsid.Data2, clsid.Data3, clsid.Data4[0], clsid.Data4[1],
                clsid.Data4[2], clsid.Data4[3], clsid.Data4[4], clsid.Data4[5], clsid.Data4[6], clsid.Data4[7]);
  return Fail(graph_text::kClassNotRegisteredFormat, what, id, Code(hr));
}

// A failed query answers with an error; one that answers otherwise than S_OK
// where S_OK is required is named with what it answered.
int FailQuery(const char* what, const char* iface, HRESULT hr) {
  return Fail(graph_text::kNoInterfaceFormat, what, iface, Code(FAILED(hr) ? hr : E_NOINTERFACE));
}

int FailConnection(const char* upstream, const char* downstream, HRESULT hr) {
  const EncoderParams& p = encoderSession.params;
  return Fail(graph_text::kNotConnectedFormat, upstream, downstream, static_cast<int>(p.w), static_cast<int>(p.h),
              Code(hr));
}

template <typename T>
void ReleaseField(T*& field) {
  if (T* p = field) {
    field = nullptr;
    p->Release();
  }
}

// Loads Framewell.dll and has its factory make the push-source filter.
int CreateSourceFilter(GraphHandles& g) {
  g.sourceModule = LoadSourceModule();
  if (g.sourceModule == nullptr) return 1;
  // FARPROC is a placeholder type; the export's real signature is the factory's.
  auto factory = reinterpret_cast<FramewellFactoryFn>(
      reinterpret_cast<void*>(GetProcAddress(g.sourceModule, FRAMEWELL_FACTORY_EXPORT)));
  if (factory == nullptr) {
    LogFormat200(kLogError, graph_text::kFactoryMissingFormat, static_cast<unsigned long>(GetLastError()));
    return 1;
  }
  HRESULT made = factory(CLSID_NorvPushSource, IID_IBaseFilter, reinterpret_cast<void**>(&g.sourceFilter));
  if (g.sourceFilter != nullptr) return 0;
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

// Where the graph is made when the host's thread is not in the apartment the
// encoder's class asks for: the thread lives until the graph is released.
GraphThread graphThread;

// The whole assembly, on the thread whose apartment the encoder filter is
// made in place in.
int AssembleGraphHere(ClassThreading encoderThreading) {
  using namespace graph_text;
  GraphHandles& g = graphHandles;
  g = GraphHandles{};

  HRESULT hr = CreateInProcess(CLSID_FilterGraph, IID_IGraphBuilder, &g.graphBuilder);
  if (FAILED(hr)) return FailCreation(kFilterGraph, CLSID_FilterGraph, hr);
  hr = g.graphBuilder->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&g.mediaControl));
  if (FAILED(hr)) return FailQuery(kFilterGraph, "IMediaControl", hr);
  hr = g.graphBuilder->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&g.mediaEvent));
  if (FAILED(hr)) return FailQuery(kFilterGraph, "IMediaEvent", hr);

  if (int failed = CreateSourceFilter(g)) return failed;
  g.graphBuilder->AddFilter(g.sourceFilter, kSourceFilterName);
  hr = g.sourceFilter->QueryInterface(IID_IPushSourceSettings, reinterpret_cast<void**>(&g.sourceSettings));
  if (hr != S_OK) return FailQuery(kSourceFilter, "settings interface", hr);
  g.sourceSettings->SetSession(&encoderSession);

  hr = CreateInProcess(CLSID_SampleGrabber, IID_IBaseFilter, &g.grabberFilter);
  if (FAILED(hr)) return FailCreation(kSampleGrabber, CLSID_SampleGrabber, hr);
  g.graphBuilder->AddFilter(g.grabberFilter, kGrabberFilterName);
  hr = g.grabberFilter->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&g.sampleGrabber));
  if (FAILED(hr)) return FailQuery(kSampleGrabber, "ISampleGrabber", hr);

  // Behind a proxy its pins could not be joined to the graph's.
  if (!MadeInPlaceHere(encoderThreading)) {
    LogFormat(kLogError, kEncoderNotInPlaceFormat, kEncoderOnlyInMainApartment);
    return kFailed;
  }
  hr = CreateInProcess(CLSID_AtiVideoEncoder, IID_IBaseFilter, &g.encoderFilter);
  if (FAILED(hr)) return FailCreation(kEncoderFilter, CLSID_AtiVideoEncoder, hr);
  hr = g.graphBuilder->AddFilter(g.encoderFilter, kEncoderFilterName);
  if (FAILED(hr)) return Fail(kNotAddedFormat, kEncoderFilter, Code(hr));

  // Its own failure is logged there.
  if (ApplyEncoderProperties() != 0) return kFailed;

  hr = ConnectFilterPair(g.graphBuilder, g.sourceFilter, g.encoderFilter);
  if (FAILED(hr)) return FailConnection(kSourceFilter, kEncoderFilter, hr);
  hr = ConnectFilterPair(g.graphBuilder, g.encoderFilter, g.grabberFilter);
  if (FAILED(hr)) return FailConnection(kEncoderFilter, kSampleGrabber, hr);

  g.grabberCallback = new (std::nothrow) CSampleGrabberCB(&encoderSession);
  if (g.grabberCallback == nullptr) {
    LogText(kLogError, kCallbackNotAllocated);
    return kFailed;
  }
  g.sampleGrabber->SetBufferSamples(FALSE);
  g.sampleGrabber->SetOneShot(FALSE);
  g.sampleGrabber->SetCallback(g.grabberCallback, kBufferCallback);

  // Without a Null Renderer the last connection cannot be made: its creation
  // is the cause the line names.
  ComPtr<IBaseFilter> nullRenderer;
  hr = CreateInProcess(CLSID_NullRenderer, IID_IBaseFilter, nullRenderer.ReleaseAndGetAddressOf());
  if (FAILED(hr)) return FailCreation(kNullRenderer, CLSID_NullRenderer, hr);
  g.graphBuilder->AddFilter(nullRenderer.get(), kNullRendererName);
  hr = ConnectFilterPair(g.graphBuilder, g.grabberFilter, nullRenderer.get());
  if (FAILED(hr)) return FailConnection(kSampleGrabber, kNullRenderer, hr);
  // A graph that keeps its clock still encodes, only paced: the opening goes on.
  HRESULT clock = RunWithoutClock(g.graphBuilder);
  if (FAILED(clock)) LogFormat200(kLogError, graph_text::kClockNotRemovedFormat, static_cast<unsigned long>(clock));
  return 0;
}

void ReleaseGraphHere() {
  GraphHandles& g = graphHandles;
  ReleaseField(g.sourceSettings);
  ReleaseField(g.sourceFilter);
  CSampleGrabberCB* callback = g.grabberCallback;
  ReleaseField(g.grabberCallback);
  ReleaseField(g.grabberFilter);
  ReleaseField(g.sampleGrabber);
  ReleaseField(g.encoderFilter);
  ReleaseField(g.mediaControl);
  ReleaseField(g.mediaEvent);
  ReleaseField(g.graphBuilder);
  // The callback is not reference counted: with the graph gone nothing calls it.
  delete callback;
  if (HMODULE module = g.sourceModule) {
    g.sourceModule = nullptr;
    FreeLibrary(module);
  }
}

}  // namespace

int AssembleGraph() {
  const ClassThreading encoderThreading = EncoderClassThreading();
  const GraphHome home = GraphHomeFor(encoderThreading);
  if (home == GraphHome::kCallingThread) return AssembleGraphHere(encoderThreading);
  const HRESULT started = graphThread.Start(ApartmentOf(home));
  if (FAILED(started)) return Fail(graph_text::kGraphThreadNotStartedFormat, ApartmentName(home), Code(started));
  int assembled = kFailed;
  auto assemble = [&assembled, encoderThreading] { assembled = AssembleGraphHere(encoderThreading); };
  graphThread.Run(assemble);
  return assembled;
}

void ReleaseGraph() {
  if (!graphThread.running()) {
    ReleaseGraphHere();
    return;
  }
  // The filters go in the apartment they were made in, before it ends.
  auto release = [] { ReleaseGraphHere(); };
  graphThread.Run(release);
  graphThread.Stop();
}
