// Allocations that fail, through the stream's allocation seam, in live
// sessions: the warm-up's scratch buffer, and the record and the bytes of a
// frame being saved. The session answers as before, logs the exact line,
// loses only what the failure cost, and holds nothing more afterwards.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>

#include "api/default_session.h"
#include "common/h264/nal_types.h"
#include "common/h264/start_codes.h"
#include "common/win_handles.h"
#include "stream/allocation.h"
#include "tests/reliability/fault_session.h"
#include "tests/support/host_command.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;
constexpr size_t kFrameSize = kWidth * kHeight * 3 / 2;

// Allocations of the scratch buffer's sizes (the frame size, halved up to
// three times) fail while scratchFailures lasts.
std::atomic<int> scratchFailures{0};
bool FailScratchBuffers(size_t count) {
  const bool scratch =
      count == kFrameSize || count == kFrameSize / 2 || count == kFrameSize / 4 || count == kFrameSize / 8;
  return scratch && scratchFailures.fetch_sub(1) > 0;
}

// The same for a frame of 6 bytes: 6, 3 and 1. The session token is a
// one-byte block as well, allocated before the warm-up, so the halves count
// only from the first whole-frame buffer on.
std::atomic<int> tinyScratchFailures{0};
std::atomic<bool> tinyScratchBegun{false};
bool FailTinyScratchBuffers(size_t count) {
  if (count == 6) tinyScratchBegun = true;
  return tinyScratchBegun && (count == 6 || count == 3 || count == 1) && tinyScratchFailures.fetch_sub(1) > 0;
}

// After skipping allocationsToSkip allocations, the next one fails, once.
std::atomic<int> allocationsToSkip{0};
std::atomic<int> failuresLeft{0};
std::atomic<int> failuresMade{0};
bool FailOneAfterSkipping(size_t) {
  if (allocationsToSkip.fetch_sub(1) > 0) return false;
  if (failuresLeft.fetch_sub(1) <= 0) return false;
  ++failuresMade;
  return true;
}

// Allocations of at least largeAllocation bytes fail while largeFailuresLeft lasts.
std::atomic<size_t> largeAllocation{0};
std::atomic<int> largeFailuresLeft{0};
bool FailLargeAllocations(size_t count) {
  if (count < largeAllocation || largeFailuresLeft.fetch_sub(1) <= 0) return false;
  ++failuresMade;
  return true;
}

class ScopedAllocationFailures {
 public:
  explicit ScopedAllocationFailures(AllocationFailureHook hook) { SetAllocationFailureHook(hook); }
  ~ScopedAllocationFailures() { SetAllocationFailureHook(nullptr); }
};

// Every allocation of one byte, the size of the session token, fails.
bool FailOneByteBlocks(size_t count) { return count == 1; }

uint32_t QueuedFrames() {
  CriticalSectionLock lock(&DefaultRecord().queueLock);
  return DefaultRecord().frames.size();
}

int EncodeEntries(const std::vector<std::string>& lines, const std::string& length) {
  int count = 0;
  for (const std::string& line : lines) {
    if (line.rfind("Entry of NORVEncode, the bufferLength is ", 0) != 0) continue;
    ++count;
    EXPECT_EQ(line, "Entry of NORVEncode, the bufferLength is " + length);
  }
  return count;
}

}  // namespace

TEST_F(FaultTest, AWarmUpWithoutAnyScratchBufferStopsTheGraphAndTheSessionStillWorks) {
  StreamingHost host(ops, "no-scratch.h264");
  scratchFailures = 4;
  {
    ScopedAllocationFailures failing(&FailScratchBuffers);
    ASSERT_EQ(host.Open(TestEncoderParams(kWidth, kHeight, true)), NORV_OK);
  }
  EXPECT_EQ(Logged("ERROR"), std::vector<std::string>(4, "Failed to allocate buffer for PPS/SPS"));
  EXPECT_EQ(EncodeEntries(Logged("DEBUG"), ""), 0) << "no priming frame without a buffer";
  EXPECT_FALSE(DefaultSession()->graphRunning);
  TruncateLogFile();
  EXPECT_EQ(host.WriteParameterSets(), 0u);
  EXPECT_EQ(Logged("DEBUG"),
            (std::vector<std::string>{"Entry of NORVGetSPSPPS", "Have not got PSP PPS", "Exit of NORVGetSPSPPS"}));

  // The first frame carries the parameter sets in front: the stream stands alone.
  for (const Bytes& frame : clip.frames) ASSERT_EQ(host.Encode(frame), NORV_OK);
  host.Finish();
  EXPECT_EQ(host.Close(), NORV_OK);
  host.EndFile();
  EXPECT_EQ(host.delivered(), clip.frames.size());
  ExpectNothingLeft(1);
  EXPECT_TRUE(DecodesBitExact(ReadBinaryFile("no-scratch.h264"), clip.Raw(), "no-scratch"));
}

TEST_F(FaultTest, AWarmUpWhoseFirstScratchBufferFailsPrimesWithHalfFrames) {
  StreamingHost host(ops, "half-scratch.h264");
  scratchFailures = 1;
  {
    ScopedAllocationFailures failing(&FailScratchBuffers);
    ASSERT_EQ(host.Open(TestEncoderParams(kWidth, kHeight, true)), NORV_OK);
  }
  EXPECT_EQ(Logged("ERROR"), std::vector<std::string>{"Failed to allocate buffer for PPS/SPS"});
  EXPECT_GE(EncodeEntries(Logged("DEBUG"), std::to_string(kFrameSize / 2)), 1);
  EXPECT_FALSE(DefaultSession()->graphRunning);

  host.WriteParameterSets();
  for (const Bytes& frame : clip.frames) ASSERT_EQ(host.Encode(frame), NORV_OK);
  host.Finish();
  EXPECT_EQ(host.Close(), NORV_OK);
  host.EndFile();
  EXPECT_EQ(host.delivered(), clip.frames.size()) << "no priming frame reaches the host";
  ExpectNothingLeft(1);
  EXPECT_TRUE(DecodesBitExact(ReadBinaryFile("half-scratch.h264"), clip.Raw(), "half-scratch"));
}

// A frame of 6 bytes halves to 3, 1 and then 0: a priming frame of length 0
// would be the end of the stream, so the warm-up stops at the third failure.
TEST_F(FaultTest, AWarmUpNeverPrimesWithAnEmptyFrame) {
  const Clip tiny = MovingPattern(2, 2, 4);
  StreamingHost host(ops, "tiny-scratch.h264");
  tinyScratchFailures = 3;
  tinyScratchBegun = false;
  {
    ScopedAllocationFailures failing(&FailTinyScratchBuffers);
    ASSERT_EQ(host.Open(TestEncoderParams(2, 2, true)), NORV_OK);
  }
  EXPECT_EQ(Logged("ERROR"), std::vector<std::string>(3, "Failed to allocate buffer for PPS/SPS"));
  EXPECT_EQ(EncodeEntries(Logged("DEBUG"), ""), 0) << "no priming frame, not even an empty one";
  EXPECT_EQ(DefaultRecord().stopRequested, 0);
  for (const Bytes& frame : tiny.frames) ASSERT_EQ(host.Encode(frame), NORV_OK);
  host.Finish();
  EXPECT_EQ(host.Close(), NORV_OK);
  host.EndFile();
  EXPECT_EQ(host.delivered(), tiny.frames.size());
  EXPECT_TRUE(DecodesBitExact(ReadBinaryFile("tiny-scratch.h264"), tiny.Raw(), "tiny-scratch"));
}

// When frame 5 begins, frame 4 is saved; the save's first allocation is the
// record, its second the frame's bytes (a P frame has no header to copy).
// Either failing keeps frame 4 pending and drops frame 5's buffer, so frame 5
// is lost and frame 4 comes out with the next save. The next encode call
// answers the loss and takes no frame; the host hands that frame over again.
TEST_F(FaultTest, AFrameThatCannotBeSavedIsLostAloneAndTheStreamGoesOn) {
  const struct {
    const char* name;
    int skip;
    const char* line;
  } cases[] = {
      {"record", 0, "can't allocate a new x264 data"},
      {"bytes", 1, "can't allocate a buff for the new x264 data"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string("unsaved-") + c.name;
    StreamingHost host(ops, name + ".h264");
    ASSERT_EQ(host.Open(TestEncoderParams(kWidth, kHeight, false)), NORV_OK);
    // Nothing is collected yet: a frame handed out would leave its block for
    // the next save, which would then allocate no bytes.
    for (int n = 0; n < 5; ++n) ASSERT_EQ(ops.encode(nullptr, nullptr, clip.frames[n].data(), kFrameSize), NORV_OK);
    // Frames 0 to 3 are queued once frame 4 has reached the splitter.
    for (int wait = 0; wait < 500 && QueuedFrames() < 4; ++wait) Sleep(10);
    ASSERT_EQ(QueuedFrames(), 4u);
    TruncateLogFile();
    allocationsToSkip = c.skip;
    failuresLeft = 1;
    failuresMade = 0;
    {
      ScopedAllocationFailures failing(&FailOneAfterSkipping);
      ASSERT_EQ(ops.encode(nullptr, nullptr, clip.frames[5].data(), kFrameSize), NORV_OK);
      for (int wait = 0; wait < 500 && failuresMade == 0; ++wait) Sleep(10);
    }
    EXPECT_EQ(failuresMade, 1);
    // The callback that met the failure holds the queue's lock until it has
    // counted the frame it lost; once the lock is free the next encode call
    // knows of the loss (before, a collection could be first to answer it).
    QueuedFrames();
    EXPECT_EQ(host.EncodeRetryingRefused(clip.frames, 6, 10), 1) << "the loss is answered once";
    host.Finish();
    EXPECT_EQ(host.Close(), NORV_OK);
    host.EndFile();
    EXPECT_EQ(Logged("ERROR"), (std::vector<std::string>{
                                   c.line, "1 accepted frames were lost: frames could not be stored for lack of memory"}));
    EXPECT_EQ(host.delivered(), 9u);
    ExpectNothingLeft(1);

    // The pictures before the lost one decode exactly; those after it are
    // predicted from frame 4 instead of 5 until the next IDR.
    std::string errors;
    std::vector<std::string> decoded = DecodedFrameHashes(name + ".h264", &errors);
    EXPECT_TRUE(errors.empty()) << errors;
    ASSERT_EQ(decoded.size(), 9u);
    for (int n = 0; n < 5; ++n) EXPECT_EQ(decoded[n], Md5Hex(clip.frames[n])) << "frame " << n;
    baseline = SettledProcessFigures(ReadProcessFigures());
  }
}

// A picture whose bytes cannot be appended to the frame being assembled is
// lost whole, with or without a delimiter before it: no frame without its
// picture is queued, and the next encode call answers the loss. The
// clip is larger than the one SetUp ran, so the first IDR's slice is the
// first append that must grow the frame's storage.
TEST_F(FaultTest, APictureThatCannotBeStoredIsLostAndAnswered) {
  const Clip larger = MovingPattern(128, 96, 10);
  for (const char* profile : {"", "aud"}) {
    SCOPED_TRACE(*profile == '\0' ? "no delimiters" : profile);
    ScopedBehaviour behaviour(profile);
    const std::string name = std::string("unstorable-") + (*profile == '\0' ? "plain" : profile);
    StreamingHost host(ops, name + ".h264");
    ASSERT_EQ(host.Open(TestEncoderParams(128, 96, false)), NORV_OK);
    TruncateLogFile();
    largeAllocation = larger.frames[0].size();
    largeFailuresLeft = 1;
    failuresMade = 0;
    {
      ScopedAllocationFailures failing(&FailLargeAllocations);
      ASSERT_EQ(ops.encode(nullptr, nullptr, larger.frames[0].data(), static_cast<uint32_t>(larger.frames[0].size())),
                NORV_OK);
      for (int wait = 0; wait < 500 && failuresMade == 0; ++wait) Sleep(10);
      // The callback that met the failure counts the loss before it lets
      // the queue's lock go.
      QueuedFrames();
    }
    EXPECT_EQ(failuresMade, 1);
    EXPECT_EQ(host.EncodeRetryingRefused(larger.frames, 1, larger.frames.size()), 1) << "the loss is answered once";
    host.Finish();
    EXPECT_EQ(host.Close(), NORV_OK);
    host.EndFile();
    EXPECT_EQ(Logged("ERROR"), (std::vector<std::string>{"Out of memory: the buffer is dropped from the frame",
                                                         "1 accepted frames were lost: frames could not be stored for "
                                                         "lack of memory"}));
    // Every frame delivered holds its picture: the P pictures after the lost IDR.
    EXPECT_EQ(host.delivered(), larger.frames.size() - 1);
    const Bytes stream = ReadBinaryFile(name + ".h264");
    int slices = 0, idrs = 0;
    for (const h264::NalUnitSpan& nal : h264::SplitNalUnits(stream.data(), stream.size())) {
      const int type = h264::NalTypeOf(stream[nal.header]);
      slices += type == h264::kNalSlice || type == h264::kNalIdrSlice ? 1 : 0;
      idrs += type == h264::kNalIdrSlice ? 1 : 0;
    }
    EXPECT_EQ(slices, static_cast<int>(larger.frames.size()) - 1);
    EXPECT_EQ(idrs, 0);
    ExpectNothingLeft(1);
    baseline = SettledProcessFigures(ReadProcessFigures());
  }
}

TEST_F(FaultTest, ASessionTokenThatCannotBeAllocatedFailsTheOpening) {
  void* token = nullptr;
  const EncoderParams params = TestEncoderParams(kWidth, kHeight, false);
  {
    ScopedAllocationFailures failing(FailOneByteBlocks);
    EXPECT_EQ(ops.init(&token, &params), NORV_FAILED);
  }
  EXPECT_EQ(token, nullptr);
  EXPECT_EQ(Logged("ERROR"), std::vector<std::string>{"NORVInit failed: the session token cannot be allocated"});
  EXPECT_EQ(ops.close(), NORV_OK);
  ExpectNothingLeft(1);
  EXPECT_TRUE(CleanSession(clip, false, "after-token"));
}
