// System classes made unavailable, or replaced by ones that fail, through
// their TreatAs keys, and the encoder's class registered with each threading
// model (machine-wide: the isolated prefix). The library loaded as a host
// loads it answers 1, logs what the interfaces say it logs, holds nothing
// afterwards, and opens a working session once the class is back; it opens
// and encodes from every kind of host thread whatever the threading model.
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "common/win_handles.h"
#include "tests/reliability/fakes/refusing_server.h"
#include "tests/reliability/process_figures.h"
#include "tests/reliability/reliability_support.h"
#include "tests/session/host_session.h"
#include "tests/support/host_command.h"
#include "tests/support/log_file.h"
#include "tests/support/registry_key.h"

namespace {

const std::wstring kFilterGraph = L"{E436EBB3-524F-11CE-9F53-0020AF0BA770}";
const std::wstring kSampleGrabber = L"{C1F400A0-3F08-11D3-9F0B-006008039E37}";
const std::wstring kNullRenderer = L"{C1F400A4-3F08-11D3-9F0B-006008039E37}";
const std::wstring kEncoderFilter = L"{758C0F02-DF95-11D2-8E75-00104B93CF06}";
const std::wstring kNowhere = L"{00000000-0000-0000-0000-0000DEADBEEF}";

std::wstring ClassKey(const std::wstring& clsid) { return L"CLSID\\" + clsid; }

void SetDefaultValue(const std::wstring& key, const std::wstring& value) {
  HKEY handle = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_WRITE, &handle), ERROR_SUCCESS) << "key";
  RegSetValueExW(handle, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  RegCloseKey(handle);
}

// Creating clsid then creates target instead (or nothing, for kNowhere).
class ScopedTreatAs {
 public:
  ScopedTreatAs(const std::wstring& clsid, const std::wstring& target)
      : key_(HKEY_CLASSES_ROOT, ClassKey(clsid) + L"\\TreatAs", true) {
    SetDefaultValue(ClassKey(clsid) + L"\\TreatAs", target);
  }

 private:
  ScopedRegistryKey key_;
};

// The refusing server's two classes, registered for the test's life.
class RefusingServer {
 public:
  RefusingServer() {
    char path[MAX_PATH];
    GetFullPathNameA((FakesFolder() + "\\refusing_server\\NorvRefusingServer.dll").c_str(), MAX_PATH, path, nullptr);
    const std::wstring dll(path, path + std::strlen(path));
    for (const wchar_t* clsid : {REFUSING_SERVER_CLSID_JOIN, REFUSING_SERVER_CLSID_GRAPH}) {
      const std::wstring server = ClassKey(clsid) + L"\\InprocServer32";
      keys_.emplace_back(new ScopedRegistryKey(HKEY_CLASSES_ROOT, ClassKey(clsid), true));
      keys_.emplace_back(new ScopedRegistryKey(HKEY_CLASSES_ROOT, server, true));
      SetDefaultValue(server, dll);
      HKEY handle = nullptr;
      RegOpenKeyExW(HKEY_CLASSES_ROOT, server.c_str(), 0, KEY_WRITE, &handle);
      const wchar_t both[] = L"Both";
      RegSetValueExW(handle, L"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(both), sizeof both);
      RegCloseKey(handle);
    }
  }
  ~RefusingServer() {
    // Inner keys first.
    while (!keys_.empty()) {
      delete keys_.back();
      keys_.pop_back();
    }
  }

 private:
  std::vector<ScopedRegistryKey*> keys_;
};

class MissingClasses : public testing::Test {
 protected:
  void SetUp() override {
    // A run that died left its redirections behind.
    for (const std::wstring& clsid : {kFilterGraph, kSampleGrabber, kNullRenderer, kEncoderFilter}) {
      RegDeleteTreeW(HKEY_CLASSES_ROOT, (ClassKey(clsid) + L"\\TreatAs").c_str());
    }
    ASSERT_TRUE(library.loaded());
    ASSERT_EQ(library.createEncoder(&ops), NORV_OK);
    handlesPerGraph = PlatformHandlesPerGraph();
  }

  NorvaneLibrary library;
  EncoderOps ops{};
  RefusingServer server;
  int handlesPerGraph = 0;
};

std::vector<std::string> ErrorLines() {
  std::vector<std::string> lines;
  for (const LogEntry& e : ReadLogFile()) {
    if (e.level == "ERROR") lines.push_back(e.text);
  }
  return lines;
}

}  // namespace

TEST_F(MissingClasses, TheOpeningAnswersOneLeavesNothingAndWorksOnceTheClassIsBack) {
  const Clip clip = MovingPattern(64, 48, 8);
  const struct {
    const char* name;
    const std::wstring* clsid;
    std::wstring target;
    int graphs;         // filter graphs the failed opening made
    const char* error;  // the opening's one ERROR line
  } cases[] = {
      {"no filter graph", &kFilterGraph, kNowhere, 0,
       "NORVInit failed: the filter graph class {E436EBB3-524F-11CE-9F53-0020AF0BA770} is not registered, the error: "
       "0x80040154"},
      {"a filter graph without IMediaControl", &kFilterGraph, REFUSING_SERVER_CLSID_GRAPH, 0,
       "NORVInit failed: the filter graph gives no IMediaControl, the error: 0x80004002"},
      {"no Sample Grabber", &kSampleGrabber, kNowhere, 1,
       "NORVInit failed: the Sample Grabber class {C1F400A0-3F08-11D3-9F0B-006008039E37} is not registered, the error: "
       "0x80040154"},
      {"no encoder filter", &kEncoderFilter, kNowhere, 1,
       "NORVInit failed: the ATI Video Encoder filter class {758C0F02-DF95-11D2-8E75-00104B93CF06} is not registered, "
       "the error: 0x80040154"},
      {"an encoder filter that joins no graph", &kEncoderFilter, REFUSING_SERVER_CLSID_JOIN, 1,
       "NORVInit failed: the ATI Video Encoder filter cannot be added to the graph, the error: 0x80004005"},
      {"no Null Renderer", &kNullRenderer, kNowhere, 1,
       "NORVInit failed: the Null Renderer class {C1F400A4-3F08-11D3-9F0B-006008039E37} is not registered, the error: "
       "0x80040154"},
  };
  // Figures are compared after a clean session each time: a session leaves
  // the log file open, a failed opening may not have opened it.
  auto cleanSession = [&] {
    HostSession host(library);
    EXPECT_EQ(host.Open(SettingsFor(clip, false)), NORV_OK);
    host.EncodeAll(clip);
    EXPECT_EQ(host.Close(), NORV_OK);
    EXPECT_EQ(host.delivered().size(), clip.frames.size());
    return host.Stream();
  };
  // Traced, so that a failure here says it is the session before the cases;
  // the trace also starts the watcher thread GoogleTest keeps for a thread
  // that traces, before any figures are read.
  {
    SCOPED_TRACE("the clean session before the cases");
    cleanSession();
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessFigures before = SettledProcessFigures(ReadProcessFigures());
    TruncateLogFile();
    {
      ScopedTreatAs unavailable(*c.clsid, c.target);
      HostSession host(library);
      EXPECT_EQ(host.Open(SettingsFor(clip, true)), NORV_FAILED);
      EXPECT_EQ(host.Close(), NORV_OK);
    }
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{c.error});

    const Bytes stream = cleanSession();
    const ProcessFigures after = SettledProcessFigures(before);
    EXPECT_LE(after.handles, before.handles + (c.graphs + 1) * handlesPerGraph) << before << " / " << after;
    EXPECT_LE(after.threads, before.threads) << before << " / " << after;
    EXPECT_TRUE(DecodesBitExact(stream, clip.Raw(), "after-" + std::to_string(&c - cases)));
  }
}

TEST_F(MissingClasses, TheProbeNamesWhatItCouldNotCreateOrAdd) {
  const struct {
    const char* name;
    const std::wstring* clsid;
    std::wstring target;
    const char* line;
  } cases[] = {
      {"no filter graph", &kFilterGraph, kNowhere, "Failed to create filter graph"},
      {"an encoder filter that joins no graph", &kEncoderFilter, REFUSING_SERVER_CLSID_JOIN,
       "Failed to add ATI avivo base filter to filter graph"},
      {"a filter graph that adds nothing", &kFilterGraph, REFUSING_SERVER_CLSID_GRAPH,
       "Failed to add ATI avivo base filter to filter graph"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TruncateLogFile();
    {
      ScopedTreatAs unavailable(*c.clsid, c.target);
      EXPECT_EQ(library.isOk(), NORV_FAILED);
    }
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{c.line});
  }
  EXPECT_EQ(library.isOk(), NORV_OK);
  // The probe's COM initialisation is the library's; a closing undoes it.
  EXPECT_EQ(ops.close(), NORV_OK);
}

namespace {

const std::wstring kEncoderServer = ClassKey(kEncoderFilter) + L"\\InprocServer32";

// The stand-in registers its class "Both".
void SetEncoderThreadingModel(const wchar_t* model) {
  HKEY handle = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, kEncoderServer.c_str(), 0, KEY_SET_VALUE, &handle), ERROR_SUCCESS);
  if (model == nullptr) {
    RegDeleteValueW(handle, L"ThreadingModel");
  } else {
    RegSetValueExW(handle, L"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(model),
                   static_cast<DWORD>((wcslen(model) + 1) * sizeof(wchar_t)));
  }
  RegCloseKey(handle);
}

// The encoder class's ThreadingModel (absent for nullptr), as a driver may
// register it, while it lives.
class ScopedThreadingModel {
 public:
  explicit ScopedThreadingModel(const wchar_t* model) { SetEncoderThreadingModel(model); }
  ~ScopedThreadingModel() { SetEncoderThreadingModel(L"Both"); }
};

enum class HostCom { kSingleThreaded, kMultithreaded, kNone };

struct HostRun {
  int32_t probed = -1;
  int32_t opened = -1;
  int32_t closed = -1;
  std::vector<DeliveredFrame> delivered;
  Bytes stream;
};

bool HoldsIdr(const Bytes& unit) {
  for (size_t i = 0; i + 3 < unit.size(); ++i) {
    if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && (unit[i + 3] & 0x1F) == 5) return true;
  }
  return false;
}

// Probes, opens, encodes the clip and closes on a thread of the given kind.
// A host thread that does not return ends the program: it is inside the
// library, whose state nothing after it could trust.
HostRun RunHost(const NorvaneLibrary& library, HostCom com, const Clip& clip) {
  HostRun run;
  const UniqueHandle returned(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  std::thread host([&] {
    HRESULT joined = E_FAIL;
    if (com == HostCom::kSingleThreaded) joined = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (com == HostCom::kMultithreaded) joined = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    run.probed = library.isOk();
    HostSession session(library);
    // With global headers: the warm-up runs and stops the graph from here.
    run.opened = session.Open(SettingsFor(clip, true));
    if (run.opened == NORV_OK) {
      run.stream = session.FetchParameterSets();
      session.EncodeAll(clip);
    }
    run.closed = session.Close();
    run.delivered = session.delivered();
    const Bytes frames = session.Stream();
    run.stream.insert(run.stream.end(), frames.begin(), frames.end());
    if (SUCCEEDED(joined)) CoUninitialize();
    SetEvent(returned.get());
  });
  if (WaitForSingleObject(returned.get(), 60000) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "the host thread did not return within 60 s";
    std::fflush(stdout);
    TerminateProcess(GetCurrentProcess(), 1);
  }
  host.join();
  return run;
}

class EncoderClassModels : public testing::Test {
 protected:
  void SetUp() override {
    // A run that died left its registration behind.
    SetEncoderThreadingModel(L"Both");
    ASSERT_TRUE(library.loaded());
  }

  NorvaneLibrary library;
};

}  // namespace

// A driver may register its filter for any apartment. COM makes it in place
// only in the apartment its class asks for, and behind a proxy elsewhere,
// whose pins do not connect: the graph is made where the filter is in place.
TEST_F(EncoderClassModels, EveryThreadingModelEncodesFromEveryKindOfHostThread) {
  const Clip clip = MovingPattern(64, 48, 14);
  const struct {
    const char* name;
    const wchar_t* value;
  } models[] = {{"Apartment", L"Apartment"}, {"Both", L"Both"}, {"Free", L"Free"}, {"none", nullptr}};
  const struct {
    const char* name;
    HostCom com;
  } hosts[] = {{"single-threaded host", HostCom::kSingleThreaded},
               {"multithreaded host", HostCom::kMultithreaded},
               {"host without COM", HostCom::kNone}};
  // What the first session loads stays loaded, and the first trace starts
  // the watcher thread GoogleTest keeps: the figures start after both.
  {
    SCOPED_TRACE("the session before the figures");
    RunHost(library, HostCom::kNone, clip);
  }
  const ProcessFigures before = SettledProcessFigures(ReadProcessFigures());
  for (const auto& m : models) {
    ScopedThreadingModel registered(m.value);
    for (const auto& h : hosts) {
      const std::string name = std::string(m.name) + ", " + h.name;
      SCOPED_TRACE(name);
      TruncateLogFile();
      const HostRun run = RunHost(library, h.com, clip);
      EXPECT_EQ(run.probed, NORV_OK);
      EXPECT_EQ(run.opened, NORV_OK);
      EXPECT_EQ(run.closed, NORV_OK);
      EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
      // The page's GOP of 12, not the filter's own 30: the settings reached it.
      std::vector<int> idrFrames;
      for (size_t i = 0; i < run.delivered.size(); ++i) {
        if (HoldsIdr(run.delivered[i].data)) idrFrames.push_back(static_cast<int>(i));
      }
      EXPECT_EQ(idrFrames, (std::vector<int>{0, 12}));
      ASSERT_EQ(run.delivered.size(), clip.frames.size());
      EXPECT_TRUE(DecodesBitExact(run.stream, clip.Raw(),
                                  "model-" + std::to_string(&m - models) + "-" + std::to_string(&h - hosts)));
    }
  }
  // The threads of the library's own end with their sessions.
  const ProcessFigures after = SettledProcessFigures(before);
  EXPECT_LE(after.threads, before.threads) << before << " / " << after;
}

// A class registered with no threading model is made in place only in the
// process's main single-threaded apartment. A host thread in another one
// (the host's main thread entered the first) is told so by the probe and the
// opening, before any proxy is made, and closes as after any failed opening.
TEST_F(EncoderClassModels, AMainThreadedClassOffTheMainApartmentIsNamed) {
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);
  {
    ScopedThreadingModel registered(nullptr);
    TruncateLogFile();
    const HostRun run = RunHost(library, HostCom::kSingleThreaded, MovingPattern(64, 48, 2));
    EXPECT_EQ(run.probed, NORV_FAILED);
    EXPECT_EQ(run.opened, NORV_FAILED);
    EXPECT_EQ(run.closed, NORV_OK);
    const std::string cause =
        "the ATI Video Encoder filter class has no ThreadingModel of Both, Apartment or Free, so COM makes it only in "
        "the process's main single-threaded apartment, which is another thread's: its pins cannot be connected from "
        "here";
    EXPECT_EQ(ErrorLines(), (std::vector<std::string>{cause, "NORVInit failed: " + cause}));
  }
  CoUninitialize();
}
