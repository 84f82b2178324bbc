// The graph as NORVInit assembles it: Framewell's push source, the registered
// encoder filter (the software one stands in for the driver's) set up through
// its real property frame, the Sample Grabber with the library's callback and
// the Null Renderer; frames through it decoded by Debian's ffmpeg; closing.
#include <gtest/gtest.h>
#include <windows.h>
#include <dshow.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "api/com_apartment.h"
#include "api/default_session.h"
#include "api/operations.h"
#include "common/com_ptr.h"
#include "encoder/soft_encoder_settings.h"
#include "tests/dshow/com_checks.h"
#include "tests/graph/graph_test_session.h"
#include "tests/h264/test_pattern.h"
#include "tests/support/host_command.h"
#include "tests/support/log_file.h"

EXTERN_C const CLSID CLSID_NullRenderer;

namespace {

using Bytes = std::vector<uint8_t>;

// Each test in a folder of its own: norv.cfg and norv.log live in the
// current directory, and the tests of this program run side by side.
class GraphSession : public testing::Test {
 protected:
  void SetUp() override {
    // The test's own COM initialisation keeps the objects it holds usable
    // after NORVClose has undone the library's.
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    // The working directory is the test's own (the test main).
    DeleteFileA("norv.cfg");
    TruncateLogFile();
  }
  void TearDown() override {
    if (open_) NORVClose();
    CoUninitialize();
  }

  static void WriteConfig(const char* text) { std::ofstream("norv.cfg", std::ios::binary) << text; }

  int32_t Open(const EncoderParams& params) {
    void* token = nullptr;
    FrameWatchdog watchdog;
    int32_t result = NORVInit(&token, &params);
    EXPECT_FALSE(watchdog.fired());
    open_ = result == NORV_OK;
    return result;
  }
  int32_t Close() {
    open_ = false;
    return NORVClose();
  }

  static int SetItemLines() {
    int count = 0;
    for (const LogEntry& e : ReadLogFile()) count += e.text.rfind("set item ", 0) == 0 ? 1 : 0;
    return count;
  }
  static bool LoggedItem19() {
    for (const LogEntry& e : ReadLogFile()) {
      if (e.text.rfind("set item 19 ", 0) == 0) return true;
    }
    return false;
  }

  static SoftEncoderSettings EncoderSettings() {
    SoftEncoderSettings s{};
    ComPtr<ISoftEncoderSettings> settings;
    IBaseFilter* encoder = DefaultSession() != nullptr ? DefaultSession()->graph.encoderFilter.get() : nullptr;
    if (encoder != nullptr &&
        encoder->QueryInterface(IID_ISoftEncoderSettings, settings.ReleaseAndGetVoidAddress()) == S_OK) {
      settings->GetSettings(&s);
    }
    return s;
  }

  bool open_ = false;
};

// The access units of a stream of `count` frames, collected the way a host
// does: each frame handed over, what is ready taken, the stream ended, and
// the rest taken until the last frame is out.
std::vector<Bytes> EncodeFrames(const EncoderParams& p, int count, Bytes* input) {
  std::vector<Bytes> units;
  Bytes buffer(1 << 20);
  auto take = [&]() {
    for (;;) {
      uint32_t length = static_cast<uint32_t>(buffer.size());
      int32_t hasHeader = 0;
      int32_t result = NORVGetEncodedFrame(nullptr, buffer.data(), &length, &hasHeader);
      if (result != NORV_OK || length == 0) return;
      units.emplace_back(buffer.begin(), buffer.begin() + length);
    }
  };
  for (int i = 0; i < count; ++i) {
    const Bytes frame = MovingPatternFrame(p.w, p.h, i);
    input->insert(input->end(), frame.begin(), frame.end());
    EXPECT_EQ(NORVEncode(nullptr, nullptr, frame.data(), static_cast<uint32_t>(frame.size())), NORV_OK)
        << "frame " << i;
    take();
  }
  // The splitter holds the newest frame until the next begins; wait for the
  // others before ending the stream, whose first empty answer stops the graph.
  for (DWORD start = GetTickCount(); static_cast<int>(units.size()) + 1 < count && GetTickCount() - start < 5000;) {
    Sleep(5);
    take();
  }
  EXPECT_EQ(NORVEncode(nullptr, nullptr, nullptr, 0), NORV_OK);
  for (DWORD start = GetTickCount(); static_cast<int>(units.size()) < count && GetTickCount() - start < 5000;) take();
  return units;
}

// nal_unit_type of every NAL unit in an Annex B buffer.
std::vector<int> NalTypes(const Bytes& unit) {
  std::vector<int> types;
  for (size_t i = 0; i + 3 < unit.size(); ++i) {
    if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1) {
      types.push_back(unit[i + 3] & 0x1F);
      i += 2;
    }
  }
  return types;
}

std::vector<int> IdrUnits(const std::vector<Bytes>& units) {
  std::vector<int> idr;
  for (size_t i = 0; i < units.size(); ++i) {
    for (int type : NalTypes(units[i])) {
      if (type == 5) {
        idr.push_back(static_cast<int>(i));
        break;
      }
    }
  }
  return idr;
}

// The pictures that ffprobe reports as key frames.
std::vector<int> KeyFramesByFfprobe(const std::string& stream) {
  const std::string report = stream + ".keys.txt";
  int code = RunHostCommand("/usr/bin/ffprobe -v error -f h264 -show_entries frame=key_frame -of csv=p=0 '" + stream +
                            "' > '" + report + "' 2>&1");
  EXPECT_EQ(code, 0) << ReadTextFile(report);
  std::vector<int> keys;
  std::ifstream in(report);
  std::string line;
  for (int picture = 0; std::getline(in, line); ++picture) {
    if (line.rfind("1", 0) == 0) keys.push_back(picture);
  }
  return keys;
}

}  // namespace

TEST_F(GraphSession, OpeningAssemblesTheFourFiltersUnderTheirNamesWithTheSettingsApplied) {
  ASSERT_EQ(Open(SmallTestParams()), NORV_OK);
  const GraphHandles& g = DefaultSession()->graph;
  EXPECT_EQ(FieldsSet(DefaultGraph()), kAllFields);

  const std::vector<std::wstring> names = FilterNames(g.graphBuilder.get());
  EXPECT_EQ(names.size(), 4u);
  IBaseFilter* renderer = FilterNamed(g.graphBuilder.get(), L"Null Renderer");
  ASSERT_NE(renderer, nullptr);
  CLSID rendererClass{};
  renderer->GetClassID(&rendererClass);
  EXPECT_TRUE(IsEqualCLSID(rendererClass, CLSID_NullRenderer));
  EXPECT_EQ(FilterNamed(g.graphBuilder.get(), L"PushSource Bitmap Filter"), g.sourceFilter.get());
  EXPECT_EQ(FilterNamed(g.graphBuilder.get(), L"ATI Video Encoder"), g.encoderFilter.get());
  EXPECT_EQ(FilterNamed(g.graphBuilder.get(), L"Sample Grabber"), g.grabberFilter.get());
  // The interfaces come from the objects they stand for.
  EXPECT_EQ(IdentityOf(g.mediaControl.get()), IdentityOf(g.graphBuilder.get()));
  EXPECT_EQ(IdentityOf(g.mediaEvent.get()), IdentityOf(g.graphBuilder.get()));
  EXPECT_EQ(IdentityOf(g.sourceSettings.get()), IdentityOf(g.sourceFilter.get()));
  EXPECT_EQ(IdentityOf(g.sampleGrabber.get()), IdentityOf(g.grabberFilter.get()));

  EXPECT_TRUE(OutputFeeds(g.sourceFilter.get(), g.encoderFilter.get()));
  EXPECT_TRUE(OutputFeeds(g.encoderFilter.get(), g.grabberFilter.get()));
  EXPECT_TRUE(OutputFeeds(g.grabberFilter.get(), renderer));
  EXPECT_EQ(DefaultRecord().graph, &DefaultSession()->graph);

  // The graph has run without a reference clock, and so has every filter in it.
  ComPtr<IMediaFilter> graphFilter;
  ASSERT_EQ(g.graphBuilder->QueryInterface(IID_IMediaFilter, graphFilter.ReleaseAndGetVoidAddress()), S_OK);
  for (IMediaFilter* filter :
       {graphFilter.get(), static_cast<IMediaFilter*>(renderer), static_cast<IMediaFilter*>(g.grabberFilter.get())}) {
    IReferenceClock* clock = reinterpret_cast<IReferenceClock*>(1);
    EXPECT_TRUE(SUCCEEDED(filter->GetSyncSource(&clock)));
    EXPECT_EQ(clock, nullptr);
    if (clock != nullptr && clock != reinterpret_cast<IReferenceClock*>(1)) clock->Release();
  }

  // GOP 12 is entry 1, 8 Mbit/s slider position 984, 1 Mbit/s position 109.
  const SoftEncoderSettings s = EncoderSettings();
  EXPECT_EQ(s.gopChoice, 1);
  EXPECT_EQ(s.idrPeriod, 12);
  EXPECT_EQ(s.bitRate, (8 * 984 + 128) * 1000);
  EXPECT_EQ(s.bitRateTolerance, (8 * 109 + 128) * 1000);
  EXPECT_EQ(SetItemLines(), 19);
  EXPECT_TRUE(LoggedItem19());
}

TEST_F(GraphSession, TheStreamHasAnIdrAtEachGopAndDecodesToTheInput) {
  struct Case {
    int32_t gop;
    std::vector<int> idr;
  };
  const Case cases[] = {{12, {0, 12, 24}}, {15, {0, 15}}};
  constexpr int kFrames = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE("GOP " + std::to_string(c.gop));
    EncoderParams p = SmallTestParams();
    p.gop_size = c.gop;
    ASSERT_EQ(Open(p), NORV_OK);
    Bytes input;
    const std::vector<Bytes> units = EncodeFrames(p, kFrames, &input);
    // Every buffer went through the library's callback (selector 1, BufferCB),
    // and the grabber kept passing them after the first.
    ASSERT_EQ(units.size(), static_cast<size_t>(kFrames));
    EXPECT_EQ(IdrUnits(units), c.idr);

    Bytes stream;
    for (const Bytes& u : units) stream.insert(stream.end(), u.begin(), u.end());
    const std::string name = "gop" + std::to_string(c.gop);
    EXPECT_TRUE(DecodesBitExact(stream, input, name));
    EXPECT_EQ(KeyFramesByFfprobe(name + ".h264"), c.idr);
    EXPECT_EQ(Close(), NORV_OK);
  }
}

TEST_F(GraphSession, ManualModeWaitsForTheUserToCloseTheFrameBeforeConnecting) {
  WriteConfig("MANUAL=TRUE\n");
  struct Observed {
    int lines = 0;
    bool frameOpen = false;
    bool encoderUnconnected = false;
    bool sourceUnconnected = false;
    bool openingWaiting = false;
    int gopChoiceWhileOpen = -1;
  } seen;
  std::atomic<bool> opened{false};
  std::thread user([&] {
    const DWORD deadline = GetTickCount() + 10000;
    while (GetTickCount() < deadline && SetItemLines() < 18) Sleep(5);
    Sleep(200);
    seen.lines = SetItemLines();
    HWND frame = nullptr;
    while (frame == nullptr && GetTickCount() < deadline) {
      frame = FindFrameOfThisProcess();
      if (frame == nullptr) Sleep(10);
    }
    seen.frameOpen = frame != nullptr;
    // The filters are in the graph; nothing is connected while the frame is up.
    seen.encoderUnconnected = NoPinConnected(DefaultSession()->graph.encoderFilter.get());
    seen.sourceUnconnected = NoPinConnected(DefaultSession()->graph.sourceFilter.get());
    seen.gopChoiceWhileOpen = EncoderSettings().gopChoice;
    seen.openingWaiting = !opened.load();
    SendMessageW(GetDlgItem(frame, IDOK), BM_CLICK, 0, 0);
  });
  const int32_t result = Open(SmallTestParams());
  opened = true;
  user.join();

  ASSERT_EQ(result, NORV_OK);
  EXPECT_EQ(seen.lines, 18);
  EXPECT_TRUE(seen.frameOpen);
  EXPECT_TRUE(seen.openingWaiting);
  EXPECT_TRUE(seen.encoderUnconnected);
  EXPECT_TRUE(seen.sourceUnconnected);
  EXPECT_EQ(seen.gopChoiceWhileOpen, 1) << "Apply gave the filter the settings";
  EXPECT_FALSE(LoggedItem19());
  EXPECT_EQ(SetItemLines(), 18);
  EXPECT_EQ(FieldsSet(DefaultGraph()), kAllFields);
  EXPECT_TRUE(OutputFeeds(DefaultSession()->graph.sourceFilter.get(), DefaultSession()->graph.encoderFilter.get()));
  EXPECT_TRUE(OutputFeeds(DefaultSession()->graph.encoderFilter.get(), DefaultSession()->graph.grabberFilter.get()));
  EXPECT_EQ(EncoderSettings().idrPeriod, 12);
}

TEST_F(GraphSession, ClosingReleasesTheGraphOnceAndASecondCloseReleasesNothing) {
  ASSERT_EQ(Open(SmallTestParams()), NORV_OK);
  auto encoder = ComPtr<IBaseFilter>::Share(DefaultSession()->graph.encoderFilter.get());
  EXPECT_GT(RefCount(encoder.get()), 2u) << "ours, the library's and the graph's";

  ASSERT_EQ(Close(), NORV_OK);
  EXPECT_EQ(FieldsSet(DefaultGraph()), "");
  EXPECT_EQ(RefCount(encoder.get()), 1u) << "the library's reference and the graph are gone";
  EXPECT_FALSE(JoinedComApartment());

  EXPECT_EQ(Close(), NORV_OK);
  EXPECT_EQ(RefCount(encoder.get()), 1u);
  const std::vector<LogEntry> log = ReadLogFile();
  EXPECT_EQ(CountLogLines(log, "DEBUG", "Entry of NORVClose"), 2);
  EXPECT_EQ(CountLogLines(log, "DEBUG", "Exit of NORVClose"), 2);
}
