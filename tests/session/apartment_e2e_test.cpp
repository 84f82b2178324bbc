// Hosts whose thread is in a COM apartment of its own choosing before the
// library sees it: the multithreaded one (where the library's CoInitialize is
// refused) and a single-threaded one. Each probes, opens, encodes and closes
// a session through the library loaded as a host loads it, the property
// frame is driven, the stream decodes bit-exact, and the thread's COM state
// afterwards is what the host made it.
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/session/host_session.h"
#include "tests/support/host_command.h"
#include "tests/support/log_file.h"

namespace {

// Whether an Annex B buffer holds an IDR slice (nal_unit_type 5).
bool HoldsIdr(const Bytes& unit) {
  for (size_t i = 0; i + 3 < unit.size(); ++i) {
    if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && (unit[i + 3] & 0x1F) == 5) return true;
  }
  return false;
}

struct HostRun {
  Bytes stream;
  std::vector<int> idrFrames;        // the GOP of 12 the page was given, or the filter's own 30
  HRESULT againWhileHeld = E_FAIL;   // the host's model once more, its own initialisation still held
  HRESULT otherAfterwards = E_FAIL;  // the other model, once the host has undone its own
};

HostRun EncodeOnThreadOf(const NorvaneLibrary& lib, const Clip& clip, DWORD model, DWORD other) {
  HostRun run;
  std::thread host([&] {
    ASSERT_EQ(CoInitializeEx(nullptr, model), S_OK);
    EXPECT_EQ(lib.isOk(), NORV_OK);
    HostSession session(lib);
    EXPECT_EQ(session.Open(SettingsFor(clip, true)), NORV_OK);
    run.stream = session.FetchParameterSets();
    session.EncodeAll(clip);
    EXPECT_EQ(session.Close(), NORV_OK);
    EXPECT_EQ(session.delivered().size(), clip.frames.size());
    for (size_t i = 0; i < session.delivered().size(); ++i) {
      if (HoldsIdr(session.delivered()[i].data)) run.idrFrames.push_back(static_cast<int>(i));
    }
    const Bytes frames = session.Stream();
    run.stream.insert(run.stream.end(), frames.begin(), frames.end());
    // A CoUninitialize too many would make this S_OK; an initialisation left
    // behind would refuse the other model below.
    run.againWhileHeld = CoInitializeEx(nullptr, model);
    if (SUCCEEDED(run.againWhileHeld)) CoUninitialize();
    CoUninitialize();
    run.otherAfterwards = CoInitializeEx(nullptr, other);
    if (SUCCEEDED(run.otherAfterwards)) CoUninitialize();
  });
  host.join();
  return run;
}

}  // namespace

TEST(HostApartments, EitherApartmentEncodesExactlyAndKeepsItsComState) {
  NorvaneLibrary lib;
  ASSERT_TRUE(lib.loaded());
  const Clip clip = MovingPattern(160, 128, 24);
  const struct {
    const char* name;
    DWORD model;
    DWORD other;
  } cases[] = {
      {"multithreaded", COINIT_MULTITHREADED, COINIT_APARTMENTTHREADED},
      {"single-threaded", COINIT_APARTMENTTHREADED, COINIT_MULTITHREADED},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TruncateLogFile();
    const HostRun run = EncodeOnThreadOf(lib, clip, c.model, c.other);
    EXPECT_EQ(run.againWhileHeld, S_FALSE) << "the host's own initialisation still holds";
    EXPECT_EQ(run.otherAfterwards, S_OK) << "the library left nothing initialised on the thread";
    int setItems = 0;
    std::vector<std::string> errors;
    for (const LogEntry& e : ReadLogFile()) {
      if (e.level == "ERROR") errors.push_back(e.text);
      if (e.level == "DEBUG" && e.text.rfind("set item ", 0) == 0) ++setItems;
    }
    EXPECT_EQ(errors, std::vector<std::string>{});
    EXPECT_EQ(setItems, 19) << "the property frame was driven";
    EXPECT_EQ(run.idrFrames, (std::vector<int>{0, 12})) << "the settings reached the filter";
    EXPECT_TRUE(DecodesBitExact(run.stream, clip.Raw(), std::string("apartment-") + c.name));
  }
}
