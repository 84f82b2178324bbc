#include "graph/assemble_graph.h"

#include <windows.h>
#include <dshow.h>
#include <qedit.h>

#include <new>

#include "companions/encoder_filter.h"
#include "api/graph_handles.h"
#include "api/log_line.h"
#include "api/session_record.h"
#include "common/com_ptr.h"
#include "graph/graph_log_texts.h"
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
HRESULT CreateInProcess(REFCLSID clsid, REFIID iid, T** out) {
  return CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, iid, reinterpret_cast<void**>(out));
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
  if (factory == nullptr) return 1;
  factory(CLSID_NorvPushSource, IID_IBaseFilter, reinterpret_cast<void**>(&g.sourceFilter));
  return g.sourceFilter == nullptr ? 2 : 0;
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

}  // namespace

int AssembleGraph() {
  GraphHandles& g = graphHandles;
  g = GraphHandles{};

  if (FAILED(CreateInProcess(CLSID_FilterGraph, IID_IGraphBuilder, &g.graphBuilder))) return 2;
  if (FAILED(g.graphBuilder->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&g.mediaControl)))) return 2;
  if (FAILED(g.graphBuilder->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&g.mediaEvent)))) return 2;

  if (int failed = CreateSourceFilter(g)) return failed;
  g.graphBuilder->AddFilter(g.sourceFilter, kSourceFilterName);
  if (g.sourceFilter->QueryInterface(IID_IPushSourceSettings, reinterpret_cast<void**>(&g.sourceSettings)) != S_OK) {
    return 2;
  }
  g.sourceSettings->SetSession(&encoderSession);

  if (FAILED(CreateInProcess(CLSID_SampleGrabber, IID_IBaseFilter, &g.grabberFilter))) return 2;
  g.graphBuilder->AddFilter(g.grabberFilter, kGrabberFilterName);
  if (FAILED(g.grabberFilter->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(&g.sampleGrabber)))) {
    return 2;
  }

  if (FAILED(CreateInProcess(CLSID_AtiVideoEncoder, IID_IBaseFilter, &g.encoderFilter))) return 2;
  if (FAILED(g.graphBuilder->AddFilter(g.encoderFilter, kEncoderFilterName))) return 2;

  if (ApplyEncoderProperties() != 0) return 2;

  if (FAILED(ConnectFilterPair(g.graphBuilder, g.sourceFilter, g.encoderFilter))) return 2;
  if (FAILED(ConnectFilterPair(g.graphBuilder, g.encoderFilter, g.grabberFilter))) return 2;

  g.grabberCallback = new (std::nothrow) CSampleGrabberCB(&encoderSession);
  if (g.grabberCallback == nullptr) return 2;
  g.sampleGrabber->SetBufferSamples(FALSE);
  g.sampleGrabber->SetOneShot(FALSE);
  g.sampleGrabber->SetCallback(g.grabberCallback, kBufferCallback);

  ComPtr<IBaseFilter> nullRenderer;
  if (SUCCEEDED(CreateInProcess(CLSID_NullRenderer, IID_IBaseFilter, nullRenderer.ReleaseAndGetAddressOf()))) {
    g.graphBuilder->AddFilter(nullRenderer.get(), kNullRendererName);
  }
  if (FAILED(ConnectFilterPair(g.graphBuilder, g.grabberFilter, nullRenderer.get()))) return 2;
  // A graph that keeps its clock still encodes, only paced: the opening goes on.
  HRESULT clock = RunWithoutClock(g.graphBuilder);
  if (FAILED(clock)) LogFormat(kLogError, graph_text::kClockNotRemovedFormat, static_cast<unsigned long>(clock));
  return 0;
}

void ReleaseGraph() {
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
