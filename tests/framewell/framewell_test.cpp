#include <gtest/gtest.h>
#include <windows.h>
#include <dshow.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "api/default_session.h"
#include "api/operations.h"
#include "channel/handover_writer.h"
#include "common/win_handles.h"
#include "frame_handover.h"
#include "framewell.h"
#include "pellmark.h"
#include "graph/graph_events.h"
#include "modules/dshow/media_type.h"
#include "modules/dshow/video_types.h"
#include "tests/dshow/com_checks.h"
#include "tests/framewell/framewell_rig.h"
#include "tests/support/log_file.h"

namespace {

constexpr DWORD kStreamTimeoutMs = 20000;
constexpr int64_t kFrameDuration = 400000;

struct Delivered {
  double time;
  std::vector<uint8_t> bytes;
};

// Pseudo-random frame content, different for every (index, length).
std::vector<uint8_t> MakeFrame(uint32_t index, uint32_t length) {
  std::vector<uint8_t> frame(length);
  uint32_t x = index * 2654435761u + length;
  for (uint8_t& b : frame) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return frame;
}

// The channel the reader meets: a library's that knows only the events (its
// record offers nothing), or one that offers the handover by words, which
// this reader takes; the Sample Grabber downstream takes the push source's
// own samples then, lent over the section's slots.
enum class Channel { kEvents, kWords };

void PrintTo(Channel channel, std::ostream* out) { *out << (channel == Channel::kWords ? "words" : "events"); }

class FramewellGraph : public testing::TestWithParam<Channel> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
    // The test main gives every test a working directory of its own, so the
    // default log file there is this test's.
    SetLogfile("norv.log");
    SetLogLevel(kLogDebug);
    TruncateLogFile();
  }
  void TearDown() override {
    rig_.reset();
    CoUninitialize();
  }

  // width x height; every delivered buffer is kept, or given to onBuffer.
  void Open(int32_t width, int32_t height, GrabberCallback::Handler onBuffer = nullptr) {
    if (!onBuffer) {
      onBuffer = [this](double time, const BYTE* data, long length) {
        std::lock_guard<std::mutex> hold(lock_);
        delivered_.push_back(Delivered{time, std::vector<uint8_t>(data, data + length)});
      };
    }
    rig_ = std::make_unique<FramewellRig>();
    ASSERT_EQ(rig_->Open(width, height, kFrameDuration, std::move(onBuffer), words()), S_OK);
    ASSERT_EQ(DefaultRecord().handoverTaken, words() ? frame_handover::kVersion : 0);
  }

  size_t DeliveredCount() {
    std::lock_guard<std::mutex> hold(lock_);
    return delivered_.size();
  }
  std::vector<Delivered> TakeDelivered() {
    std::lock_guard<std::mutex> hold(lock_);
    return std::move(delivered_);
  }
  bool WaitForDelivered(size_t count, DWORD ms) {
    DWORD start = GetTickCount();
    while (DeliveredCount() < count) {
      if (GetTickCount() - start > ms) return false;
      Sleep(1);
    }
    return true;
  }
  void EndStreamAndWait() {
    ASSERT_EQ(NORVEncode(nullptr, nullptr, nullptr, 0), NORV_OK);
    ASSERT_TRUE(WaitForCompletion(rig_->events(), kStreamTimeoutMs)) << "no end of stream reached the renderer";
  }
  static uint32_t FrameSize() { return static_cast<uint32_t>(DefaultRecord().frameSize); }
  static bool words() { return GetParam() == Channel::kWords; }

  std::unique_ptr<FramewellRig> rig_;
  std::mutex lock_;
  std::vector<Delivered> delivered_;
};

}  // namespace

TEST(FramewellExport, MakesTheFilterOnlyForItsClassAndAnInterfaceItHas) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  {
    ModuleHandle module(LoadLibraryW(FRAMEWELL_MODULE_NAME));
    ASSERT_TRUE(module);
    FramewellFactoryFn factory = FindFramewellFactory(module.get());
    ASSERT_NE(factory, nullptr);
    struct Row {
      const CLSID* clsid;
      const IID* iid;
      bool out;
      HRESULT expected;
    };
    const Row rows[] = {
        {&CLSID_NorvPushSource, &IID_IBaseFilter, true, S_OK},
        {&CLSID_NorvPushSource, &IID_IPushSourceSettings, true, S_OK},
        {&CLSID_NorvPushSource, &IID_IClassFactory, true, E_NOINTERFACE},
        {&CLSID_NorvPushSource, &IID_IPin, true, E_NOINTERFACE},
        {&CLSID_NullRenderer, &IID_IBaseFilter, true, CLASS_E_CLASSNOTAVAILABLE},
        {&CLSID_NorvPushSource, &IID_IBaseFilter, false, E_POINTER},
    };
    for (const Row& row : rows) {
      IUnknown* made = reinterpret_cast<IUnknown*>(0x1);
      HRESULT hr = factory(*row.clsid, *row.iid, row.out ? reinterpret_cast<void**>(&made) : nullptr);
      EXPECT_EQ(hr, row.expected);
      if (!row.out) continue;
      if (row.expected == S_OK) {
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(RefCount(made), 1u);
        EXPECT_EQ(made->Release(), 0u);
      } else {
        EXPECT_EQ(made, nullptr);
      }
    }
  }
  CoUninitialize();
}

TEST(FramewellExport, TheFilterOffersTheSessionsI420TypeOnceItHasTheRecord) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  {
    ModuleHandle module(LoadLibraryW(FRAMEWELL_MODULE_NAME));
    ASSERT_TRUE(module);
    FramewellFactoryFn factory = FindFramewellFactory(module.get());
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(factory(CLSID_NorvPushSource, IID_IBaseFilter, filter.ReleaseAndGetVoidAddress()), S_OK);
    for (const IID* iid : {&IID_IBaseFilter, &IID_IMediaFilter, &IID_IPersist, &IID_IPushSourceSettings}) {
      EXPECT_TRUE(AnswersInterface(filter.get(), *iid, true));
    }
    for (const IID* iid : {&IID_IAMFilterMiscFlags, &IID_IMediaSeeking, &IID_IMediaPosition, &IID_IReferenceClock}) {
      EXPECT_TRUE(AnswersInterface(filter.get(), *iid, false));
    }
    CLSID clsid{};
    EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_NorvPushSource);

    ComPtr<IPin> pin = FirstPin(filter.get(), PINDIR_OUTPUT);
    ASSERT_TRUE(pin);
    EXPECT_FALSE(FirstPin(filter.get(), PINDIR_INPUT));
    EXPECT_TRUE(AnswersInterface(pin.get(), IID_IMediaSeeking, false));
    ComPtr<IEnumMediaTypes> types;
    ASSERT_EQ(pin->EnumMediaTypes(types.ReleaseAndGetAddressOf()), S_OK);
    AM_MEDIA_TYPE* got = nullptr;
    EXPECT_EQ(types->Next(1, &got, nullptr), S_FALSE) << "no types before the record is known";

    EncoderSession& s = DefaultRecord();
    s.params.w = 1920;
    s.params.h = 1080;
    s.frameSize = 3110400;
    s.frameDuration = 333660;
    ComPtr<IPushSourceSettings> settings;
    ASSERT_EQ(filter.As(IID_IPushSourceSettings, &settings), S_OK);
    const ULONG refs = RefCount(filter.get());
    EXPECT_EQ(settings->SetSession(&DefaultRecord()), S_OK);
    EXPECT_EQ(RefCount(filter.get()), refs);

    ASSERT_EQ(types->Reset(), S_OK);
    ASSERT_EQ(types->Next(1, &got, nullptr), S_OK);
    dshow::TaskMediaType type(got);
    EXPECT_EQ(type->majortype, MEDIATYPE_Video);
    EXPECT_EQ(type->subtype, dshow::MEDIASUBTYPE_I420);
    EXPECT_EQ(type->formattype, FORMAT_VideoInfo);
    ASSERT_GE(type->cbFormat, sizeof(VIDEOINFOHEADER));
    const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type->pbFormat);
    EXPECT_EQ(info->AvgTimePerFrame, 333660);
    EXPECT_EQ(info->bmiHeader.biWidth, 1920);
    EXPECT_EQ(info->bmiHeader.biHeight, 1080);
    EXPECT_EQ(info->bmiHeader.biBitCount, 12);
    EXPECT_EQ(info->bmiHeader.biCompression, dshow::kFourCcI420);
    EXPECT_EQ(info->bmiHeader.biSizeImage, 3110400u);
    EXPECT_EQ(types->Next(1, &got, nullptr), S_FALSE);

    EXPECT_EQ(pin->QueryAccept(type.get()), S_OK);
    reinterpret_cast<VIDEOINFOHEADER*>(type->pbFormat)->bmiHeader.biWidth = 1280;
    EXPECT_EQ(pin->QueryAccept(type.get()), S_FALSE);
    s.params = EncoderParams{};
    s.frameSize = 0;
  }
  CoUninitialize();
}

// The push source takes the library's offer of the words only in a version
// and with slots it reads, and leaves a record without it as it is.
TEST(FramewellExport, TheFilterTakesOnlyAnOfferItReads) {
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  {
    ModuleHandle module(LoadLibraryW(FRAMEWELL_MODULE_NAME));
    ASSERT_TRUE(module);
    FramewellFactoryFn factory = FindFramewellFactory(module.get());
    struct Row {
      uint8_t offered, slots, taken;
    };
    const Row rows[] = {{frame_handover::kVersion, 2, frame_handover::kVersion},
                        {frame_handover::kVersion, 4, frame_handover::kVersion},
                        {0, 0, 0},
                        {0, 2, 0},
                        {frame_handover::kVersion + 1, 2, 0},
                        {frame_handover::kVersion, 3, 0},
                        {frame_handover::kVersion, 0, 0}};
    EncoderSession& s = DefaultRecord();
    for (const Row& row : rows) {
      SCOPED_TRACE(testing::Message() << int{row.offered} << " with " << int{row.slots} << " slots");
      ComPtr<IBaseFilter> filter;
      ASSERT_EQ(factory(CLSID_NorvPushSource, IID_IBaseFilter, filter.ReleaseAndGetVoidAddress()), S_OK);
      ComPtr<IPushSourceSettings> settings;
      ASSERT_EQ(filter.As(IID_IPushSourceSettings, &settings), S_OK);
      s.handoverOffered = row.offered;
      s.handoverSlots = row.slots;
      s.handoverTaken = 0;
      ASSERT_EQ(settings->SetSession(&DefaultRecord()), S_OK);
      EXPECT_EQ(s.handoverTaken, row.taken);
      EXPECT_EQ(s.handoverOffered, row.offered) << "the library's own fields stay";
      EXPECT_EQ(s.handoverSlots, row.slots);
    }
    s.handoverOffered = s.handoverSlots = s.handoverTaken = 0;
  }
  CoUninitialize();
}

TEST_P(FramewellGraph, EveryFrameArrivesOnceInOrderByteForByteWithItsOwnLengthAndStamp) {
  Open(64, 48);
  const uint32_t full = FrameSize();
  const std::vector<uint32_t> lengths = {full, 1, 100, full - 1, full, 17, full / 2, 2, full, 3000};
  std::vector<std::vector<uint8_t>> sent;
  for (uint32_t i = 0; i < 60; ++i) {
    uint32_t length = lengths[i % lengths.size()];
    sent.push_back(MakeFrame(i, length));
    ASSERT_EQ(NORVEncode(nullptr, nullptr, sent.back().data(), length), NORV_OK) << i;
    if (i == 30) {
      std::vector<uint8_t> oversized = MakeFrame(999, full + 1);
      EXPECT_EQ(NORVEncode(nullptr, nullptr, oversized.data(), full + 1), NORV_FRAME_REFUSED);
    }
  }
  EndStreamAndWait();
  std::vector<uint8_t> late = MakeFrame(1000, 10);
  EXPECT_EQ(NORVEncode(nullptr, nullptr, late.data(), 10), NORV_FRAME_REFUSED);

  std::vector<Delivered> got = TakeDelivered();
  ASSERT_EQ(got.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(got[i].bytes.size(), sent[i].size()) << "frame " << i;
    EXPECT_TRUE(got[i].bytes == sent[i]) << "frame " << i << " differs";
    EXPECT_NEAR(got[i].time, i * kFrameDuration / 1e7, 1e-9) << "frame " << i;
  }
  if (words()) EXPECT_EQ(rig_->block()->framesLent, sent.size()) << "the grabber took samples over the slots";
  std::vector<LogEntry> log = ReadLogFile();
  EXPECT_EQ(CountLogLines(log, "DEBUG", "Exit of NORVEncode"), 60);
  EXPECT_EQ(CountLogLines(log, "ERROR", "the bufferLength is too large: 4609, while the lergest one should be: 4608"),
            1);
  EXPECT_EQ(CountLogLines(log, "ERROR", "The filter has been stopped"), 1);
  EXPECT_EQ(CountLogLines(log, "DEBUG", "Ready to stop the graph"), 1);
}

// With the words only: a writer that pauses between its frames finds the
// reader asleep each time and wakes it through the ready event.
using FramewellWordsGraph = FramewellGraph;

TEST_P(FramewellWordsGraph, AReaderThatSleepsIsWokenForEveryFrame) {
  Open(32, 16);
  ASSERT_TRUE(SUCCEEDED(rig_->control()->Run()));
  DefaultSession()->graphRunning = true;
  constexpr uint32_t kFrames = 12;
  std::vector<std::vector<uint8_t>> sent;
  for (uint32_t i = 0; i < kFrames; ++i) {
    sent.push_back(MakeFrame(i, FrameSize()));
    ASSERT_EQ(NORVEncode(nullptr, nullptr, sent.back().data(), FrameSize()), NORV_OK);
    ASSERT_TRUE(WaitForDelivered(i + 1, kStreamTimeoutMs));
    Sleep(5);  // far beyond the reader's watch
  }
  EndStreamAndWait();
  const frame_handover::Block& block = *rig_->block();
  EXPECT_GE(block.readerFigures.slept, kFrames - 1);
  EXPECT_GE(block.writerFigures.wakes, kFrames - 1);
  std::vector<Delivered> got = TakeDelivered();
  ASSERT_EQ(got.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_TRUE(got[i].bytes == sent[i]) << i;
}

TEST_P(FramewellGraph, AnEndThatComesWhileAFrameWaitsDeliversThatFrameFirst) {
  Open(32, 16);
  DefaultSession()->graphRunning = true;  // the graph stays stopped: the frame waits in the slot
  std::vector<uint8_t> frame = MakeFrame(7, FrameSize());
  ASSERT_EQ(NORVEncode(nullptr, nullptr, frame.data(), FrameSize()), NORV_OK);
  ASSERT_EQ(NORVEncode(nullptr, nullptr, nullptr, 0), NORV_OK);
  ASSERT_TRUE(SUCCEEDED(rig_->control()->Run()));
  ASSERT_TRUE(WaitForCompletion(rig_->events(), kStreamTimeoutMs));
  std::vector<Delivered> got = TakeDelivered();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_TRUE(got[0].bytes == frame);
}

// Downstream that takes no more frames: a one-shot Sample Grabber answers
// S_FALSE to the sample it took. The reader, which gave the slot back before
// it delivered, tells the graph the stream failed (whatever downstream itself
// reports) and reads no more. Once the failure is in the queue every frame is
// refused at once, also with a frame left in the slot that nobody will take.
// No library splitter runs in this rig, so the first refusal also answers the
// frame handed over as lost.
TEST_P(FramewellGraph, AFrameDownstreamRefusesFailsTheStreamAndLaterFramesAreRefusedAtOnce) {
  Open(32, 16);
  ResetSessionState(*DefaultSession());
  ASSERT_EQ(rig_->grabber()->SetOneShot(TRUE), S_OK);
  ASSERT_TRUE(SUCCEEDED(rig_->control()->Run()));
  std::vector<uint8_t> frame = MakeFrame(1, FrameSize());
  ASSERT_EQ(NORVEncode(nullptr, nullptr, frame.data(), FrameSize()), NORV_OK);

  DefaultSession()->graph.mediaEvent = ComPtr<IMediaEvent>::Share(rig_->events());
  const DWORD start = GetTickCount();
  while (ReadGraphEvents(*DefaultSession()).failure == S_OK && GetTickCount() - start < kStreamTimeoutMs) Sleep(1);
  ASSERT_EQ(GraphReported(*DefaultSession()).failure, E_FAIL);
  EXPECT_EQ(FramesWaitingInChannel(*DefaultSession()), 0u) << "the slot is free";
  if (!words()) EXPECT_EQ(WaitForSingleObject(DefaultRecord().readyEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  TruncateLogFile();
  EXPECT_EQ(NORVEncode(nullptr, nullptr, frame.data(), FrameSize()), NORV_FAILED);
  rig_->LeaveFrameInTheSlot();
  const DWORD refusing = GetTickCount();
  EXPECT_EQ(NORVEncode(nullptr, nullptr, frame.data(), FrameSize()), NORV_FAILED);
  EXPECT_LT(GetTickCount() - refusing, kSlotWaitBoundMs / 2) << "waited for a slot nobody frees";
  DefaultSession()->graph.mediaEvent.Reset();
  EXPECT_EQ(CountLogLines(ReadLogFile(), "ERROR",
                          "1 accepted frames were lost: the encoder stream has failed, the error: -2147467259"),
            1);
  EXPECT_EQ(CountLogLines(ReadLogFile(), "ERROR", "the encoder stream has failed, the error: -2147467259"), 1);
  EXPECT_EQ(DeliveredCount(), 1u);
  EXPECT_EQ(rig_->control()->Stop(), S_OK);
}

// A reader that cannot map the section fails the stream, with the reason,
// instead of leaving the writer to wait out its bound on every frame.
TEST_P(FramewellGraph, AReaderThatCannotMapTheSectionFailsTheStream) {
  Open(32, 16);
  ResetSessionState(*DefaultSession());
  const HANDLE section = DefaultRecord().frameMapping;
  HANDLE queryOnly = nullptr;
  ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), section, GetCurrentProcess(), &queryOnly, SECTION_QUERY, FALSE, 0));
  UniqueHandle unmappable(queryOnly);
  DefaultRecord().frameMapping = unmappable.get();
  DefaultSession()->graph.mediaEvent = ComPtr<IMediaEvent>::Share(rig_->events());
  ASSERT_TRUE(SUCCEEDED(rig_->control()->Run()));
  const DWORD start = GetTickCount();
  while (ReadGraphEvents(*DefaultSession()).failure == S_OK && GetTickCount() - start < kStreamTimeoutMs) Sleep(1);
  EXPECT_EQ(GraphReported(*DefaultSession()).failure, HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED));
  std::vector<uint8_t> frame = MakeFrame(1, FrameSize());
  EXPECT_EQ(NORVEncode(nullptr, nullptr, frame.data(), FrameSize()), NORV_FAILED);
  DefaultSession()->graph.mediaEvent.Reset();
  EXPECT_EQ(rig_->control()->Stop(), S_OK);
  DefaultRecord().frameMapping = section;
}

// A Sample Grabber callback that keeps every sample it sees until told to let
// it go, as an encoder that queues its input does.
class HoldingCallback final : public ISampleGrabberCB {
 public:
  STDMETHODIMP QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = iid == IID_IUnknown || iid == IID_ISampleGrabberCB ? this : nullptr;
    return *out != nullptr ? S_OK : E_NOINTERFACE;
  }
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }  // lives on the test's stack
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP SampleCB(double, IMediaSample* sample) override {
    std::lock_guard<std::mutex> hold(lock_);
    held_.push_back(ComPtr<IMediaSample>::Share(sample));
    return S_OK;
  }
  STDMETHODIMP BufferCB(double, BYTE*, long) override { return E_NOTIMPL; }

  // The bytes of the oldest sample held, read as it is let go; false when
  // none is held.
  bool LetGoOfOldest(std::vector<uint8_t>* bytes) {
    std::lock_guard<std::mutex> hold(lock_);
    if (held_.empty()) return false;
    BYTE* data = nullptr;
    if (SUCCEEDED(held_.front()->GetPointer(&data))) bytes->assign(data, data + held_.front()->GetActualDataLength());
    held_.erase(held_.begin());
    return true;
  }

 private:
  std::mutex lock_;
  std::vector<ComPtr<IMediaSample>> held_;
};

// Downstream that keeps each sample past Receive: the next frame waits for a
// buffer to come back, nothing is written into memory still held, and every
// frame arrives whole and in order.
TEST_P(FramewellGraph, ADownstreamThatKeepsItsSamplesHoldsBackTheNextFrameAndSeesEachWhole) {
  constexpr uint32_t kFrames = 40;
  Open(32, 16);
  HoldingCallback holding;
  ASSERT_EQ(rig_->grabber()->SetCallback(&holding, 0), S_OK);
  // The grabber outlives this scope: it must not keep the callback.
  struct Unhook {
    ISampleGrabber* grabber;
    ~Unhook() { grabber->SetCallback(nullptr, 0); }
  } unhook{rig_->grabber()};
  ASSERT_TRUE(SUCCEEDED(rig_->control()->Run()));
  DefaultSession()->graphRunning = true;
  std::vector<std::vector<uint8_t>> sent;
  for (uint32_t i = 0; i < kFrames; ++i) sent.push_back(MakeFrame(i, FrameSize() - i));
  Watchdog watchdog(60000, "a downstream that keeps its samples");
  std::thread writer([&] {
    for (const std::vector<uint8_t>& frame : sent) {
      NORVEncode(nullptr, nullptr, frame.data(), static_cast<uint32_t>(frame.size()));
    }
    NORVEncode(nullptr, nullptr, nullptr, 0);
  });
  std::vector<std::vector<uint8_t>> seen;
  const DWORD start = GetTickCount();
  while (seen.size() < kFrames && GetTickCount() - start < kStreamTimeoutMs) {
    Sleep(2);  // the reader and the writer run on meanwhile
    std::vector<uint8_t> bytes;
    if (holding.LetGoOfOldest(&bytes)) seen.push_back(std::move(bytes));
  }
  writer.join();
  EXPECT_TRUE(WaitForCompletion(rig_->events(), kStreamTimeoutMs));
  EXPECT_EQ(rig_->control()->Stop(), S_OK);
  ASSERT_EQ(seen.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_TRUE(seen[i] == sent[i]) << "frame " << i << " changed while held";
}

TEST_P(FramewellGraph, WriterAndReaderRaceOverThousandsOfFramesWithoutDeadlock) {
  constexpr uint32_t kFrames = 5000;
  constexpr uint32_t kFull = 32 * 16 * 3 / 2;
  // Each frame carries its number in front; its length and last byte follow from it.
  auto lengthOf = [](uint32_t n) { return 5 + (n * 37) % (kFull - 4); };
  std::atomic<uint32_t> bad{0};
  std::vector<uint32_t> order;
  order.reserve(kFrames);
  Open(32, 16, [&](double, const BYTE* data, long length) {
    uint32_t n = 0;
    std::memcpy(&n, data, 4);
    if (static_cast<uint32_t>(length) != lengthOf(n) || data[length - 1] != static_cast<BYTE>(n)) ++bad;
    order.push_back(n);
    if (n % 7 == 0) Sleep(0);  // vary who waits for whom
  });
  SetLogLevel(kLogError);

  Watchdog watchdog(120000, "5000 frames through the channel");
  std::atomic<bool> writing{true};
  std::thread writer([&] {
    std::vector<uint8_t> frame(kFull);
    for (uint32_t n = 0; n < kFrames; ++n) {
      uint32_t length = lengthOf(n);
      std::memcpy(frame.data(), &n, 4);
      frame[length - 1] = static_cast<BYTE>(n);
      if (NORVEncode(nullptr, nullptr, frame.data(), length) != NORV_OK) ++bad;
      if (n % 11 == 0) Sleep(0);
    }
    writing = false;
  });
  // Until the end is sent, with the events "ready" and "free" are never
  // signalled at once: a reader that frees the slot before clearing "ready"
  // can erase the writer's next signal. A wait for both sees even the
  // briefest overlap. (With the words the events only wake a sleeper.)
  int overlaps = 0;
  const HANDLE both[2] = {DefaultRecord().readyEvent, DefaultRecord().freeEvent};
  while (writing) {
    if (words()) {
      Sleep(20);
    } else if (WaitForMultipleObjects(2, both, TRUE, 20) == WAIT_OBJECT_0) {
      ++overlaps;
      Sleep(1);
    }
  }
  writer.join();
  EndStreamAndWait();
  EXPECT_EQ(overlaps, 0) << "the slot was free and ready at the same time";
  EXPECT_EQ(bad.load(), 0u);
  ASSERT_EQ(order.size(), kFrames);
  for (uint32_t n = 0; n < kFrames; ++n) ASSERT_EQ(order[n], n);
}

TEST_P(FramewellGraph, ShortStreamsEndCleanlyAcrossStopAndRunAndTheReaderThreadEnds) {
  Open(32, 16);
  int threadsAfterFirst = -1;
  for (int cycle = 0; cycle < 30; ++cycle) {
    SCOPED_TRACE(cycle);
    rig_->ResetChannel();
    DrainEvents(rig_->events());
    DefaultSession()->graphRunning = false;  // NORVEncode runs the graph
    const uint32_t frames = 1 + cycle % 5;
    std::vector<std::vector<uint8_t>> sent;
    Watchdog watchdog(30000, "a short stream");
    for (uint32_t i = 0; i < frames; ++i) {
      sent.push_back(MakeFrame(cycle * 10 + i, 1 + (i * 97) % FrameSize()));
      ASSERT_EQ(NORVEncode(nullptr, nullptr, sent.back().data(), static_cast<uint32_t>(sent.back().size())), NORV_OK);
    }
    EndStreamAndWait();
    ASSERT_EQ(rig_->control()->Stop(), S_OK);
    std::vector<Delivered> got = TakeDelivered();
    ASSERT_EQ(got.size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) EXPECT_TRUE(got[i].bytes == sent[i]) << i;
    if (cycle == 0) threadsAfterFirst = CountProcessThreads();
  }
  EXPECT_GT(threadsAfterFirst, 0);
  // Wine's own helper threads may come and go; a reader left behind per run would add up.
  EXPECT_LE(CountProcessThreads(), threadsAfterFirst) << "every run's reader thread ends at Stop";
}

TEST_P(FramewellGraph, AStopMidStreamEndsTheReaderAndTheNextRunTakesTheWaitingFrame) {
  Open(32, 16);
  std::vector<std::vector<uint8_t>> sent;
  auto send = [&](uint32_t i) {
    sent.push_back(MakeFrame(i, FrameSize() - i));
    ASSERT_EQ(NORVEncode(nullptr, nullptr, sent.back().data(), static_cast<uint32_t>(sent.back().size())), NORV_OK);
  };
  for (uint32_t i = 0; i < 5; ++i) {
    send(i);
    ASSERT_TRUE(WaitForDelivered(i + 1, kStreamTimeoutMs));
  }
  {
    Watchdog watchdog(10000, "Stop with the reader waiting");
    ASSERT_EQ(rig_->control()->Stop(), S_OK);
  }
  // Still marked running, so NORVEncode does not start it: nobody takes this frame.
  send(5);
  Sleep(300);
  EXPECT_EQ(FramesWaitingInChannel(*DefaultSession()), 1u);
  EXPECT_EQ(DeliveredCount(), 5u);

  ASSERT_TRUE(SUCCEEDED(rig_->control()->Run()));
  for (uint32_t i = 6; i < 10; ++i) send(i);
  EndStreamAndWait();
  std::vector<Delivered> got = TakeDelivered();
  ASSERT_EQ(got.size(), sent.size());
  for (size_t i = 0; i < sent.size(); ++i) EXPECT_TRUE(got[i].bytes == sent[i]) << i;
  EXPECT_NEAR(got[5].time, 0.0, 1e-9) << "a new run stamps from 0";
}

// Stops that land anywhere in the reader's loop: no hang, no frame lost, the
// order kept, none twice. A frame still in the slot at a Stop is taken in the
// next run; one the grabber saw just before its downstream refused it for the
// Stop is not delivered again.
TEST_P(FramewellGraph, StopsWhileFramesFlowNeverHangAndLoseNothing) {
  Open(32, 16);
  SetLogLevel(kLogError);
  constexpr uint32_t kFrames = 2000;
  constexpr int kStops = 25;
  ASSERT_TRUE(SUCCEEDED(rig_->control()->Run()));
  DefaultSession()->graphRunning = true;  // only this thread runs and stops the graph
  std::atomic<bool> writing{true};
  Watchdog watchdog(120000, "stops while frames flow");
  std::thread writer([&] {
    std::vector<uint8_t> frame(FrameSize());
    for (uint32_t n = 0; n < kFrames; ++n) {
      std::memcpy(frame.data(), &n, 4);
      NORVEncode(nullptr, nullptr, frame.data(), 4 + n % 100);
    }
    writing = false;
  });
  for (int stop = 0; stop < kStops && writing; ++stop) {
    Sleep(2 + stop % 5);
    ASSERT_EQ(rig_->control()->Stop(), S_OK);
    Sleep(stop % 3);
    ASSERT_TRUE(SUCCEEDED(rig_->control()->Run()));
  }
  writer.join();
  EndStreamAndWait();

  std::vector<Delivered> got = TakeDelivered();
  std::vector<uint32_t> seen;
  int repeats = 0;
  for (const Delivered& d : got) {
    ASSERT_GE(d.bytes.size(), 4u);
    uint32_t n = 0;
    std::memcpy(&n, d.bytes.data(), 4);
    EXPECT_EQ(d.bytes.size(), 4 + n % 100);
    if (!seen.empty() && seen.back() == n) {
      ++repeats;
      continue;
    }
    seen.push_back(n);
  }
  ASSERT_EQ(seen.size(), kFrames);
  for (uint32_t n = 0; n < kFrames; ++n) ASSERT_EQ(seen[n], n);
  EXPECT_EQ(repeats, 0) << "a frame taken before a Stop came again";
}

INSTANTIATE_TEST_SUITE_P(Channels, FramewellGraph, testing::Values(Channel::kEvents, Channel::kWords),
                         [](const testing::TestParamInfo<Channel>& info) {
                           return info.param == Channel::kWords ? std::string("Words") : std::string("Events");
                         });
INSTANTIATE_TEST_SUITE_P(Channels, FramewellWordsGraph, testing::Values(Channel::kWords),
                         [](const testing::TestParamInfo<Channel>&) { return std::string("Words"); });
