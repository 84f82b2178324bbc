// NORVIsOK: can the driver's encoder filter be created and put in a graph?
#include <windows.h>
#include <dshow.h>

#include "api/api_log_texts.h"
#include "api/com_apartment.h"
#include "encoder_filter.h"
#include "api/log_line.h"
#include "api/session_record.h"
#include "common/com_ptr.h"

namespace {

constexpr wchar_t kDriverServiceKey[] = L"SYSTEM\\CurrentControlSet\\Services\\amdagp";

bool DriverServicePresent() {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kDriverServiceKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

int32_t ProbeEncoderFilter() {
  // Declared in this order so the filter is released before the graph.
  ComPtr<IGraphBuilder> graph;
  ComPtr<IBaseFilter> filter;
  if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                              graph.ReleaseAndGetVoidAddress()))) {
    LogText(kLogError, api_text::kGraphNotCreated);
    return NORV_FAILED;
  }
  if (FAILED(CoCreateInstance(CLSID_AtiVideoEncoder, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                              filter.ReleaseAndGetVoidAddress()))) {
    LogText(kLogError, api_text::kEncoderNotCreated);
    return NORV_FAILED;
  }
  if (FAILED(graph->AddFilter(filter.get(), kEncoderFilterName))) {
    LogText(kLogError, api_text::kEncoderNotAdded);
    return NORV_FAILED;
  }
  return NORV_OK;
}

}  // namespace

extern "C" int32_t NORVIsOK() {
  if (!DriverServicePresent()) {
    LogText(kLogError, api_text::kNoDriver);
    return NORV_FAILED;
  }
  if (!JoinComApartment()) return NORV_FAILED;
  return ProbeEncoderFilter();
}
