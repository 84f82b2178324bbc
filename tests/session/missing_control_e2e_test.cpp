// A session against an encoder whose property page lacks the key-frame combo
// box, as a driver's page may: the library linked in, so that the filter it
// set up can be asked what reached it. The worker's message to the missing
// control fails and its log line says so, every other setting still reaches
// the filter, and the stream, at the filter's own key-frame interval, still
// decodes bit-exact.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "api/default_session.h"
#include "common/com_ptr.h"
#include "encoder/soft_encoder_settings.h"
#include "tests/props/frame_watchdog.h"
#include "tests/session/host_session.h"
#include "tests/support/host_command.h"
#include "tests/support/log_file.h"

namespace {

// What the encoder filter of the open session holds.
SoftEncoderSettings SettingsOfTheSessionsFilter() {
  SoftEncoderSettings s{};
  ComPtr<ISoftEncoderSettings> settings;
  EXPECT_NE(DefaultSession()->graph.encoderFilter.get(), nullptr);
  if (DefaultSession()->graph.encoderFilter.get() != nullptr &&
      DefaultSession()->graph.encoderFilter->QueryInterface(IID_ISoftEncoderSettings,
                                                            settings.ReleaseAndGetVoidAddress()) == S_OK) {
    EXPECT_EQ(settings->GetSettings(&s), S_OK);
  }
  return s;
}

std::vector<std::string> SetItemLines() {
  std::vector<std::string> lines;
  for (const LogEntry& e : ReadLogFile()) {
    if (e.text.rfind("set item ", 0) == 0) lines.push_back(e.text);
  }
  return lines;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

TEST(MissingPageControl, TheOtherSettingsStillReachTheFilterAndTheStreamDecodesBitExact) {
  EncoderOps ops{};
  ASSERT_EQ(NORVCreateEncoder(&ops), NORV_OK);
  // 4:3, so that the aspect class the library sends is not the filter's default.
  const Clip clip = MovingPattern(192, 144, 40);
  EncoderParams params = SettingsFor(clip, false, 12);
  params.max_b_frames = 2;
  ScopedBehaviour behaviour("page-without=1012");
  TruncateLogFile();
  HostSession host(ops);
  {
    FrameWatchdog watchdog;
    ASSERT_EQ(host.Open(params), NORV_OK);
    EXPECT_FALSE(watchdog.fired());
  }

  // GOP 12 is entry 1 of the missing combo box; the others answer the entry
  // they selected, as on a whole page.
  const std::vector<std::string> lines = SetItemLines();
  EXPECT_EQ(lines.size(), 19u);
  EXPECT_TRUE(Has(lines, "set item 4 to 1, ret: 0"));
  EXPECT_TRUE(Has(lines, "set item 0 to 11, ret: 11"));
  EXPECT_TRUE(Has(lines, "set item 5 to 2, ret: 2"));
  EXPECT_TRUE(Has(lines, "set item 7 to 2, ret: 2"));
  EXPECT_TRUE(Has(lines, "set item 19 to 0, ret: 0"));

  // 4 Mbit/s is slider position 484 and 400 kbit/s 34, which stand for them exactly.
  const SoftEncoderSettings s = SettingsOfTheSessionsFilter();
  EXPECT_EQ(s.gopChoice, 0) << "the filter keeps its own key-frame interval";
  EXPECT_EQ(s.idrPeriod, 30);
  EXPECT_EQ(s.usage, 11);
  EXPECT_EQ(s.bFrames, 2);
  EXPECT_EQ(s.aspectClass, 2);
  EXPECT_EQ(s.bitRate, 4000000);
  EXPECT_EQ(s.bitRateTolerance, 400000);
  EXPECT_EQ(s.options, (1u << (1098 - 1098)) | (1u << (1107 - 1098)));

  host.EncodeAll(clip);
  ASSERT_EQ(host.Close(), NORV_OK);
  const std::vector<DeliveredFrame>& frames = host.delivered();
  EXPECT_EQ(frames.size(), clip.frames.size());
  // Every 30 pictures, not every 12: IDRs at 0 and 30.
  const long idr = std::count_if(frames.begin(), frames.end(), [](const DeliveredFrame& f) { return f.hasHeader; });
  EXPECT_EQ(idr, 2);
  EXPECT_TRUE(DecodesBitExact(host.Stream(), clip.Raw(), "without-gop-control"));
}
