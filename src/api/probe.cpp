// NORVIsOK: can the driver's encoder filter be created and put in a graph?
#include <windows.h>
#include <dshow.h>

#include "api/api_log_texts.h"
#include "api/com_apartment.h"
#include "encoder_filter.h"
#include "stream/log_line.h"
#include "common/com_ptr.h"
#include "norvane.h"
#include "graph/encoder_apartment.h"
#include "graph/graph_log_texts.h"
#include "graph/graph_thread.h"

namespace {

constexpr wchar_t kDriverServiceKey[] = L"SYSTEM\\CurrentControlSet\\Services\\amdagp";

// Only the presence of the key counts: it is opened for reading and closed at once. A failure of
// another kind, such as denied access, also reads as no driver.
bool DriverServicePresent() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDriverServiceKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

bool ProbeEncoderFilter(ClassThreading encoderThreading) {
  if (!MadeInPlaceHere(encoderThreading)) {
    LogLine(kLogError, graph_text::kEncoderOnlyInMainApartment);
    return false;
  }
  // Declared in this order so the filter is released before the graph.
  ComPtr<IGraphBuilder> graph;
  ComPtr<IBaseFilter> filter;
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              graph.ReleaseAndGetVoidAddress()))) {
    LogLine(kLogError, api_text::kGraphNotCreated);
    return false;
  }
  if (FAILED(CoCreateInstance(CLSID_AtiVideoEncoder, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              filter.ReleaseAndGetVoidAddress()))) {
    LogLine(kLogError, api_text::kEncoderNotCreated);
    return false;
  }
  if (FAILED(graph->AddFilter(filter.get(), kEncoderFilterName))) {
    LogLine(kLogError, api_text::kEncoderNotAdded);
    return false;
  }
  return true;
}

// Where the session's graph would be made, so that the filter is made in
// place as the opening makes it.
bool ProbeWhereTheGraphLives() {
  const ClassThreading encoderThreading = EncoderClassThreading();
  const GraphHome home = GraphHomeFor(encoderThreading);
  if (home == GraphHome::kCallingThread) return ProbeEncoderFilter(encoderThreading);
  GraphThread thread;
  const HRESULT started = thread.Start(ApartmentOf(home));
  if (FAILED(started)) {
    LogLine(kLogError, api_text::kProbeThreadNotStartedFormat, ApartmentName(home),
            static_cast<unsigned long>(started));
    return false;
  }
  bool probed = false;
  auto probe = [&probed, encoderThreading] { probed = ProbeEncoderFilter(encoderThreading); };
  thread.Run(probe);
  thread.Stop();
  return probed;
}

}  // namespace

extern "C" int32_t NORVIsOK() {
  if (!DriverServicePresent()) {
    LogLine(kLogError, api_text::kNoDriver);
    return NORV_FAILED;
  }
  if (!JoinComApartment()) return NORV_FAILED;
  return ProbeWhereTheGraphLives() ? NORV_OK : NORV_FAILED;
}
