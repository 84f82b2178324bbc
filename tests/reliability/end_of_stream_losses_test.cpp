// An encoder that does not finish the stream within the end-of-stream bound
// (`stall-at=N` holds picture N until the filter stops, `latency=K` holds K
// pictures more): the frames that did not come out are lost, and the first
// call that can answer after the bound says so, with NORV_FAILED and the
// loss line. Through the library's exports, as a host meets them: the
// 32-bit library in the Windows tree, the 64-bit bridge in the win64 tree.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "tests/reliability/answering_host.h"
#include "tests/session/host_session.h"
#include "tests/support/host_command.h"
#include "tests/support/log_file.h"

namespace {

// The library's bound for the end of the stream, and room for a loaded
// machine; twice the bound means the end was waited for twice.
constexpr ULONGLONG kEndBoundMs = 2000;
constexpr ULONGLONG kEndSlackMs = 1500;
constexpr char kUnfinishedCause[] = "the encoder did not finish the stream within 2000 ms";

std::vector<std::string> Errors() {
  std::vector<std::string> lines;
  for (const LogEntry& e : ReadLogFile())
    if (e.level == "ERROR") lines.push_back(e.text);
  return lines;
}

struct EndRow {
  const char* profile;
  size_t produced;  // pictures of the ten that come out of the encoder
  bool collects;    // the host collects after every frame and at the end; or ends and closes at once
};

void PrintTo(const EndRow& row, std::ostream* out) {
  *out << row.profile << (row.collects ? ", collecting" : ", closing at once");
}

std::string EndRowName(const testing::TestParamInfo<EndRow>& info) {
  std::string name = info.param.profile;
  for (char& c : name)
    if (c == '-' || c == '=' || c == ',') c = '_';
  return name + (info.param.collects ? "_Collecting" : "_ClosingAtOnce");
}

class EndOfStream : public testing::TestWithParam<EndRow> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(library.loaded());
    ASSERT_EQ(library.createEncoder(&ops), NORV_OK);
    TruncateLogFile();
  }

  NorvaneLibrary library;
  EncoderOps ops{};
  const Clip clip = MovingPattern(64, 48, 10);
};

}  // namespace

TEST_P(EndOfStream, EveryAcceptedFrameIsDeliveredOrAnsweredLost) {
  const EndRow row = GetParam();
  AnsweringHost host(ops);
  {
    ScopedBehaviour behaviour(row.profile);
    ASSERT_EQ(host.Open(SettingsFor(clip, false)), NORV_OK);
  }
  for (const Bytes& frame : clip.frames) {
    ASSERT_EQ(host.Encode(frame), NORV_OK) << "the encoder takes every frame before it stalls";
    if (row.collects) host.Collect();
  }
  const ULONGLONG start = GetTickCount64();
  const int32_t ended = host.End();
  if (row.collects) host.Collect();
  const int32_t closed = host.Close();
  const ULONGLONG took = GetTickCount64() - start;

  const size_t lost = clip.frames.size() - row.produced;
  EXPECT_EQ(host.accepted(), clip.frames.size());
  EXPECT_EQ(ended, NORV_OK) << "nothing is known lost when the end is asked for";
  EXPECT_EQ(host.delivered(), row.collects ? row.produced : 0u);
  EXPECT_LT(took, kEndBoundMs + kEndSlackMs) << "the end was waited for more than once";
  if (lost == 0) {
    EXPECT_EQ(host.failures(), 0);
    EXPECT_EQ(closed, NORV_OK);
    EXPECT_EQ(Errors(), std::vector<std::string>{});
  } else {
    EXPECT_EQ(host.failures(), 1) << "one call answers the loss";
    // Without collecting, the close is the first call that can answer.
    EXPECT_EQ(closed, row.collects ? NORV_OK : NORV_FAILED);
    EXPECT_EQ(Errors(),
              std::vector<std::string>{std::to_string(lost) + " accepted frames were lost: " + kUnfinishedCause})
        << "the loss line alone, with the frames that did not come out";
    EXPECT_GE(took + 50, kEndBoundMs) << "the end was not waited for";
  }
  if (row.collects) {
    EXPECT_TRUE(DecodesBitExact(host.stream(), host.FirstAccepted(host.delivered()), "end-of-stream"));
  }
}

INSTANTIATE_TEST_SUITE_P(StallsAndAControl, EndOfStream,
                         testing::Values(EndRow{"latency=3", 10, true}, EndRow{"stall-at=8", 8, true},
                                         EndRow{"stall-at=9", 9, true}, EndRow{"latency=3,stall-at=9", 6, true},
                                         EndRow{"latency=3", 10, false}, EndRow{"stall-at=8", 8, false},
                                         EndRow{"latency=3,stall-at=9", 6, false}),
                         EndRowName);
