/*
 * Runs whole encoding sessions through the library's operations and compares what the process
 * holds before and after. SetUp fills the operations table and takes the baseline, so both must
 * come before a test's own sessions. A session reports its first failing call as an assertion
 * result, which lets the caller decide whether to stop.
 */
#include "tests/reliability/fault_session.h"

#include <windows.h>

#include "api/operations.h"
#include "common/win_handles.h"
#include "tests/support/host_command.h"

void FaultTest::SetUp() {
  ASSERT_EQ(NORVCreateEncoder(&ops), NORV_OK);
  handlesPerGraph = PlatformHandlesPerGraph();
  // Traced, so that a failure here says it is the fixture's session; the
  // trace also starts the watcher thread GoogleTest keeps for a thread that
  // traces, so that it counts in the baseline and not as a leak of the test.
  {
    SCOPED_TRACE("the session before the baseline");
    ASSERT_TRUE(EncodeClip(clip, true, "first"));
  }
  baseline = SettledProcessFigures(ReadProcessFigures());
  // Emptied last, so that Logged does not return lines of the fixture's own session.
  TruncateLogFile();
}

testing::AssertionResult FaultTest::EncodeClip(const Clip& c, bool globalHeaders, const std::string& name) {
  StreamingHost host(ops, name + ".h264");
  if (int32_t opened = host.Open(TestEncoderParams(c.width, c.height, globalHeaders))) {
    return testing::AssertionFailure() << "NORVInit answered " << opened;
  }
  // An H.264 decoder needs the parameter sets before the first picture, so they go ahead of the
  // frames.
  if (globalHeaders) host.WriteParameterSets();
  for (const Bytes& frame : c.frames) {
    if (int32_t encoded = host.Encode(frame)) return testing::AssertionFailure() << "NORVEncode answered " << encoded;
  }
  host.Finish();
  if (int32_t closed = host.Close()) return testing::AssertionFailure() << "NORVClose answered " << closed;
  host.EndFile();
  // Compared only after the end of the stream and the close, as accepted frames may come out late.
  if (host.delivered() != c.frames.size()) {
    return testing::AssertionFailure() << host.delivered() << " frames delivered of " << c.frames.size();
  }
  return testing::AssertionSuccess();
}

testing::AssertionResult FaultTest::CleanSession(const Clip& c, bool globalHeaders, const std::string& name) {
  testing::AssertionResult encoded = EncodeClip(c, globalHeaders, name);
  if (!encoded) return encoded;
  return DecodesBitExact(ReadBinaryFile(name + ".h264"), c.Raw(), name);
}

void FaultTest::ExpectNothingLeft(int graphsMade) {
  const ProcessFigures now = SettledProcessFigures(baseline);
  // An upper bound: with 200 handles at the baseline, one graph and 3 handles per graph, 203
  // passes and 204 fails.
  EXPECT_LE(now.handles, baseline.handles + graphsMade * handlesPerGraph) << "baseline " << baseline << ", now " << now;
  EXPECT_LE(now.threads, baseline.threads) << "baseline " << baseline << ", now " << now;
}

std::vector<std::string> FaultTest::Logged(const std::string& level) {
  std::vector<std::string> lines;
  for (const LogEntry& e : ReadLogFile()) {
    if (e.level == level) lines.push_back(e.text);
  }
  return lines;
}

// The names start with the process id: process 1234 has 1234_process, 1234_r_event and
// 1234_w_event. The objects are opened and not created, so asking does not bring them into being.
bool ChannelObjectsExist() {
  const std::wstring id = std::to_wstring(GetCurrentProcessId());
  const UniqueHandle section(OpenFileMappingW(FILE_MAP_READ, FALSE, (id + L"_process").c_str()));
  const UniqueHandle ready(OpenEventW(SYNCHRONIZE, FALSE, (id + L"_r_event").c_str()));
  const UniqueHandle free(OpenEventW(SYNCHRONIZE, FALSE, (id + L"_w_event").c_str()));
  return section && ready && free;
}
