#include "tests/graph/graph_test_session.h"

#include <cstring>

#include "api/default_session.h"
#include "api/session_values.h"
#include "channel/frame_channel.h"
#include "common/com_ptr.h"
#include "pellmark.h"
#include "graph/assemble_graph.h"
#include "tests/support/encoder_params.h"
#include "tests/support/log_file.h"

EncoderParams SmallTestParams() {
  EncoderParams p = TestEncoderParams(176, 144);
  p.bit_rate = 8000000;
  p.bit_rate_tolerance = 1000000;
  return p;
}

void AssemblyTest::SetUp() {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  // The test main gives every test a working directory of its own, so the
  // default log file there is this test's.
  SetLogfile("norv.log");
  SetLogLevel(kLogDebug);
  TruncateLogFile();

  const EncoderParams params = SmallTestParams();
  session_.reset(new Session);
  EncoderSession& s = session_->record;
  DeriveSessionValues(s, &params);
  s.graph = &session_->graph;
  s.processId = GetCurrentProcessId();
  ASSERT_TRUE(FormatChannelName(s.mappingName, kMappingNameFormat, s.processId));
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  session_->frameMapping.Reset(CreateFileMappingW(INVALID_HANDLE_VALUE, &inheritable, PAGE_READWRITE, 0,
                                                  static_cast<DWORD>(s.frameSize), s.mappingName));
  ASSERT_TRUE(session_->frameMapping);
  ASSERT_TRUE(CreateChannelEvents(*session_));
}

void AssemblyTest::TearDown() {
  session_.reset();
  CoUninitialize();
}

GraphHandles& AssemblyTest::graph() const { return session_->graph; }

int AssemblyTest::SetItemLineCount() const {
  int count = 0;
  for (const LogEntry& e : ReadLogFile()) count += e.text.rfind("set item ", 0) == 0 ? 1 : 0;
  return count;
}

size_t AssemblyTest::LogLineCount() const { return ReadLogFile().size(); }

std::string FieldsSet(const GraphHandles* graph) {
  if (graph == nullptr) return std::string();
  const GraphHandles& g = *graph;
  const std::pair<const void*, const char*> fields[] = {
      {g.graphBuilder.get(), "graphBuilder"},     {g.mediaControl.get(), "mediaControl"},
      {g.mediaEvent.get(), "mediaEvent"},         {g.sourceFilter.get(), "sourceFilter"},
      {g.sourceSettings.get(), "sourceSettings"}, {g.grabberFilter.get(), "grabberFilter"},
      {g.sampleGrabber.get(), "sampleGrabber"},   {g.grabberCallback.get(), "grabberCallback"},
      {g.encoderFilter.get(), "encoderFilter"},   {g.sourceModule.get(), "sourceModule"},
  };
  std::string names;
  for (const auto& f : fields) {
    if (f.first == nullptr) continue;
    if (!names.empty()) names += ' ';
    names += f.second;
  }
  return names;
}

const GraphHandles* DefaultGraph() { return DefaultSession() != nullptr ? &DefaultSession()->graph : nullptr; }

std::vector<std::wstring> FilterNames(IGraphBuilder* graph) {
  std::vector<std::wstring> names;
  ComPtr<IEnumFilters> filters;
  if (graph == nullptr || FAILED(graph->EnumFilters(filters.ReleaseAndGetAddressOf()))) return names;
  ComPtr<IBaseFilter> filter;
  while (filters->Next(1, filter.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
    FILTER_INFO info{};
    if (FAILED(filter->QueryFilterInfo(&info))) continue;
    names.push_back(info.achName);
    // QueryFilterInfo adds a reference to the graph it reports; keeping it would leak the graph.
    if (info.pGraph != nullptr) info.pGraph->Release();
  }
  return names;
}

IBaseFilter* FilterNamed(IGraphBuilder* graph, const wchar_t* name) {
  ComPtr<IBaseFilter> filter;
  if (graph == nullptr || FAILED(graph->FindFilterByName(name, filter.ReleaseAndGetAddressOf()))) return nullptr;
  return filter.get();
}

// COM requires a query for IUnknown to give the same pointer for the same object, whichever
// interface it starts from, so two results can be compared. Null input gives null, so rule that
// out before comparing.
IUnknown* IdentityOf(IUnknown* object) {
  ComPtr<IUnknown> unknown;
  if (object == nullptr || FAILED(object->QueryInterface(IID_IUnknown, unknown.ReleaseAndGetVoidAddress()))) {
    return nullptr;
  }
  return unknown.get();
}

namespace {

ComPtr<IPin> FirstPinOf(IBaseFilter* filter, PIN_DIRECTION wanted) {
  ComPtr<IEnumPins> pins;
  ComPtr<IPin> pin;
  if (filter == nullptr || FAILED(filter->EnumPins(pins.ReleaseAndGetAddressOf()))) return pin;
  while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
    PIN_DIRECTION direction;
    if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted) return pin;
  }
  return ComPtr<IPin>();
}

}  // namespace

testing::AssertionResult OutputFeeds(IBaseFilter* up, IBaseFilter* down) {
  ComPtr<IPin> out = FirstPinOf(up, PINDIR_OUTPUT);
  ComPtr<IPin> in = FirstPinOf(down, PINDIR_INPUT);
  if (!out || !in) return testing::AssertionFailure() << "a filter lacks the pin";
  ComPtr<IPin> peer;
  if (FAILED(out->ConnectedTo(peer.ReleaseAndGetAddressOf()))) return testing::AssertionFailure() << "not connected";
  if (IdentityOf(peer.get()) != IdentityOf(in.get())) return testing::AssertionFailure() << "connected elsewhere";
  return testing::AssertionSuccess();
}

// A null filter or a failed listing counts as failure, so a filter that was never found cannot
// pass as unconnected.
testing::AssertionResult NoPinConnected(IBaseFilter* filter) {
  ComPtr<IEnumPins> pins;
  if (filter == nullptr || FAILED(filter->EnumPins(pins.ReleaseAndGetAddressOf()))) {
    return testing::AssertionFailure() << "no pins to look at";
  }
  ComPtr<IPin> pin;
  while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
    ComPtr<IPin> peer;
    if (SUCCEEDED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf()))) return testing::AssertionFailure() << "connected";
  }
  return testing::AssertionSuccess();
}

namespace {

constexpr wchar_t kNowhere[] = L"{00000000-0000-0000-0000-0000DEADBEEF}";

std::wstring TreatAsKey(REFCLSID clsid) {
  // A GUID in text is 38 characters, braces included, plus the terminator: 39 of the 40.
  wchar_t text[40];
  StringFromGUID2(clsid, text, 40);
  return std::wstring(L"CLSID\\") + text + L"\\TreatAs";
}

}  // namespace

void ScopedMissingClass::RemoveLeftover(REFCLSID clsid) {
  const std::wstring key = TreatAsKey(clsid);
  wchar_t value[64] = {};
  LONG size = sizeof value;
  // kNowhere doubles as our mark: only a value equal to it is deleted, and a real TreatAs stays.
  if (RegQueryValueW(HKEY_CLASSES_ROOT, key.c_str(), value, &size) == ERROR_SUCCESS &&
      lstrcmpiW(value, kNowhere) == 0) {
    RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str());
  }
}

ScopedMissingClass::ScopedMissingClass(REFCLSID clsid) : key_(TreatAsKey(clsid)) {
  HKEY key = nullptr;
  DWORD disposition = 0;
  // ASSERT macros return from the function and cannot be used in a constructor, hence EXPECT and
  // the null check below.
  EXPECT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, key_.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY)) << "the class had a TreatAs of its own";
  if (key == nullptr) return;
  // An existing key is neither overwritten nor, later, deleted.
  created_ = disposition == REG_CREATED_NEW_KEY;
  if (created_) RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(kNowhere), sizeof kNowhere);
  RegCloseKey(key);
}

ScopedMissingClass::~ScopedMissingClass() {
  if (created_) RegDeleteKeyW(HKEY_CLASSES_ROOT, key_.c_str());
}
