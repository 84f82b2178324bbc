// Openings that the encoder refuses, again and again, through the library
// loaded as a host loads it: each answers 1 and leaves nothing behind, so the
// handles of the process that holds the library stay where they were. Also
// built for the 64-bit tree, where that process is the bridge's helper.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "common/win_handles.h"
#include "tests/reliability/process_figures.h"
#include "tests/session/host_session.h"
#include "tests/support/log_file.h"
#ifdef NORV_THROUGH_BRIDGE
#include "tests/bridge/helper_process_control.h"
#endif

namespace {

// What the library's process holds: this one, or through the bridge the
// helper that runs the 32-bit library (started by the first call).
struct LibraryProcess {
  LibraryProcess() {
#ifdef NORV_THROUGH_BRIDGE
    const DWORD helper = AwaitHelper(5000);
    process.Reset(helper != 0 ? OpenProcess(PROCESS_DUP_HANDLE, FALSE, helper) : nullptr);
#endif
  }
  bool found() const {
#ifdef NORV_THROUGH_BRIDGE
    return static_cast<bool>(process);
#else
    return true;
#endif
  }
  int Handles() const { return process ? CountProcessHandles(process.get()) : CountProcessHandles(); }

  UniqueHandle process;
};

}  // namespace

// Sizes the stand-in cannot code (odd sides, more macroblocks or a longer
// side than level 5.1 takes): its input pin refuses the push source's type.
// The graph holds both filters, so nothing is searched for to put between
// them, which under Wine kept some 66 handles per refusal for good.
TEST(RefusedOpenings, SixtyOfThemKeepTheHandleCountFlat) {
  NorvaneLibrary library;
  ASSERT_TRUE(library.loaded());
  EncoderOps ops{};
  ASSERT_EQ(library.createEncoder(&ops), NORV_OK);
  TruncateLogFile();
  // What Wine itself keeps for every filter graph made and released.
  const int handlesPerGraph = PlatformHandlesPerGraph();
  const struct {
    const char* name;
    int32_t w, h;
  } sizes[] = {{"odd width", 65, 48},
               {"odd height", 64, 47},
               {"more macroblocks than level 5.1", 8192, 8192},
               {"a side of 544 macroblocks", 8704, 16}};
  constexpr int kRounds = 15;
  auto refuse = [&](int32_t w, int32_t h) {
    const EncoderParams params = TestEncoderParams(w, h, false);
    void* token = nullptr;
    EXPECT_EQ(ops.init(&token, &params), NORV_FAILED);
    EXPECT_EQ(ops.close(), NORV_OK);
  };
  // What the first opening loads stays loaded: the figures start after it.
  for (const auto& s : sizes) {
    SCOPED_TRACE(s.name);
    refuse(s.w, s.h);
  }
  const LibraryProcess holder;
  ASSERT_TRUE(holder.found());
  const int before = holder.Handles();
  for (int round = 0; round < kRounds; ++round) {
    for (const auto& s : sizes) {
      SCOPED_TRACE(std::string(s.name) + ", round " + std::to_string(round));
      refuse(s.w, s.h);
    }
  }
  const int after = holder.Handles();
  const int openings = kRounds * static_cast<int>(sizeof sizes / sizeof sizes[0]);
  EXPECT_LE(after, before + openings * handlesPerGraph + 8)
      << before << " handles before " << openings << " refused openings, " << handlesPerGraph << " kept per graph";
  int errors = 0;
  for (const LogEntry& e : ReadLogFile()) errors += e.level == "ERROR" && e.text.rfind("NORVInit failed: ", 0) == 0;
  EXPECT_EQ(errors, openings + static_cast<int>(sizeof sizes / sizeof sizes[0])) << "one line for each refusal";
}
