/*
 * Exercises the kit's filters, pins, enumerators, media types and streaming through small test
 * filters, mostly by way of the COM interfaces that a filter graph calls. The fixture starts COM
 * for each test and afterwards expects the count of live filters to be back at zero, so a leaked
 * reference fails the test that caused it. The first tests drive filters that stand alone. Later
 * ones build a real graph in which samples pass from a source through a transform to a grabber,
 * whose callback collects them under a mutex for the test to compare. A second fixture keeps such
 * a graph stopped, with its two connected pins at hand, to check what they refuse.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <dshow.h>

#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "common/com_ptr.h"
#include "modules/dshow/media_type.h"
#include "modules/dshow/memory_allocator.h"
#include "tests/dshow/com_checks.h"
#include "tests/dshow/graph_test_support.h"
#include "tests/dshow/test_filters.h"

using kit_test::CountingSource;
using kit_test::PassThrough;

namespace {

constexpr dshow::VideoSize kSize{32, 16};
// I420 has one full plane and two planes of a quarter size: 512 + 128 + 128 = 768 bytes.
constexpr long kImageSize = 32 * 16 * 3 / 2;
// A limit for waits that should end much sooner. It turns a stream that hangs into a failed test.
constexpr DWORD kStreamTimeoutMs = 10000;

// Gives each test an initialized COM apartment and checks for leaked filters after it. Tests that
// hold filters in the fixture must drop them before this TearDown runs.
class FilterKit : public testing::Test {
 protected:
  // CoInitialize answers S_FALSE when the thread is already initialized. That is a success too and
  // needs its own CoUninitialize.
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  void TearDown() override {
    CoUninitialize();
    // The locals of the test body are destroyed before TearDown, so a filter still counted here is
    // held by a reference that nobody released.
    EXPECT_EQ(kit_test::liveFilters.load(), 0) << "a filter outlived its references";
  }
};

// Takes over the reference a new object starts with, without adding one. Naming the interface, as
// in Adopt<IBaseFilter>(new PassThrough), converts the pointer on the way in.
template <typename T>
ComPtr<T> Adopt(T* raw) {
  return ComPtr<T>::Adopt(raw);
}

// The result of FindPin is not passed on: an unknown id shows as a null pointer, which callers
// have to check where it matters. The pin returned also keeps its filter alive.
ComPtr<IPin> Pin(IBaseFilter* filter, const wchar_t* id) {
  ComPtr<IPin> pin;
  filter->FindPin(id, pin.ReleaseAndGetAddressOf());
  return pin;
}

}  // namespace

TEST_F(FilterKit, FiltersAndPinsAnswerTheirInterfacesOnly) {
  auto filter = Adopt<IBaseFilter>(new PassThrough);
  // One interface and whether the filter, its input pin and its output pin should answer for it.
  struct Row {
    const IID* iid;
    bool filter, input, output;
  };
  // The two pins differ in IMemInputPin alone, which belongs to the receiving side. The last six
  // rows expect a refusal from all three objects, since a caller that is given an interface will
  // go on to use it.
  const Row rows[] = {
      {&IID_IUnknown, true, true, true},
      {&IID_IBaseFilter, true, false, false},
      {&IID_IMediaFilter, true, false, false},
      {&IID_IPersist, true, false, false},
      {&IID_IPin, false, true, true},
      {&IID_IMemInputPin, false, true, false},
      {&IID_IAMFilterMiscFlags, false, false, false},
      {&IID_IMediaPosition, false, false, false},
      {&IID_IMediaSeeking, false, false, false},
      {&IID_IReferenceClock, false, false, false},
      {&IID_IQualityControl, false, false, false},
      {&IID_IKsPropertySet, false, false, false},
  };
  ComPtr<IPin> in = Pin(filter.get(), L"In");
  ComPtr<IPin> out = Pin(filter.get(), L"Out");
  ASSERT_TRUE(in && out);
  for (const Row& row : rows) {
    EXPECT_TRUE(AnswersInterface(filter.get(), *row.iid, row.filter));
    EXPECT_TRUE(AnswersInterface(in.get(), *row.iid, row.input));
    EXPECT_TRUE(AnswersInterface(out.get(), *row.iid, row.output));
  }
}

TEST_F(FilterKit, EveryInterfaceOfAnObjectLeadsBackToOneIdentity) {
  auto filter = Adopt<IBaseFilter>(new PassThrough);
  ComPtr<IMediaFilter> media;
  ComPtr<IPersist> persist;
  ASSERT_EQ(filter.As(IID_IMediaFilter, &media), S_OK);
  ASSERT_EQ(filter.As(IID_IPersist, &persist), S_OK);
  // COM requires QueryInterface for IUnknown to give the same pointer whichever interface of an
  // object it is asked through, so comparing these pointers compares objects. Identity keeps no
  // reference; the filter variable keeps this one valid.
  IUnknown* self = Identity(filter.get());
  EXPECT_EQ(Identity(media.get()), self);
  EXPECT_EQ(Identity(persist.get()), self);

  ComPtr<IPin> in = Pin(filter.get(), L"In");
  ComPtr<IMemInputPin> transport;
  ASSERT_EQ(in.As(IID_IMemInputPin, &transport), S_OK);
  // The transport interface is part of the input pin, whereas the pins are objects apart from the
  // filter and from each other.
  EXPECT_EQ(Identity(transport.get()), Identity(in.get()));
  EXPECT_NE(Identity(in.get()), self);
  EXPECT_NE(Identity(in.get()), Identity(Pin(filter.get(), L"Out").get()));

  CLSID clsid{};
  EXPECT_EQ(persist->GetClassID(&clsid), S_OK);
  EXPECT_NE(clsid, GUID_NULL);
}

// The sequence of Wine's quartz tests: pins and enumerators count on the filter.
TEST_F(FilterKit, ReferenceCountsFollowThePinsAndEnumerators) {
  // Raw pointers, because the test reads the counts that Release returns and needs to choose the
  // moment of each release.
  IBaseFilter* filter = new PassThrough;
  EXPECT_EQ(RefCount(filter), 1u);

  IEnumPins* pins = nullptr;
  ASSERT_EQ(filter->EnumPins(&pins), S_OK);
  // The enumerator holds one reference on the filter, while its own count starts at 1 and is kept
  // apart.
  EXPECT_EQ(RefCount(filter), 2u);
  EXPECT_EQ(RefCount(pins), 1u);

  IPin* first = nullptr;
  ASSERT_EQ(pins->Next(1, &first, nullptr), S_OK);
  // The creator, the enumerator and the pin make 3. The pin has no count of its own: a reference
  // on it is one on the filter, so asking the pin gives 3 as well.
  EXPECT_EQ(RefCount(filter), 3u);
  EXPECT_EQ(RefCount(first), 3u);
  EXPECT_EQ(RefCount(pins), 1u);

  IEnumPins* clone = nullptr;
  ASSERT_EQ(pins->Clone(&clone), S_OK);
  // The clone holds the filter just as the first enumerator does, which makes 4. With both
  // enumerators gone, the creator and the pin are left.
  EXPECT_EQ(RefCount(filter), 4u);
  EXPECT_EQ(RefCount(clone), 1u);
  EXPECT_EQ(clone->Release(), 0u);
  EXPECT_EQ(pins->Release(), 0u);
  EXPECT_EQ(RefCount(filter), 2u);

  IEnumMediaTypes* types = nullptr;
  ASSERT_EQ(first->EnumMediaTypes(&types), S_OK);
  // An enumerator of media types also keeps the filter alive, for as long as it exists.
  EXPECT_EQ(RefCount(filter), 3u);
  EXPECT_EQ(types->Release(), 0u);

  PIN_INFO info{};
  ASSERT_EQ(first->QueryPinInfo(&info), S_OK);
  EXPECT_EQ(info.pFilter, filter);
  EXPECT_EQ(info.dir, PINDIR_INPUT);
  EXPECT_STREQ(info.achName, L"In");
  // QueryPinInfo hands out pFilter with a reference that the caller must release, hence 3 until
  // the next line.
  EXPECT_EQ(RefCount(filter), 3u);
  info.pFilter->Release();

  FILTER_INFO filterInfo{};
  ASSERT_EQ(filter->QueryFilterInfo(&filterInfo), S_OK);
  // Outside a graph there is no graph pointer, and so nothing to release after this call.
  EXPECT_EQ(filterInfo.pGraph, nullptr);

  // Releasing the pin reports the shared count, where the creator's reference is the one left.
  EXPECT_EQ(first->Release(), 1u);
  EXPECT_EQ(kit_test::liveFilters.load(), 1);
  EXPECT_EQ(filter->Release(), 0u);
  EXPECT_EQ(kit_test::liveFilters.load(), 0);
}

TEST_F(FilterKit, APinAloneKeepsItsFilterAlive) {
  IBaseFilter* filter = new CountingSource(kSize, 1);
  IPin* pin = nullptr;
  ASSERT_EQ(filter->FindPin(L"Out", &pin), S_OK);
  // The count that is left is the pin's. The filter must live on, because the pin is part of it
  // and is still used below.
  EXPECT_EQ(filter->Release(), 1u);
  EXPECT_EQ(kit_test::liveFilters.load(), 1);
  PIN_DIRECTION direction{};
  EXPECT_EQ(pin->QueryDirection(&direction), S_OK);
  EXPECT_EQ(direction, PINDIR_OUTPUT);
  EXPECT_EQ(pin->Release(), 0u);
  EXPECT_EQ(kit_test::liveFilters.load(), 0);

  // An address that is not null, so the check below can tell a cleared result from one left
  // untouched.
  IPin* missing = reinterpret_cast<IPin*>(0x1);
  auto other = Adopt<IBaseFilter>(new CountingSource(kSize, 1));
  EXPECT_EQ(other->FindPin(L"In", &missing), VFW_E_NOT_FOUND);
  EXPECT_EQ(missing, nullptr);
}

TEST_F(FilterKit, EnumeratorsStepSkipResetAndClone) {
  auto filter = Adopt<IBaseFilter>(new PassThrough);
  ComPtr<IEnumPins> pins;
  ASSERT_EQ(filter->EnumPins(pins.ReleaseAndGetAddressOf()), S_OK);
  IPin* got[3] = {};
  // A value no call here can produce, so a count that is not written shows up.
  ULONG fetched = 99;
  // Three are asked for and the filter has two pins. A short answer is S_FALSE with the true
  // count, and each pin received carries a reference to release.
  EXPECT_EQ(pins->Next(3, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 2u);
  for (ULONG i = 0; i < fetched; ++i) got[i]->Release();
  EXPECT_EQ(pins->Next(1, got, &fetched), S_FALSE);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(pins->Reset(), S_OK);
  // The clone is made after the skip and must start from the same position, so its first pin is
  // the output.
  EXPECT_EQ(pins->Skip(1), S_OK);
  ComPtr<IEnumPins> clone;
  ASSERT_EQ(pins->Clone(clone.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IPin> second;
  ASSERT_EQ(clone->Next(1, second.ReleaseAndGetAddressOf(), nullptr), S_OK);
  EXPECT_EQ(Identity(second.get()), Identity(Pin(filter.get(), L"Out").get()));
  // One pin is left at this position, so skipping two runs past the end.
  EXPECT_EQ(pins->Skip(2), S_FALSE);
  // Asking for more than one without a place for the count is refused, since the caller could not
  // learn how many pointers were filled in.
  EXPECT_EQ(pins->Next(2, got, nullptr), E_INVALIDARG);

  auto source = Adopt<IBaseFilter>(new CountingSource(kSize, 1));
  ComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(Pin(source.get(), L"Out")->EnumMediaTypes(types.ReleaseAndGetAddressOf()), S_OK);
  AM_MEDIA_TYPE* offered[2] = {};
  EXPECT_EQ(types->Next(2, offered, &fetched), S_FALSE);
  ASSERT_EQ(fetched, 1u);
  // The type and its format block belong to the caller. The wrapper frees them however the test
  // ends.
  dshow::TaskMediaType type(offered[0]);
  dshow::VideoSize size{};
  EXPECT_TRUE(dshow::ReadI420VideoType(*type, &size));
  EXPECT_EQ(size.width, kSize.width);
  EXPECT_EQ(size.height, kSize.height);
  EXPECT_EQ(type->lSampleSize, static_cast<ULONG>(kImageSize));
  EXPECT_EQ(types->Reset(), S_OK);
  EXPECT_EQ(types->Skip(1), S_OK);
  // The source offers a single type. The first Skip passes it and the second finds nothing left.
  EXPECT_EQ(types->Skip(1), S_FALSE);

  // A transform's output offers nothing until its input knows the type.
  ComPtr<IEnumMediaTypes> none;
  ASSERT_EQ(Pin(filter.get(), L"Out")->EnumMediaTypes(none.ReleaseAndGetAddressOf()), S_OK);
  AM_MEDIA_TYPE* nothing = nullptr;
  EXPECT_EQ(none->Next(1, &nothing, nullptr), S_FALSE);
}

// Every out or in pointer a method needs is checked: null answers E_POINTER,
// takes no reference and touches nothing.
TEST_F(FilterKit, NullPointersAreRefusedWithEPointer) {
  auto filter = Adopt<IBaseFilter>(new PassThrough);
  ComPtr<IPin> in = Pin(filter.get(), L"In");
  ComPtr<IPin> out = Pin(filter.get(), L"Out");
  ASSERT_TRUE(in && out);
  ComPtr<IMemInputPin> transport;
  ASSERT_EQ(in.As(IID_IMemInputPin, &transport), S_OK);
  ComPtr<IEnumPins> pins;
  ASSERT_EQ(filter->EnumPins(pins.ReleaseAndGetAddressOf()), S_OK);
  ComPtr<IEnumMediaTypes> types;
  ASSERT_EQ(in->EnumMediaTypes(types.ReleaseAndGetAddressOf()), S_OK);
  // A complete and valid type, so that in the cases which pass it the null pointer is the one
  // thing wrong.
  dshow::MediaType type;
  ASSERT_EQ(dshow::MakeI420VideoType(kSize.width, kSize.height, kImageSize, 0, &type), S_OK);
  IPin* pin = nullptr;
  ULONG fetched = 0;
  long processed = 0;

  // The name is printed on failure, since a table of lambdas would not show which call went wrong.
  struct Case {
    const char* call;
    std::function<HRESULT()> run;
  };
  const Case cases[] = {
      {"IBaseFilter::QueryInterface", [&] { return filter->QueryInterface(IID_IBaseFilter, nullptr); }},
      {"IBaseFilter::EnumPins", [&] { return filter->EnumPins(nullptr); }},
      {"IBaseFilter::FindPin, no result", [&] { return filter->FindPin(L"In", nullptr); }},
      {"IBaseFilter::FindPin, no id", [&] { return filter->FindPin(nullptr, &pin); }},
      {"IBaseFilter::GetState", [&] { return filter->GetState(0, nullptr); }},
      {"IBaseFilter::QueryFilterInfo", [&] { return filter->QueryFilterInfo(nullptr); }},
      {"IBaseFilter::GetClassID", [&] { return filter->GetClassID(nullptr); }},
      {"IBaseFilter::GetSyncSource", [&] { return filter->GetSyncSource(nullptr); }},
      {"IEnumPins::Next", [&] { return pins->Next(1, nullptr, nullptr); }},
      {"IEnumPins::Next, counted", [&] { return pins->Next(1, nullptr, &fetched); }},
      {"IEnumPins::Clone", [&] { return pins->Clone(nullptr); }},
      {"IPin::QueryInterface", [&] { return in->QueryInterface(IID_IPin, nullptr); }},
      {"IPin::QueryPinInfo", [&] { return in->QueryPinInfo(nullptr); }},
      {"IPin::QueryDirection", [&] { return out->QueryDirection(nullptr); }},
      {"IPin::QueryId", [&] { return out->QueryId(nullptr); }},
      {"IPin::ConnectedTo", [&] { return out->ConnectedTo(nullptr); }},
      {"IPin::ConnectionMediaType", [&] { return out->ConnectionMediaType(nullptr); }},
      {"IPin::QueryAccept", [&] { return in->QueryAccept(nullptr); }},
      {"IPin::EnumMediaTypes", [&] { return in->EnumMediaTypes(nullptr); }},
      {"IPin::Connect", [&] { return out->Connect(nullptr, &type.get()); }},
      {"IPin::ReceiveConnection, no pin", [&] { return in->ReceiveConnection(nullptr, &type.get()); }},
      {"IPin::ReceiveConnection, no type", [&] { return in->ReceiveConnection(out.get(), nullptr); }},
      {"IEnumMediaTypes::Next", [&] { return types->Next(1, nullptr, nullptr); }},
      {"IEnumMediaTypes::Next, counted", [&] { return types->Next(1, nullptr, &fetched); }},
      {"IEnumMediaTypes::Clone", [&] { return types->Clone(nullptr); }},
      {"IMemInputPin::GetAllocator", [&] { return transport->GetAllocator(nullptr); }},
      {"IMemInputPin::NotifyAllocator", [&] { return transport->NotifyAllocator(nullptr, FALSE); }},
      {"IMemInputPin::GetAllocatorRequirements", [&] { return transport->GetAllocatorRequirements(nullptr); }},
      {"IMemInputPin::Receive", [&] { return transport->Receive(nullptr); }},
      {"IMemInputPin::ReceiveMultiple", [&] { return transport->ReceiveMultiple(nullptr, 1, &processed); }},
  };
  // Taken once all pointers are set up, as the baseline for the loop. References on pins count on
  // the filter, so this one number also covers calls made on either pin.
  const ULONG filterRefs = RefCount(filter.get());
  const ULONG pinsRefs = RefCount(pins.get());
  const ULONG typesRefs = RefCount(types.get());
  for (const Case& c : cases) {
    EXPECT_EQ(c.run(), E_POINTER) << c.call;
    EXPECT_EQ(RefCount(filter.get()), filterRefs) << c.call;
  }
  // The enumerators keep counts of their own, which the filter's count would not reveal.
  EXPECT_EQ(RefCount(pins.get()), pinsRefs);
  EXPECT_EQ(RefCount(types.get()), typesRefs);

  // An out pointer that is given is cleared even when another argument is missing.
  pin = reinterpret_cast<IPin*>(0x1);
  EXPECT_EQ(filter->FindPin(nullptr, &pin), E_POINTER);
  EXPECT_EQ(pin, nullptr);
}

TEST_F(FilterKit, MediaTypeCopiesOwnTheirFormatAndReference) {
  dshow::MediaType original;
  // The image size follows the same rule as above: 64 * 32 * 3 / 2 = 3072.
  ASSERT_EQ(dshow::MakeI420VideoType(64, 32, 3072, 400000, &original), S_OK);
  auto filter = Adopt<IBaseFilter>(new PassThrough);
  // Assigning the raw pointer takes no reference, so the AddRef below gives the media type the one
  // it releases when it is cleared.
  original->pUnk = filter.get();
  filter->AddRef();
  EXPECT_EQ(RefCount(filter.get()), 2u);
  {
    dshow::MediaType copy;
    ASSERT_EQ(copy.Set(original.get()), S_OK);
    // The format block must be a copy in memory of its own, otherwise both types would free the
    // same block.
    EXPECT_NE(copy->pbFormat, original->pbFormat);
    EXPECT_EQ(copy->cbFormat, original->cbFormat);
    EXPECT_EQ(std::memcmp(copy->pbFormat, original->pbFormat, copy->cbFormat), 0);
    // The variable, the original and the copy each hold the filter. The task type below makes it
    // 4, and leaving the block takes it back to 2.
    EXPECT_EQ(RefCount(filter.get()), 3u);
    dshow::TaskMediaType task(dshow::CreateTaskMediaType(copy.get()));
    EXPECT_EQ(RefCount(filter.get()), 4u);
  }
  EXPECT_EQ(RefCount(filter.get()), 2u);
  original.Clear();
  EXPECT_EQ(RefCount(filter.get()), 1u);
  EXPECT_EQ(original->pbFormat, nullptr);
}

TEST_F(FilterKit, TheGraphJoinsWithoutAReferenceAndNamesTheFilter) {
  ComPtr<IGraphBuilder> graph;
  ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                             graph.ReleaseAndGetVoidAddress()),
            S_OK);
  auto filter = Adopt<IBaseFilter>(new CountingSource(kSize, 1));
  // Whether joining leaves the graph's count alone is judged against the count before AddFilter.
  ULONG graphRefs = RefCount(graph.get());
  ASSERT_EQ(graph->AddFilter(filter.get(), L"Counting source"), S_OK);
  // The graph holds a reference on the filter. If the filter held one in return, the two would
  // keep each other alive for good.
  EXPECT_EQ(RefCount(graph.get()), graphRefs);
  EXPECT_EQ(RefCount(filter.get()), 2u);

  FILTER_INFO info{};
  ASSERT_EQ(filter->QueryFilterInfo(&info), S_OK);
  EXPECT_STREQ(info.achName, L"Counting source");
  EXPECT_EQ(Identity(info.pGraph), Identity(graph.get()));
  // The graph pointer in FILTER_INFO comes with a reference even though the filter itself keeps
  // none, so the caller gives it back.
  info.pGraph->Release();

  ASSERT_EQ(graph->RemoveFilter(filter.get()), S_OK);
  EXPECT_EQ(RefCount(filter.get()), 1u);
  ASSERT_EQ(filter->QueryFilterInfo(&info), S_OK);
  EXPECT_EQ(info.pGraph, nullptr);
}

namespace {

// Source -> pass-through -> Sample Grabber -> Null Renderer, clock off.
struct KitGraph {
  ComPtr<IGraphBuilder> graph;
  ComPtr<IMediaControl> control;
  ComPtr<IMediaEvent> events;
  // Plain pointers for the methods that no COM interface offers. The ComPtr members below own the
  // same objects, so these stay valid as long as the graph struct does.
  CountingSource* source = nullptr;
  PassThrough* transform = nullptr;
  ComPtr<IBaseFilter> sourceFilter, transformFilter;
  GrabberTail tail;
  // Guards samples, which the grabber's callback fills while the graph runs and the test empties.
  std::mutex lock;
  std::vector<std::vector<BYTE>> samples;

  // Stops at the first failure and returns it. The connections are made from the source downwards
  // because the transform's output has no type to offer before its input is connected.
  HRESULT Build(int frames) {
    HRESULT hr = CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  graph.ReleaseAndGetVoidAddress());
    if (FAILED(hr)) return hr;
    graph.As(IID_IMediaControl, &control);
    graph.As(IID_IMediaEvent, &events);
    source = new CountingSource(kSize, frames);
    sourceFilter = Adopt<IBaseFilter>(source);
    transform = new PassThrough;
    transformFilter = Adopt<IBaseFilter>(transform);
    // The callback keeps this, so the struct must stay in place and outlive the streaming. The
    // destructor stops the graph for that reason.
    auto callback = Adopt(new GrabberCallback([this](double, const BYTE* data, long length) {
      std::lock_guard<std::mutex> hold(lock);
      samples.emplace_back(data, data + length);
    }));
    if (FAILED(hr = graph->AddFilter(sourceFilter.get(), L"Source"))) return hr;
    if (FAILED(hr = graph->AddFilter(transformFilter.get(), L"Pass"))) return hr;
    if (FAILED(hr = AddGrabberTail(graph.get(), callback.get(), &tail))) return hr;
    if (FAILED(hr = ConnectFilters(graph.get(), sourceFilter.get(), transformFilter.get()))) return hr;
    if (FAILED(hr = ConnectFilters(graph.get(), transformFilter.get(), tail.grabber.get()))) return hr;
    if (FAILED(hr = ConnectFilters(graph.get(), tail.grabber.get(), tail.renderer.get()))) return hr;
    return RemoveReferenceClock(graph.get());
  }

  // Moving the list out leaves the member empty, so the next run collects from nothing and is
  // compared on its own.
  std::vector<std::vector<BYTE>> TakeSamples() {
    std::lock_guard<std::mutex> hold(lock);
    return std::move(samples);
  }

  ~KitGraph() {
    // Stops streaming while the members the callback uses still exist. The control is null when
    // Build failed early.
    if (control) control->Stop();
  }
};

// Sample i must be 768 bytes, all equal to SampleByte(i), so a lost, repeated or reordered sample
// shows as a mismatch. A fatal assertion leaves this helper but not the test that called it.
void ExpectCountingSamples(const std::vector<std::vector<BYTE>>& samples, int frames) {
  ASSERT_EQ(samples.size(), static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i) {
    ASSERT_EQ(samples[i].size(), static_cast<size_t>(kImageSize)) << i;
    EXPECT_EQ(samples[i], std::vector<BYTE>(kImageSize, kit_test::SampleByte(i))) << "sample " << i;
  }
}

}  // namespace

TEST_F(FilterKit, SamplesFlowFromSourceThroughTransformAcrossRuns) {
  constexpr int kFrames = 40;
  KitGraph g;
  ASSERT_EQ(g.Build(kFrames), S_OK);

  // The transform's input lends its allocator upstream; the grabber offers
  // none, so the transform's output made a memory allocator of its own.
  ComPtr<IMemAllocator> lent;
  ASSERT_EQ(g.transform->input().GetAllocator(lent.ReleaseAndGetAddressOf()), S_OK);
  // Both ends of a connection have to use one allocator, and here it is the one the input pin
  // lends.
  EXPECT_EQ(g.source->output().allocator(), lent.get());
  ASSERT_NE(g.transform->output().allocator(), nullptr);
  EXPECT_NE(g.transform->output().allocator(), lent.get());
  ALLOCATOR_PROPERTIES props{};
  ASSERT_EQ(g.transform->output().allocator()->GetProperties(&props), S_OK);
  // The size granted may be larger than asked, but a whole image of 768 bytes has to fit.
  EXPECT_GE(props.cbBuffer, kImageSize);

  AM_MEDIA_TYPE upstream{}, downstream{};
  ASSERT_EQ(Pin(g.transformFilter.get(), L"In")->ConnectionMediaType(&upstream), S_OK);
  ASSERT_EQ(Pin(g.transformFilter.get(), L"Out")->ConnectionMediaType(&downstream), S_OK);
  EXPECT_EQ(upstream.subtype, downstream.subtype);
  EXPECT_EQ(upstream.cbFormat, downstream.cbFormat);
  // ConnectionMediaType returns copies, and their format blocks belong to the caller.
  dshow::FreeMediaTypeContents(upstream);
  dshow::FreeMediaTypeContents(downstream);

  for (int run = 0; run < 3; ++run) {
    SCOPED_TRACE(run);
    // A completion event left over from the run before would end the wait below before this run is
    // through.
    DrainEvents(g.events.get());
    // Run may answer S_FALSE while the change of state is still under way, so success codes other
    // than S_OK pass.
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    ASSERT_TRUE(WaitForCompletion(g.events.get(), kStreamTimeoutMs));
    ASSERT_EQ(g.control->Stop(), S_OK);
    EXPECT_FALSE(g.source->streaming());
    // The transform counts over its whole life: 40, 80 and 120 after the three runs. The samples
    // start again from byte pattern 0 in each run.
    EXPECT_EQ(g.transform->received(), kFrames * (run + 1));
    ExpectCountingSamples(g.TakeSamples(), kFrames);
  }
}

TEST_F(FilterKit, StopEndsAnEndlessStreamAndEveryRunRestartsIt) {
  KitGraph g;
  ASSERT_EQ(g.Build(kit_test::kEndless), S_OK);
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE(run);
    ASSERT_TRUE(SUCCEEDED(g.control->Run()));
    DWORD start = GetTickCount();
    while (g.source->delivered() < 10 && GetTickCount() - start < kStreamTimeoutMs) Sleep(1);
    EXPECT_TRUE(g.source->streaming());
    ASSERT_EQ(g.control->Stop(), S_OK);
    // Stop must not return while the source is still sending. After it the collected samples can
    // be read as a finished list.
    EXPECT_FALSE(g.source->streaming());
    std::vector<std::vector<BYTE>> samples = g.TakeSamples();
    ASSERT_GE(samples.size(), 10u);
    // An endless source may send more than 10 before the stop takes hold, and how many varies. The
    // first 10 must always be samples 0 to 9.
    samples.resize(10);
    ExpectCountingSamples(samples, 10);
  }
}

TEST_F(FilterKit, TheStreamingThreadEndsOnItsOwnWhenDeliveryFails) {
  KitGraph g;
  ASSERT_EQ(g.Build(kit_test::kEndless), S_OK);
  ASSERT_TRUE(SUCCEEDED(g.control->Run()));
  DWORD start = GetTickCount();
  while (g.source->delivered() < 3 && GetTickCount() - start < kStreamTimeoutMs) Sleep(1);
  // The stream has to be running here, or the wait for its end below would prove nothing.
  ASSERT_TRUE(g.source->streaming());

  // The transform alone stops: its Receive now answers VFW_E_WRONG_STATE.
  ASSERT_EQ(g.transformFilter->Stop(), S_OK);
  // The test waits instead of stopping the source, because Stop would end the thread by itself and
  // hide whether the failed delivery did.
  start = GetTickCount();
  while (g.source->streaming() && GetTickCount() - start < kStreamTimeoutMs) Sleep(1);
  EXPECT_FALSE(g.source->streaming());
  FILTER_STATE state{};
  ASSERT_EQ(g.sourceFilter->GetState(0, &state), S_OK);
  // The end of the thread is no change of state: the source stays running until the graph stops
  // it.
  EXPECT_EQ(state, State_Running);
  ASSERT_EQ(g.control->Stop(), S_OK);
}

namespace {

constexpr CLSID kOfferingSourceId = {0x6b1f3e2a, 0x6d0c, 0x4c57, {0x9a, 0x51, 0x1e, 0x0c, 0x3a, 0x7b, 0x5d, 0x03}};

// A source whose pin offers an allocator of its own before asking the peer.
class OfferingSource : public dshow::BaseFilter {
 public:
  // Members are built in the order they are declared, so the allocator exists before the pin that
  // will offer it.
  OfferingSource() : BaseFilter(kOfferingSourceId), offered(dshow::MemoryAllocator::Create()), pin_(*this) {}
  int PinCount() const override { return 1; }
  dshow::BasePin* PinAt(int) override { return &pin_; }
  dshow::OutputPin& output() { return pin_; }

  // Public so that the test can compare it with the allocator the connection settled on. The
  // source keeps its reference even when a peer refuses the offer.
  const ComPtr<dshow::MemoryAllocator> offered;

 private:
  class Pin : public dshow::I420OutputPin {
   public:
    explicit Pin(OfferingSource& owner) : I420OutputPin(owner, kSize, 400000, 1), owner_(owner) {}

   protected:
    // Share adds a reference for the caller. Adopt would give away the one that the source still
    // needs.
    ComPtr<IMemAllocator> AllocatorToOffer() override { return ComPtr<IMemAllocator>::Share(owner_.offered.get()); }

   private:
    OfferingSource& owner_;
  };
  Pin pin_;
};

}  // namespace

// A peer that takes any allocator gets the one the pin offers; one that
// brings its own refuses it, and the connection goes through the peer's.
TEST_F(FilterKit, AnOutputPinsOwnAllocatorIsOfferedFirstAndAPeerMayRefuseIt) {
  for (bool peerTakesAny : {true, false}) {
    SCOPED_TRACE(peerTakesAny ? "a peer that takes any allocator" : "a peer that brings its own");
    ComPtr<IGraphBuilder> graph;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               graph.ReleaseAndGetVoidAddress()),
              S_OK);
    auto* source = new OfferingSource;
    ComPtr<IBaseFilter> sourceFilter = Adopt<IBaseFilter>(source);
    // The argument is true for a transform that insists on its own allocator, hence the negation.
    auto* pass = new PassThrough(!peerTakesAny);
    ComPtr<IBaseFilter> passFilter = Adopt<IBaseFilter>(pass);
    ASSERT_EQ(graph->AddFilter(sourceFilter.get(), L"Source"), S_OK);
    ASSERT_EQ(graph->AddFilter(passFilter.get(), L"Pass"), S_OK);
    ASSERT_EQ(ConnectFilters(graph.get(), sourceFilter.get(), passFilter.get()), S_OK);
    IMemAllocator* used = source->output().allocator();
    ComPtr<IMemAllocator> peers;
    // Asking the input pin shows what the receiving side uses, so agreement is checked from both
    // ends and not just from the source's.
    ASSERT_EQ(pass->input().GetAllocator(peers.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(used, peerTakesAny ? static_cast<IMemAllocator*>(source->offered.get()) : peers.get());
    EXPECT_EQ(used, peers.get()) << "both pins use the one allocator";
    // Removing the filters takes their connection apart. Connected pins hold references on each
    // other, and these would otherwise keep both filters alive after the locals are gone.
    graph->RemoveFilter(sourceFilter.get());
    graph->RemoveFilter(passFilter.get());
  }
}

namespace {

// The source connected to the pass-through in a stopped graph, with the pins
// and the transport between them at hand.
class ConnectedPins : public FilterKit {
 protected:
  void SetUp() override {
    // COM has to be initialized first, since Build creates the filter graph through
    // CoCreateInstance.
    FilterKit::SetUp();
    // On the heap so that TearDown can destroy it at a chosen moment, before COM is shut down.
    g_ = std::make_unique<KitGraph>();
    ASSERT_EQ(g_->Build(1), S_OK);
    sourceOut = Pin(g_->sourceFilter.get(), L"Out");
    transformIn = Pin(g_->transformFilter.get(), L"In");
    ASSERT_EQ(transformIn.As(IID_IMemInputPin, &transport), S_OK);
    ASSERT_EQ(dshow::MakeI420VideoType(kSize.width, kSize.height, kImageSize, 0, &same), S_OK);
    // A well-formed type of 64 by 16 with 1536 bytes, so a refusal can only come from its size.
    ASSERT_EQ(dshow::MakeI420VideoType(kSize.width * 2, kSize.height, kImageSize * 2, 0, &bigger), S_OK);
  }
  void TearDown() override {
    // The pins and the transport hold their filters, so they go before the graph, and all of it
    // goes before the base class shuts COM down and counts the live filters.
    transport.Reset();
    transformIn.Reset();
    sourceOut.Reset();
    g_.reset();
    FilterKit::TearDown();
  }

  KitGraph& g() { return *g_; }

  // A buffer of the transport's allocator, which is left decommitted.
  ComPtr<IMediaSample> SampleOfAStoppedAllocator() {
    ComPtr<IMemAllocator> allocator;
    ComPtr<IMediaSample> sample;
    EXPECT_EQ(transport->GetAllocator(allocator.ReleaseAndGetAddressOf()), S_OK);
    // A failed EXPECT does not leave the function, so a missing allocator has to be caught before
    // it is used.
    if (!allocator) return sample;
    EXPECT_EQ(allocator->Commit(), S_OK);
    EXPECT_EQ(allocator->GetBuffer(sample.ReleaseAndGetAddressOf(), nullptr, nullptr, 0), S_OK);
    // The sample stays valid while it is out. It can then be handed to Receive by the test itself,
    // with no source streaming.
    EXPECT_EQ(allocator->Decommit(), S_OK);
    return sample;
  }

  ComPtr<IPin> sourceOut, transformIn;
  ComPtr<IMemInputPin> transport;
  // The type the pins are connected with, and one the source cannot make.
  dshow::MediaType same, bigger;

 private:
  std::unique_ptr<KitGraph> g_;
};

}  // namespace

TEST_F(ConnectedPins, ConnectedPinsRefuseASecondConnectionAndNameTheirPeer) {
  EXPECT_EQ(sourceOut->Connect(transformIn.get(), nullptr), VFW_E_ALREADY_CONNECTED);
  // The type offered is the one already in use, so the existing connection is the one reason to
  // refuse.
  EXPECT_EQ(transformIn->ReceiveConnection(sourceOut.get(), &g().transform->input().connectionType().get()),
            VFW_E_ALREADY_CONNECTED);
  ComPtr<IPin> peer;
  ASSERT_EQ(sourceOut->ConnectedTo(peer.ReleaseAndGetAddressOf()), S_OK);
  EXPECT_EQ(Identity(peer.get()), Identity(transformIn.get()));
}

TEST_F(ConnectedPins, QueryAcceptJudgesTheType) {
  EXPECT_EQ(sourceOut->QueryAccept(&same.get()), S_OK);
  // Declining a valid type is the answer no, S_FALSE, and not an error code.
  EXPECT_EQ(sourceOut->QueryAccept(&bigger.get()), S_FALSE);
}

TEST_F(ConnectedPins, AStoppedInputPinAndAStoppedAllocatorRefuseSamples) {
  ComPtr<IMediaSample> sample = SampleOfAStoppedAllocator();
  ASSERT_TRUE(sample);
  // The sample itself is good. It is refused because the transform is stopped.
  EXPECT_EQ(transport->Receive(sample.get()), VFW_E_WRONG_STATE);
  ComPtr<IMediaSample> none;
  EXPECT_EQ(g().source->output().GetDeliveryBuffer(none.ReleaseAndGetAddressOf()), VFW_E_NOT_COMMITTED);
  // A refused call must leave a null pointer, so a caller cannot take the result for a sample.
  EXPECT_EQ(none.get(), nullptr);
}

TEST_F(ConnectedPins, PinsOfAPausedGraphRefuseToDisconnect) {
  ASSERT_TRUE(SUCCEEDED(g().control->Pause()));
  EXPECT_EQ(sourceOut->Disconnect(), VFW_E_NOT_STOPPED);
  EXPECT_EQ(transformIn->Disconnect(), VFW_E_NOT_STOPPED);
  ASSERT_EQ(g().control->Stop(), S_OK);
  // The two refused calls must have left the connection whole.
  EXPECT_TRUE(g().source->output().IsConnected());
}

TEST_F(ConnectedPins, AnInputPinRejectsSamplesAfterTheEndOfTheStream) {
  ComPtr<IMediaSample> sample = SampleOfAStoppedAllocator();
  ASSERT_TRUE(sample);
  // Pausing the transform alone gets Receive past the check for a stopped filter, so the answer
  // below comes from the end of the stream. The rest of the graph stays stopped.
  ASSERT_EQ(g().transformFilter->Pause(), S_OK);
  // What the stopped grabber answers when it is passed on does not matter here.
  transformIn->EndOfStream();
  EXPECT_EQ(transport->Receive(sample.get()), VFW_E_SAMPLE_REJECTED_EOS);
  ASSERT_EQ(g().transformFilter->Stop(), S_OK);
}

TEST_F(ConnectedPins, AFlushingInputPinDropsSamples) {
  ComPtr<IMediaSample> sample = SampleOfAStoppedAllocator();
  ASSERT_TRUE(sample);
  ASSERT_EQ(g().transformFilter->Pause(), S_OK);
  transformIn->BeginFlush();
  // A sample dropped by a flush is reported with S_FALSE, a success code that tells the sender to
  // stop without treating it as a failure.
  EXPECT_EQ(transport->Receive(sample.get()), S_FALSE);
  transformIn->EndFlush();
  ASSERT_EQ(g().transformFilter->Stop(), S_OK);
}

TEST_F(ConnectedPins, DisconnectedPinsAnswerNotConnectedWithEmptyResults) {
  EXPECT_EQ(sourceOut->Disconnect(), S_OK);
  EXPECT_EQ(sourceOut->Disconnect(), S_FALSE);
  // Each pin lets go of its own side. The source's Disconnect left this one connected, so the
  // answer is S_OK and not S_FALSE.
  EXPECT_EQ(transformIn->Disconnect(), S_OK);
  ComPtr<IPin> peer;
  EXPECT_EQ(sourceOut->ConnectedTo(peer.ReleaseAndGetAddressOf()), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(peer.get(), nullptr);
  AM_MEDIA_TYPE unconnected;
  // Filled with a pattern so that a pbFormat left untouched would not be null. A caller may free
  // the type after a failed call, and must not find a stray pointer there.
  std::memset(&unconnected, 0xAB, sizeof unconnected);
  EXPECT_EQ(sourceOut->ConnectionMediaType(&unconnected), VFW_E_NOT_CONNECTED);
  EXPECT_EQ(unconnected.pbFormat, nullptr);
}

TEST_F(ConnectedPins, AFullyGivenTypeIsTheOnlyOneTriedAndOnlyAnOutputPinConnects) {
  // Both sides have to be disconnected before the pins can be connected anew.
  ASSERT_EQ(sourceOut->Disconnect(), S_OK);
  ASSERT_EQ(transformIn->Disconnect(), S_OK);
  // The source could still make its usual type, but a full type from the caller is binding, so the
  // pin must fail and not fall back on its own.
  EXPECT_TRUE(FAILED(sourceOut->Connect(transformIn.get(), &bigger.get())));
  EXPECT_FALSE(g().source->output().IsConnected());
  // A failed attempt must leave neither pin half connected. The next Connect, with the type the
  // source does make, depends on that.
  EXPECT_FALSE(g().transform->input().IsConnected());
  ASSERT_EQ(sourceOut->Connect(transformIn.get(), &same.get()), S_OK);
  EXPECT_TRUE(g().transform->input().IsConnected());
  // The input pin is connected at this point, yet the answer is E_UNEXPECTED and not
  // VFW_E_ALREADY_CONNECTED: starting a connection is not an input pin's part at all.
  EXPECT_EQ(transformIn->Connect(sourceOut.get(), nullptr), E_UNEXPECTED);
}
