/*
 * Fills FilterFacts with what the registry and the encoder filter say about themselves.
 * ProbeRegistration reads only the registry and sets the class id that its other lookups build
 * their paths from. ProbeFilter then creates the filter and, if that works, walks its pins and
 * property pages. A query that fails leaves its facts as they were and the probe moves on, so a
 * partly working filter still yields a report.
 */
#include "tools/norvdiag/shell/filter_probe.h"

#include <windows.h>
#include <dshow.h>
#include <ocidl.h>

#include <algorithm>

#include "encoder_filter.h"
#include "modules/dshow/media_type.h"
#include "modules/dshow/video_types.h"
#include "tools/common/wide_text.h"
#include "tools/norvdiag/shell/guid_text.h"

namespace norvdiag {

namespace {

// The key NORVIsOK looks for before anything else.
constexpr wchar_t kDriverServiceKey[] = L"SYSTEM\\CurrentControlSet\\Services\\amdagp";
constexpr REFERENCE_TIME kFrameDuration = 400000;

bool KeyExists(HKEY root, const wchar_t* path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// A string value of HKCR\<path>, environment strings expanded (a server
// registered as "%SystemRoot%\..." is found by its real path); empty when
// absent.
std::string ClassesValue(const std::wstring& path, const wchar_t* name) {
  // The buffer is zeroed and its last character held back from the size, so the text always ends.
  // A value that does not fit counts as absent.
  wchar_t text[MAX_PATH * 2] = {};
  DWORD size = sizeof text - sizeof(wchar_t);
  if (RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), name, RRF_RT_REG_SZ, nullptr, text, &size) != ERROR_SUCCESS)
    return {};
  return WideToUtf8(text);
}

void ProbeClassRegistration(FilterFacts& f) {
  // Needs f.clsid with its braces, as GuidText writes it, because it becomes part of the key's
  // path.
  const std::wstring key = L"CLSID\\" + Utf8ToWide(f.clsid);
  f.registered = KeyExists(HKEY_CLASSES_ROOT, (key + L"\\InprocServer32").c_str());
  // A null name reads the key's default value, which is where COM keeps the server's path.
  f.inprocServer = ClassesValue(key + L"\\InprocServer32", nullptr);
  wchar_t found[MAX_PATH];
  // SearchPathW also finds a server registered by bare file name, which a plain test of the path
  // would miss.
  f.serverFileFound = !f.inprocServer.empty() &&
                      SearchPathW(nullptr, Utf8ToWide(f.inprocServer).c_str(), nullptr, MAX_PATH, found, nullptr) != 0;
  f.threadingModel = ClassesValue(key + L"\\InprocServer32", L"ThreadingModel");
  f.treatAs = ClassesValue(key + L"\\TreatAs", nullptr);
  f.name = ClassesValue(key, nullptr);
}

PinFacts ProbePin(IPin* pin, int width, int height) {
  PinFacts facts;
  PIN_INFO info = {};
  if (SUCCEEDED(pin->QueryPinInfo(&info))) {
    facts.name = WideToUtf8(info.achName);
    facts.input = info.dir == PINDIR_INPUT;
    // QueryPinInfo adds a reference to the owning filter; without this release the filter would
    // never be destroyed.
    if (info.pFilter) info.pFilter->Release();
  }
  ComPtr<IEnumMediaTypes> types;
  if (SUCCEEDED(pin->EnumMediaTypes(types.ReleaseAndGetAddressOf()))) {
    AM_MEDIA_TYPE* raw = nullptr;
    while (types->Next(1, &raw, nullptr) == S_OK) {
      // Next hands over an allocated type, so raw goes straight into its owner and is read only
      // through that.
      dshow::TaskMediaType type(raw);
      facts.mediaTypes.push_back(MediaTypeText(*type));
    }
  }
  if (facts.input) {
    dshow::MediaType i420;
    // I420 has one full plane and two quarter planes, so 640x360 takes 345600 bytes.
    const uint32_t imageSize = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 3 / 2;
    // QueryAccept answers a refusal with S_FALSE, a success code, so the test is for S_OK exactly.
    if (SUCCEEDED(dshow::MakeI420VideoType(width, height, imageSize, kFrameDuration, &i420)))
      facts.acceptsI420 = pin->QueryAccept(&i420.get()) == S_OK;
    // An input pin seldom lists what it takes; the type it accepted is reported.
    const std::string accepted = facts.acceptsI420 ? MediaTypeText(i420.get()) : std::string();
    // This name hides the enumerator above; from here types is the list of texts in the facts.
    auto& types = facts.mediaTypes;
    // The accepted type is added only if the pin did not list it already, to avoid showing it
    // twice.
    if (!accepted.empty() && std::find(types.begin(), types.end(), accepted) == types.end()) types.push_back(accepted);
  }
  return facts;
}

void ProbePins(IBaseFilter* filter, int width, int height, FilterFacts& f) {
  ComPtr<IEnumPins> pins;
  if (FAILED(filter->EnumPins(pins.ReleaseAndGetAddressOf()))) return;
  ComPtr<IPin> pin;
  while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK)
    f.pins.push_back(ProbePin(pin.get(), width, height));
}

void ProbePages(IBaseFilter* filter, FilterFacts& f) {
  ComPtr<ISpecifyPropertyPages> specify;
  if (FAILED(filter->QueryInterface(IID_ISpecifyPropertyPages, specify.ReleaseAndGetVoidAddress()))) return;
  // Set before GetPages, so a filter that has the interface but fails to list its pages still
  // counts as offering them.
  f.propertyPages = true;
  CAUUID pages = {};
  if (FAILED(specify->GetPages(&pages))) return;
  // A driver may answer success with no array.
  if (pages.pElems == nullptr) return;
  for (ULONG i = 0; i < pages.cElems; ++i) f.pageClsids.push_back(GuidText(pages.pElems[i]));
  // GetPages allocates the array with the COM task allocator and leaves it to the caller to free.
  CoTaskMemFree(pages.pElems);
}

}  // namespace

void ProbeRegistration(FilterFacts& f) {
  f.driverKey = KeyExists(HKEY_LOCAL_MACHINE, kDriverServiceKey);
  f.clsid = GuidText(CLSID_AtiVideoEncoder);
  ProbeClassRegistration(f);
}

void ProbeFilter(int width, int height, FilterFacts& f, ComPtr<IBaseFilter>* filter) {
  HRESULT hr = CoCreateInstance(CLSID_AtiVideoEncoder, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                filter->ReleaseAndGetVoidAddress());
  // Kept on success and failure alike, since the report quotes it when creation fails.
  f.createResult = static_cast<uint32_t>(hr);
  // A success code with a null pointer does not count as created, because the probes below call
  // through the pointer.
  f.created = SUCCEEDED(hr) && *filter;
  if (!f.created) return;
  ProbePins(filter->get(), width, height, f);
  ProbePages(filter->get(), f);
}

}  // namespace norvdiag
