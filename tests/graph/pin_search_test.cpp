// FindFreePin, ConnectPinToFilter and ConnectFilterPair against filters of
// the kit in a real Wine filter graph.
#include "graph/pin_search.h"

#include <gtest/gtest.h>
#include <windows.h>
#include <dshow.h>

#include "common/com_ptr.h"
#include "tests/dshow/com_checks.h"
#include "tests/graph/pin_test_filters.h"

using graph_test::MultiPinFilter;
using graph_test::PinId;

namespace {

// Never dereferenced; it only shows whether FindFreePin writes its output, which must be null
// after a failure.
IPin* const kGarbagePin = reinterpret_cast<IPin*>(0x1);

class PinSearch : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               graph_.ReleaseAndGetVoidAddress()),
              S_OK);
  }
  void TearDown() override {
    // The member would otherwise release the graph in the fixture's destructor, after COM is gone.
    graph_.Reset();
    CoUninitialize();
  }

  // A filter of the given pins, in the graph under name.
  ComPtr<MultiPinFilter> Add(const char* layout, const wchar_t* name, bool acceptingInputs = true) {
    auto filter = ComPtr<MultiPinFilter>::Adopt(new MultiPinFilter(layout, acceptingInputs));
    // EXPECT, because ASSERT macros fit only functions returning void. The graph holds its own
    // reference besides the returned one.
    EXPECT_EQ(graph_->AddFilter(filter.get(), name), S_OK);
    return filter;
  }
  // ConnectDirect puts no filter in between, so a link takes up exactly the two named pins; the
  // null type leaves the format to the pins. A failing ASSERT leaves only this helper, and the
  // test runs on.
  void Link(IPin* out, IPin* in) { ASSERT_EQ(graph_->ConnectDirect(out, in, nullptr), S_OK); }

  static bool IsConnectedTo(IPin* pin, IPin* peer) {
    ComPtr<IPin> got;
    return SUCCEEDED(pin->ConnectedTo(got.ReleaseAndGetAddressOf())) && got.get() == peer;
  }
  static bool IsFree(IPin* pin) {
    ComPtr<IPin> got;
    return FAILED(pin->ConnectedTo(got.ReleaseAndGetAddressOf()));
  }

  ComPtr<IGraphBuilder> graph_;
};

}  // namespace

// The layout makes the pins Out0, In0, Out1, In1, Out2. Each round finds the first free output and
// then links it, so round 1 has to pass the connected Out0 and then In0 before it answers Out1.
// After three links no output is free and the search must fail with a null pin.
TEST_F(PinSearch, TakesTheFirstFreePinOfTheDirectionAndSkipsConnectedOnes) {
  ComPtr<MultiPinFilter> filter = Add("oioio", L"several");
  ComPtr<MultiPinFilter> sink = Add("iii", L"sink");
  ComPtr<MultiPinFilter> source = Add("o", L"source");
  const wchar_t* expected[] = {L"Out0", L"Out1", L"Out2"};
  for (int connected = 0; connected < 3; ++connected) {
    // Read afresh in each round, because the link at its end changes both counts.
    const ULONG filterRefs = RefCount(filter.get());
    const ULONG sinkRefs = RefCount(sink.get());
    IPin* pin = kGarbagePin;
    ASSERT_EQ(FindFreePin(filter.get(), PINDIR_OUTPUT, &pin), S_OK);
    EXPECT_EQ(PinId(pin), expected[connected]);
    // One reference for the caller, and none left behind by the pins passed over.
    EXPECT_EQ(RefCount(filter.get()), filterRefs + 1);
    pin->Release();
    EXPECT_EQ(RefCount(filter.get()), filterRefs);
    EXPECT_EQ(RefCount(sink.get()), sinkRefs) << "a connected peer's reference is given back";
    Link(filter->Output(connected), sink->Input(connected));
  }
  const ULONG refsConnected = RefCount(filter.get());
  const ULONG sinkRefsConnected = RefCount(sink.get());
  IPin* pin = kGarbagePin;
  EXPECT_EQ(FindFreePin(filter.get(), PINDIR_OUTPUT, &pin), E_FAIL);
  EXPECT_EQ(pin, nullptr);
  EXPECT_EQ(RefCount(filter.get()), refsConnected);
  EXPECT_EQ(RefCount(sink.get()), sinkRefsConnected);

  // Inputs are searched the same way; outputs in between are passed over.
  ASSERT_EQ(FindFreePin(filter.get(), PINDIR_INPUT, &pin), S_OK);
  EXPECT_EQ(PinId(pin), L"In0");
  pin->Release();
  Link(source->Output(0), filter->Input(0));
  ASSERT_EQ(FindFreePin(filter.get(), PINDIR_INPUT, &pin), S_OK);
  EXPECT_EQ(PinId(pin), L"In1");
  pin->Release();
}

TEST_F(PinSearch, FailsWithoutAPinOrWhenThePinsCannotBeListed) {
  ComPtr<MultiPinFilter> pinless = Add("", L"pinless");
  ComPtr<MultiPinFilter> outputsOnly = Add("oo", L"outputs");
  ComPtr<MultiPinFilter> unlisted = Add("io", L"unlisted");
  // Set after the filter joined the graph. It has a free input, so only the failed listing can
  // explain the error, which must come back unchanged instead of as E_FAIL.
  unlisted->enumPinsResult = E_OUTOFMEMORY;

  struct Case {
    IBaseFilter* filter;
    PIN_DIRECTION direction;
    HRESULT expected;
  } cases[] = {
      {pinless.get(), PINDIR_OUTPUT, E_FAIL},
      {outputsOnly.get(), PINDIR_INPUT, E_FAIL},
      {unlisted.get(), PINDIR_INPUT, E_OUTOFMEMORY},
  };
  for (const Case& c : cases) {
    IPin* pin = kGarbagePin;
    EXPECT_EQ(FindFreePin(c.filter, c.direction, &pin), c.expected);
    EXPECT_EQ(pin, nullptr);
  }
}

TEST_F(PinSearch, ConnectFilterPairJoinsTheFirstFreeOutputToTheFirstFreeInput) {
  ComPtr<MultiPinFilter> up = Add("oo", L"up");
  ComPtr<MultiPinFilter> down = Add("ii", L"down");
  ComPtr<MultiPinFilter> other = Add("io", L"other");
  // Takes Out0 of up and In0 of down through a third filter, so that the first free pair is Out1
  // and In1.
  Link(up->Output(0), other->Input(0));
  Link(other->Output(0), down->Input(0));

  ASSERT_EQ(ConnectFilterPair(graph_.get(), up.get(), down.get()), S_OK);
  EXPECT_TRUE(IsConnectedTo(up->Output(1), down->Input(1)));

  // Now every input of down is taken, and so is every output of up.
  ComPtr<MultiPinFilter> spare = Add("oi", L"spare");
  // spare has a free pin each way, so each failure is owed to the full side, and must leave spare
  // untouched.
  EXPECT_EQ(ConnectFilterPair(graph_.get(), spare.get(), down.get()), E_FAIL);
  EXPECT_EQ(ConnectPinToFilter(graph_.get(), spare->Output(0), down.get()), E_FAIL);
  EXPECT_EQ(ConnectFilterPair(graph_.get(), up.get(), spare.get()), E_FAIL);
  EXPECT_TRUE(IsFree(spare->Output(0)));
  EXPECT_TRUE(IsFree(spare->Input(0)));
}

TEST_F(PinSearch, ConnectPinToFilterAnswersWhatTheGraphAnswers) {
  ComPtr<MultiPinFilter> up = Add("o", L"up");
  ComPtr<MultiPinFilter> picky = Add("i", L"picky", false);
  ComPtr<MultiPinFilter> willing = Add("i", L"willing");

  // The graph's own answer is measured, not written down, and both helpers must pass it on. Each
  // refused attempt has to leave the output free, so the next starts from the same state.
  const HRESULT direct = graph_->Connect(up->Output(0), picky->Input(0));
  ASSERT_TRUE(FAILED(direct));
  EXPECT_EQ(ConnectPinToFilter(graph_.get(), up->Output(0), picky.get()), direct);
  EXPECT_EQ(ConnectFilterPair(graph_.get(), up.get(), picky.get()), direct);
  EXPECT_TRUE(IsFree(up->Output(0)));

  // The same output now connects, so the refusals came from picky alone.
  EXPECT_EQ(ConnectPinToFilter(graph_.get(), up->Output(0), willing.get()), S_OK);
  EXPECT_TRUE(IsConnectedTo(up->Output(0), willing->Input(0)));
}

TEST_F(PinSearch, ConnectionsRefuseNullArguments) {
  ComPtr<MultiPinFilter> up = Add("o", L"up");
  ComPtr<MultiPinFilter> down = Add("i", L"down");
  IGraphBuilder* g = graph_.get();
  IPin* out = up->Output(0);
  // One argument is null at a time and the other two are valid, so each E_POINTER is owed to that
  // one.
  EXPECT_EQ(ConnectPinToFilter(nullptr, out, down.get()), E_POINTER);
  EXPECT_EQ(ConnectPinToFilter(g, nullptr, down.get()), E_POINTER);
  EXPECT_EQ(ConnectPinToFilter(g, out, nullptr), E_POINTER);
  EXPECT_EQ(ConnectFilterPair(nullptr, up.get(), down.get()), E_POINTER);
  EXPECT_EQ(ConnectFilterPair(g, nullptr, down.get()), E_POINTER);
  EXPECT_EQ(ConnectFilterPair(g, up.get(), nullptr), E_POINTER);
  EXPECT_TRUE(IsFree(out));
}
