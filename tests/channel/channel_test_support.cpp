#include "tests/channel/channel_test_support.h"

#include <cstdio>
#include <cstring>

#include "api/default_session.h"
#include "api/operations.h"
#include "channel/frame_channel.h"
#include "channel/handover_writer.h"
#include "pellmark.h"
#include "tests/support/log_file.h"

void ChannelTest::SetUp() {
  // The test main gives every test a working directory of its own, so the
  // default log file there is this test's.
  SetLogfile("norv.log");
  SetLogLevel(kLogDebug);
  ClearLog();

  // The default session, which NORVEncode acts on, with its own objects.
  Session& session = StartDefaultSession();
  EncoderSession& s = session.record;
  s.frameSize = kFrameSize;
  s.frameDuration = 400000;
  s.pendingLength = 0;
  s.stopRequested = 0;
  s.processId = GetCurrentProcessId();
  ASSERT_TRUE(FormatChannelName(s.mappingName, kMappingNameFormat, s.processId));
  // The section the library makes, with its offer of the words: a reader
  // that does not take it (this bench, unless a test says so) is one that
  // knows only the events.
  const uint64_t bytes = PlanFrameSection(s);
  ASSERT_EQ(s.handoverOffered, frame_handover::kVersion);
  session.frameMapping.Reset(
      CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, static_cast<DWORD>(bytes), s.mappingName));
  ASSERT_TRUE(session.frameMapping);
  ASSERT_TRUE(CreateChannelEvents(session));
  // The test's own references, which outlive the session's.
  section_.Reset(Duplicate(s.frameMapping));
  ready_.Reset(Duplicate(s.readyEvent));
  free_.Reset(Duplicate(s.freeEvent));
  // No graph here: NORVEncode must not try to run one unless a test says so.
  session.graphRunning = true;
  session.phase = SessionPhase::Open;
  // Frames of every length go through these tests: the line that a session's
  // first short frame earns has a test of its own.
  session.shortFrameLogged = true;
}

void ChannelTest::TearDown() {
  EndDefaultSession();
  EncoderSession& s = DefaultRecord();
  s.handoverOffered = s.handoverSlots = s.handoverTaken = 0;
  s.frameSize = 0;
  s.stopRequested = 0;
}

Session& ChannelTest::session() const { return *DefaultSession(); }

EncoderSession& ChannelTest::record() const { return DefaultRecord(); }

std::vector<uint8_t> ChannelTest::SectionBytes(size_t n) const {
  MappedView view(MapViewOfFile(section_.get(), FILE_MAP_READ, 0, 0, 0));
  if (!view) return {};
  const auto* bytes = static_cast<const uint8_t*>(view.get());
  // The bytes are copied before the view is unmapped; n must stay within the section.
  return std::vector<uint8_t>(bytes, bytes + n);
}

void ChannelTest::FillSection(uint8_t value) {
  MappedView view(MapViewOfFile(section_.get(), FILE_MAP_WRITE, 0, 0, 0));
  ASSERT_TRUE(view);
  std::memset(view.get(), value, kFrameSize);
}

void ChannelTest::FreeSlot() {
  // Ready is reset before free is set: the other way round, a writer woken by free could signal a
  // new frame and have that signal wiped.
  ResetEvent(ready_.get());
  SetEvent(free_.get());
}

bool Signalled(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

HANDLE Duplicate(HANDLE handle) {
  HANDLE copy = nullptr;
  DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
  return copy;
}

void ClearLog() { TruncateLogFile(); }

std::vector<std::string> LogLines() {
  std::vector<std::string> lines;
  for (const LogEntry& e : ReadLogFile()) lines.push_back(e.level + " " + e.text);
  return lines;
}

bool ParseWaitLine(const std::string& line, int* waited, int* total) {
  char tail = 0;
  // The trailing %c catches anything after the second number: "total is: 12" converts 2 fields,
  // "total is: 12 ms" converts 3 and is refused.
  return std::sscanf(line.c_str(), "DEBUG encode spends time: %d secs, total is: %d%c", waited, total, &tail) == 2;
}

namespace {

struct EncodeCall {
  const uint8_t* buffer;
  uint32_t length;
  std::atomic<int32_t> result{-1};
};

DWORD WINAPI RunEncode(void* context) {
  auto* call = static_cast<EncodeCall*>(context);
  call->result = NORVEncode(nullptr, nullptr, call->buffer, call->length);
  return 0;
}

}  // namespace

::testing::AssertionResult EncodeWithin(DWORD ms, const uint8_t* buffer, uint32_t length, int32_t* result) {
  auto* call = new EncodeCall{buffer, length};
  UniqueHandle thread(CreateThread(nullptr, 0, RunEncode, call, 0, nullptr));
  if (!thread) return ::testing::AssertionFailure() << "no thread";
  if (WaitForSingleObject(thread.get(), ms) != WAIT_OBJECT_0) {
    // Release the writer so the process can go on; the call stays a failure.
    SetEvent(DefaultRecord().freeEvent);
    if (WaitForSingleObject(thread.get(), 1000) != WAIT_OBJECT_0) TerminateThread(thread.get(), 1);
    return ::testing::AssertionFailure() << "NORVEncode blocked for more than " << ms << " ms";
  }
  *result = call->result;
  delete call;
  return ::testing::AssertionSuccess();
}

FakeMediaControl::FakeMediaControl(std::vector<HRESULT> runResults, OAFilterState state)
    : runResults_(std::move(runResults)), state_(state) {}

STDMETHODIMP FakeMediaControl::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  // The out pointer is already null here, as COM asks of a refused interface. No reference is
  // counted on success, since AddRef and Release return fixed numbers.
  if (iid != IID_IUnknown && iid != IID_IDispatch && iid != IID_IMediaControl) return E_NOINTERFACE;
  *out = static_cast<IMediaControl*>(this);
  return S_OK;
}

STDMETHODIMP FakeMediaControl::Run() {
  // The number of earlier calls is the index of the next result; past the end of the list the
  // answer is S_OK.
  HRESULT hr = runCalls_ < static_cast<int>(runResults_.size()) ? runResults_[runCalls_] : S_OK;
  ++runCalls_;
  return hr;
}

STDMETHODIMP FakeMediaControl::GetState(LONG timeoutMs, OAFilterState* state) {
  lastTimeout_ = timeoutMs;
  *state = state_;
  return S_OK;
}
