// A C++ exception inside the Sample Grabber's callback, from the logging
// module it calls (the program's import of Pellmark's Log made to throw
// std::bad_alloc, as a logger that runs out of memory does): the callback
// still answers the streaming thread, lets the queue's lock go, logs the
// fault and counts the sample's picture as lost, which the next encode call
// answers. The stream goes on.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <new>
#include <regex>
#include <string>
#include <vector>

#include "api/default_session.h"
#include "common/win_handles.h"
#include "tests/reliability/fault_session.h"
#include "tests/reliability/import_patch.h"
#include "tests/support/host_command.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;
constexpr size_t kFrameSize = kWidth * kHeight * 3 / 2;

using LogFn = void (*)(int32_t, const char*, int32_t);
LogFn passedLog = nullptr;
// The first line that begins with this text throws instead of being logged.
std::atomic<const char*> throwAt{nullptr};

void LogThatThrowsOnce(int32_t level, const char* message, int32_t length) {
  const char* text = throwAt.load();
  if (text != nullptr && std::strncmp(message, text, std::strlen(text)) == 0 &&
      throwAt.compare_exchange_strong(text, nullptr)) {
    throw std::bad_alloc();
  }
  passedLog(level, message, length);
}

uint32_t QueuedFrames() {
  CriticalSectionLock lock(&DefaultRecord().queueLock);
  return DefaultRecord().frames.size();
}

}  // namespace

// Frame 5's only sample meets the fault: at the callback's first line,
// before the lock, or inside the splitter, under it, as the slice begins the
// next access unit. Frame 4 stays pending and comes out when frame 6 begins.
TEST_F(FaultTest, AFaultInTheCallbackIsLoggedAndItsPictureAnsweredLost) {
  const struct {
    const char* name;
    const char* line;  // the line whose logging throws
  } cases[] = {
      {"entry", "Entry of BufferCB."},
      {"splitter", "Got following data"},
  };
  const std::regex faultLine(
      "^BufferCB met an unexpected fault: a sample of [0-9]+ bytes is dropped and its picture counted as lost$");
  // A process's first exception makes what the unwinder keeps for good.
  try {
    throw std::bad_alloc();
  } catch (const std::bad_alloc&) {
  }
  baseline = SettledProcessFigures(ReadProcessFigures());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string("callback-fault-") + c.name;
    StreamingHost host(ops, name + ".h264");
    ASSERT_EQ(host.Open(TestEncoderParams(kWidth, kHeight, false)), NORV_OK);
    for (int n = 0; n < 5; ++n) ASSERT_EQ(ops.encode(nullptr, nullptr, clip.frames[n].data(), kFrameSize), NORV_OK);
    // Frames 0 to 3 are queued once frame 4 has gone through the callback.
    for (int wait = 0; wait < 500 && QueuedFrames() < 4; ++wait) Sleep(10);
    ASSERT_EQ(QueuedFrames(), 4u);
    TruncateLogFile();
    {
      ScopedImportPatch throwing("Pellmark.dll", "Log", reinterpret_cast<const void*>(&LogThatThrowsOnce));
      ASSERT_TRUE(throwing.patched());
      passedLog = throwing.original<LogFn>();
      throwAt = c.line;
      ASSERT_EQ(ops.encode(nullptr, nullptr, clip.frames[5].data(), kFrameSize), NORV_OK);
      for (int wait = 0; wait < 500 && throwAt.load() != nullptr; ++wait) Sleep(10);
      ASSERT_EQ(throwAt.load(), nullptr) << "the fault was met";
    }
    // The fault's line comes once the picture is counted.
    for (int wait = 0; wait < 500 && Logged("ERROR").empty(); ++wait) Sleep(10);
    ASSERT_EQ(Logged("ERROR").size(), 1u) << "the fault is logged";
    EXPECT_TRUE(std::regex_match(Logged("ERROR")[0], faultLine)) << Logged("ERROR")[0];

    EXPECT_EQ(host.EncodeRetryingRefused(clip.frames, 6, 10), 1) << "the loss is answered once, by the next encode call";
    host.Finish();
    EXPECT_EQ(host.Close(), NORV_OK);
    host.EndFile();
    const std::vector<std::string> errors = Logged("ERROR");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1], "1 accepted frames were lost: a sample was dropped by a fault in BufferCB");
    EXPECT_EQ(host.delivered(), 9u);
    ExpectNothingLeft(1);

    // The pictures before the lost one decode exactly; those after it are
    // predicted from frame 4 instead of 5 until the next IDR.
    std::string decodeErrors;
    std::vector<std::string> decoded = DecodedFrameHashes(name + ".h264", &decodeErrors);
    EXPECT_TRUE(decodeErrors.empty()) << decodeErrors;
    ASSERT_EQ(decoded.size(), 9u);
    for (int n = 0; n < 5; ++n) EXPECT_EQ(decoded[n], Md5Hex(clip.frames[n])) << "frame " << n;
    baseline = SettledProcessFigures(ReadProcessFigures());
  }
}
