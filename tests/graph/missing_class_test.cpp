// Graph assembly when a class it creates is not available, made so for the
// one test through the class's TreatAs key. Machine-wide: an isolated prefix.
#include <gtest/gtest.h>
#include <windows.h>
#include <dshow.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "encoder_filter.h"
#include "api/session.h"
#include "common/com_ptr.h"
#include "graph/assemble_graph.h"
#include "tests/graph/graph_test_session.h"

EXTERN_C const CLSID CLSID_SampleGrabber;
EXTERN_C const CLSID CLSID_NullRenderer;

namespace {

// A row names the class to hide and the state assembly must leave. fieldsSet is compared with the
// text of FieldsSet, so its names need the same order and single spaces, while filtersInGraph may
// be in any order.
struct MissingCase {
  const char* name;
  const CLSID* missing;
  const char* fieldsSet;
  std::vector<const wchar_t*> filtersInGraph;
  bool frameDriven;
};

// Googletest finds this by argument lookup and prints the case name instead of the bytes of the
// struct.
void PrintTo(const MissingCase& c, std::ostream* out) { *out << c.name; }

// Holds the class of each row below; a new row needs its class here too, or a crashed run would
// leave that class redirected.
const CLSID* const kTouchedClasses[] = {&CLSID_FilterGraph, &CLSID_SampleGrabber, &CLSID_AtiVideoEncoder,
                                        &CLSID_NullRenderer};

class MissingClass : public AssemblyTest, public testing::WithParamInterface<MissingCase> {
 protected:
  void SetUp() override {
    // Clears all four, not just this case's, since a key left by another case would make assembly
    // stop at the wrong step.
    for (const CLSID* clsid : kTouchedClasses) ScopedMissingClass::RemoveLeftover(*clsid);
    AssemblyTest::SetUp();
  }
};

std::vector<std::wstring> Sorted(std::vector<std::wstring> names) {
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST_P(MissingClass, AssemblyFailsAtItsStepKeepingWhatCameBefore) {
  const MissingCase& c = GetParam();
  {
    ScopedMissingClass missing(*c.missing);
    FrameWatchdog watchdog;
    EXPECT_FALSE(AssembleGraph(session()));
    EXPECT_FALSE(watchdog.fired());
  }
  const GraphHandles& g = graph();
  EXPECT_EQ(FieldsSet(&graph()), c.fieldsSet);
  EXPECT_EQ(Sorted(FilterNames(g.graphBuilder.get())),
            Sorted(std::vector<std::wstring>(c.filtersInGraph.begin(), c.filtersInGraph.end())));
  EXPECT_EQ(SetItemLineCount(), c.frameDriven ? 19 : 0);
  if (c.missing == &CLSID_NullRenderer) {
    // The last connection is the one that failed: all before it stands.
    EXPECT_TRUE(OutputFeeds(g.sourceFilter.get(), g.encoderFilter.get()));
    EXPECT_TRUE(OutputFeeds(g.encoderFilter.get(), g.grabberFilter.get()));
    ComPtr<IEnumPins> pins;
    ASSERT_EQ(g.grabberFilter->EnumPins(pins.ReleaseAndGetAddressOf()), S_OK);
    int unconnectedOutputs = 0;
    ComPtr<IPin> pin;
    while (pins->Next(1, pin.ReleaseAndGetAddressOf(), nullptr) == S_OK) {
      PIN_DIRECTION direction;
      ComPtr<IPin> peer;
      pin->QueryDirection(&direction);
      if (direction == PINDIR_OUTPUT && FAILED(pin->ConnectedTo(peer.ReleaseAndGetAddressOf()))) ++unconnectedOutputs;
    }
    EXPECT_EQ(unconnectedOutputs, 1);
  }
}

// The rows follow the order of assembly, each keeping all that the row before kept. The last has
// every field set although its class is missing, because no field in FieldsSet stands for the
// renderer; only the filter names show the gap. The lambda puts the case name at the end of the
// test name.
INSTANTIATE_TEST_SUITE_P(
    Classes, MissingClass,
    testing::Values(MissingCase{"FilterGraph", &CLSID_FilterGraph, "", {}, false},
                    // Before the encoder filter is created, so no frame either.
                    MissingCase{"SampleGrabber",
                                &CLSID_SampleGrabber,
                                "graphBuilder mediaControl mediaEvent sourceFilter sourceSettings sourceModule",
                                {L"PushSource Bitmap Filter"},
                                false},
                    MissingCase{
                        "EncoderFilter",
                        &CLSID_AtiVideoEncoder,
                        "graphBuilder mediaControl mediaEvent sourceFilter sourceSettings grabberFilter sampleGrabber "
                        "sourceModule",
                        {L"PushSource Bitmap Filter", L"Sample Grabber"},
                        false},
                    MissingCase{"NullRenderer",
                                &CLSID_NullRenderer,
                                kAllFields,
                                {L"PushSource Bitmap Filter", L"Sample Grabber", L"ATI Video Encoder"},
                                true}),
    [](const testing::TestParamInfo<MissingCase>& info) { return std::string(info.param.name); });
