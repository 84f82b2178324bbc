// Faults injected into a live session, for real where the platform allows:
// a graph that will not stop, run or start, a wait on the slot and a
// view of the section that fail, an unmapping that fails, a worker thread and
// COM that cannot be had, channel names held by other objects. Each answers
// with its code and its exact log line, leaves nothing behind, and the
// library works again once the fault is gone.
#include <gtest/gtest.h>
#include <windows.h>
#include <dshow.h>
#include <olectl.h>

#include <algorithm>
#include <thread>

#include "api/com_apartment.h"
#include "api/default_session.h"
#include "api/operations.h"
#include "channel/handover_writer.h"
#include "common/win_handles.h"
#include "props/property_dialog.h"
#include "tests/reliability/fakes/pinless_filter.h"
#include "tests/reliability/fault_session.h"
#include "tests/reliability/import_patch.h"
#include "tests/support/host_command.h"

namespace {

HRESULT WINAPI ComRefused(LPVOID) { return E_OUTOFMEMORY; }

// A handle value no call of this process ever returned.
const HANDLE kNeverOpened = reinterpret_cast<HANDLE>(0x7ffffff0);

// Once the reader has taken the last frame.
void WaitUntilTheReaderIsIdle() {
  const DWORD start = GetTickCount();
  while (FramesWaitingInChannel(*DefaultSession()) != 0) {
    ASSERT_LT(GetTickCount() - start, 5000u) << "the reader takes no frame";
    Sleep(1);
  }
}

std::wstring ChannelName(const wchar_t* suffix) { return std::to_wstring(GetCurrentProcessId()) + suffix; }

// The functions the patched import entries held, for the replacements to
// pass calls on to.
decltype(&UnmapViewOfFile) realUnmapViewOfFile = nullptr;
decltype(&CreateThread) realCreateThread = nullptr;
decltype(&OleCreatePropertyFrame) realOleCreatePropertyFrame = nullptr;

BOOL WINAPI UnmapThatFails(LPCVOID view) {
  realUnmapViewOfFile(view);
  SetLastError(ERROR_INVALID_ADDRESS);
  return FALSE;
}

HANDLE WINAPI NoWorkerThread(LPSECURITY_ATTRIBUTES security, SIZE_T stack, LPTHREAD_START_ROUTINE start,
                             LPVOID parameter, DWORD flags, LPDWORD id) {
  if (start == PropertyDialogThread) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  return realCreateThread(security, stack, start, parameter, flags, id);
}

// Puts a filter into the session's graph just before the property frame
// shows, that is after the graph exists and before it is run.
PinlessFilter* filterToPlace = nullptr;
HRESULT WINAPI FrameAfterPlacingAFilter(HWND owner, UINT x, UINT y, LPCOLESTR caption, ULONG objects,
                                        LPUNKNOWN* objectList, ULONG pages, LPCLSID pageIds, LCID locale,
                                        DWORD reserved, LPVOID reservedPointer) {
  DefaultSession()->graph.graphBuilder->AddFilter(filterToPlace, L"Balky");
  return realOleCreatePropertyFrame(owner, x, y, caption, objects, objectList, pages, pageIds, locale, reserved,
                                    reservedPointer);
}

HANDLE WINAPI NoSection(HANDLE, LPSECURITY_ATTRIBUTES, DWORD, DWORD, DWORD, LPCWSTR) {
  SetLastError(ERROR_NOT_ENOUGH_MEMORY);
  return nullptr;
}

HRESULT WINAPI NoFrame(HWND, UINT, UINT, LPCOLESTR, ULONG, LPUNKNOWN*, ULONG, LPCLSID, LCID, DWORD, LPVOID) {
  return E_OUTOFMEMORY;
}

// What Wine's frame does where no window can be made: it answers success at
// once, having shown nothing.
HRESULT WINAPI FrameWithoutWindow(HWND, UINT, UINT, LPCOLESTR, ULONG, LPUNKNOWN*, ULONG, LPCLSID, LCID, DWORD,
                                  LPVOID) {
  return S_OK;
}

// Stands between the library and the graph's IMediaControl, passing every
// call on, except that Stop fails and leaves the graph running while
// refusing is set. It takes over the reference the library held.
class StubbornControl : public IMediaControl {
 public:
  explicit StubbornControl(IMediaControl* graph) : graph_(graph) {}
  bool refusing = true;

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override { return graph_->QueryInterface(iid, out); }
  STDMETHODIMP_(ULONG) AddRef() override { return graph_->AddRef(); }
  STDMETHODIMP_(ULONG) Release() override { return graph_->Release(); }
  STDMETHODIMP GetTypeInfoCount(UINT* count) override { return graph_->GetTypeInfoCount(count); }
  STDMETHODIMP GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override {
    return graph_->GetTypeInfo(index, locale, info);
  }
  STDMETHODIMP GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale, DISPID* ids) override {
    return graph_->GetIDsOfNames(iid, names, count, locale, ids);
  }
  STDMETHODIMP Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* parameters, VARIANT* result,
                      EXCEPINFO* exception, UINT* argument) override {
    return graph_->Invoke(id, iid, locale, flags, parameters, result, exception, argument);
  }
  STDMETHODIMP Run() override { return graph_->Run(); }
  STDMETHODIMP Pause() override { return graph_->Pause(); }
  STDMETHODIMP Stop() override { return refusing ? E_FAIL : graph_->Stop(); }
  STDMETHODIMP GetState(LONG timeoutMs, OAFilterState* state) override { return graph_->GetState(timeoutMs, state); }
  STDMETHODIMP RenderFile(BSTR name) override { return graph_->RenderFile(name); }
  STDMETHODIMP AddSourceFilter(BSTR name, IDispatch** filter) override { return graph_->AddSourceFilter(name, filter); }
  STDMETHODIMP get_FilterCollection(IDispatch** filters) override { return graph_->get_FilterCollection(filters); }
  STDMETHODIMP get_RegFilterCollection(IDispatch** filters) override {
    return graph_->get_RegFilterCollection(filters);
  }
  STDMETHODIMP StopWhenReady() override { return graph_->StopWhenReady(); }

 private:
  IMediaControl* graph_;
};

int CountLines(const std::vector<std::string>& lines, const std::string& text) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), text));
}

}  // namespace

// Under Wine a filter whose Stop fails does not fail the running session
// graph's Stop (the graph is still settling its run), so the graph's
// IMediaControl is wrapped instead.
TEST_F(FaultTest, AStopThatFailsKeepsTheSessionOpenUntilTheFaultIsGone) {
  StreamingHost host(ops, "stop.h264");
  ASSERT_EQ(host.Open(TestEncoderParams(64, 48, false)), NORV_OK);
  // The session's reference to the graph's control becomes the wrapper's.
  StubbornControl stubborn(DefaultSession()->graph.mediaControl.Detach());
  DefaultSession()->graph.mediaControl = ComPtr<IMediaControl>::Adopt(&stubborn);
  for (int n = 0; n < 5; ++n) ASSERT_EQ(host.Encode(clip.frames[n]), NORV_OK);

  for (int attempt = 0; attempt < 2; ++attempt) {
    SCOPED_TRACE(attempt);
    TruncateLogFile();
    EXPECT_EQ(host.Close(), NORV_FAILED);
    EXPECT_EQ(Logged("ERROR"),
              (std::vector<std::string>{"can not stop the graph, the error: -2147467259", "the graph state is 2"}));
    EXPECT_EQ(CountLines(Logged("DEBUG"), "Exit of NORVClose"), 0);
    // Nothing released: the channel, the graph and COM stay, and so does the
    // session, which takes further frames.
    EXPECT_TRUE(ChannelObjectsExist());
    EXPECT_EQ(DefaultSession()->graph.mediaControl.get(), &stubborn);
    EXPECT_NE(DefaultSession()->graph.sourceModule.get(), nullptr);
    EXPECT_TRUE(JoinedComApartment());
    const uint64_t delivered = host.delivered();
    for (int n = 5; n < 10; ++n) ASSERT_EQ(host.Encode(clip.frames[n]), NORV_OK);
    for (int wait = 0; wait < 100 && host.delivered() == delivered; ++wait) {
      Sleep(10);
      host.Collect();
    }
    EXPECT_GT(host.delivered(), delivered);
  }

  stubborn.refusing = false;
  TruncateLogFile();
  EXPECT_EQ(host.Close(), NORV_OK);
  EXPECT_TRUE(Logged("ERROR").empty());
  EXPECT_EQ(CountLines(Logged("DEBUG"), "Exit of NORVClose"), 1);
  EXPECT_FALSE(ChannelObjectsExist());
  EXPECT_EQ(DefaultSession(), nullptr) << "the session and its graph are gone";
  host.EndFile();
  ExpectNothingLeft(1);
  EXPECT_TRUE(CleanSession(clip, false, "after-stop"));
}

// The wait that fails is the one the writer sleeps in: with an encoder slow
// enough (40 ms a picture) every slot is taken when the next frame comes, so
// the writer sleeps on the free event, here a handle that was never opened.
TEST_F(FaultTest, AFailedWaitForTheSlotRefusesThatFrameAndTheStreamGoesOn) {
  StreamingHost host(ops, "wait.h264");
  SetEnvironmentVariableW(L"NORV_SOFT_ENCODER_BEHAVIOUR", L"pace=40");
  const int32_t opened = host.Open(TestEncoderParams(64, 48, false));
  SetEnvironmentVariableW(L"NORV_SOFT_ENCODER_BEHAVIOUR", nullptr);
  ASSERT_EQ(opened, NORV_OK);
  for (int n = 0; n < 5; ++n) ASSERT_EQ(host.Encode(clip.frames[n]), NORV_OK);
  ASSERT_NE(FramesWaitingInChannel(*DefaultSession()), 0u) << "the encoder is not slow enough for the writer to sleep";
  const HANDLE slotFree = DefaultRecord().freeEvent;
  DefaultRecord().freeEvent = kNeverOpened;
  TruncateLogFile();
  EXPECT_EQ(host.Encode(clip.frames[5]), NORV_FAILED);
  DefaultRecord().freeEvent = slotFree;
  EXPECT_EQ(Logged("ERROR"), std::vector<std::string>{"failed to wait for single object, the error: 6"});
  EXPECT_EQ(CountLines(Logged("DEBUG"), "Exit of NORVEncode"), 0);

  // The host hands the refused frame over again; every frame comes out.
  for (int n = 5; n < 10; ++n) ASSERT_EQ(host.Encode(clip.frames[n]), NORV_OK);
  host.Finish();
  EXPECT_EQ(host.Close(), NORV_OK);
  host.EndFile();
  EXPECT_EQ(host.delivered(), 10u);
  ExpectNothingLeft(1);
  EXPECT_TRUE(DecodesBitExact(ReadBinaryFile("wait.h264"), clip.Raw(), "wait"));
}

TEST_F(FaultTest, AViewThatCannotBeMappedRefusesThatFrameAndTheNextOneMapsAgain) {
  StreamingHost host(ops, "map.h264");
  ASSERT_EQ(host.Open(TestEncoderParams(64, 48, false)), NORV_OK);
  for (int n = 0; n < 5; ++n) ASSERT_EQ(host.Encode(clip.frames[n]), NORV_OK);
  WaitUntilTheReaderIsIdle();
  // A handle to the same section that only reads: a writable view is refused.
  UniqueHandle readOnly(OpenFileMappingW(FILE_MAP_READ, FALSE, DefaultRecord().mappingName));
  ASSERT_TRUE(readOnly);
  const HANDLE section = DefaultRecord().frameMapping;
  DefaultRecord().frameMapping = readOnly.get();
  TruncateLogFile();
  EXPECT_EQ(host.Encode(clip.frames[5]), NORV_FAILED);
  DefaultRecord().frameMapping = section;
  EXPECT_EQ(Logged("ERROR"), std::vector<std::string>{"failed to map view of file, the error: 5"});
  EXPECT_EQ(FramesWaitingInChannel(*DefaultSession()), 0u) << "the frame was not handed over";

  for (int n = 5; n < 10; ++n) ASSERT_EQ(host.Encode(clip.frames[n]), NORV_OK);
  host.Finish();
  EXPECT_EQ(host.Close(), NORV_OK);
  host.EndFile();
  EXPECT_EQ(host.delivered(), 10u);
  readOnly.Reset();
  ExpectNothingLeft(1);
  EXPECT_TRUE(DecodesBitExact(ReadBinaryFile("map.h264"), clip.Raw(), "map"));
}

TEST_F(FaultTest, AViewThatCannotBeUnmappedIsLoggedAndTheSessionClosesAnyway) {
  StreamingHost host(ops, "unmap.h264");
  ASSERT_EQ(host.Open(TestEncoderParams(64, 48, false)), NORV_OK);
  for (const Bytes& frame : clip.frames) ASSERT_EQ(host.Encode(frame), NORV_OK);
  host.Finish();
  TruncateLogFile();
  {
    ScopedImportPatch unmap("KERNEL32.dll", "UnmapViewOfFile", reinterpret_cast<const void*>(&UnmapThatFails));
    ASSERT_TRUE(unmap.patched());
    realUnmapViewOfFile = unmap.original<decltype(&UnmapViewOfFile)>();
    EXPECT_EQ(host.Close(), NORV_OK);
  }
  EXPECT_EQ(Logged("ERROR"), std::vector<std::string>{"failed to un-map view of file, the error: 487"});
  EXPECT_EQ(CountLines(Logged("DEBUG"), "Exit of NORVClose"), 1);
  EXPECT_FALSE(ChannelObjectsExist());
  host.EndFile();
  EXPECT_EQ(host.delivered(), 10u);
  ExpectNothingLeft(1);
  EXPECT_TRUE(DecodesBitExact(ReadBinaryFile("unmap.h264"), clip.Raw(), "unmap"));
}

TEST_F(FaultTest, AWorkerThreadThatCannotBeStartedFailsTheOpeningBeforeAnyFrameIsShown) {
  {
    ScopedImportPatch threads("KERNEL32.dll", "CreateThread", reinterpret_cast<const void*>(&NoWorkerThread));
    ASSERT_TRUE(threads.patched());
    realCreateThread = threads.original<decltype(&CreateThread)>();
    StreamingHost host(ops, "no-worker.h264");
    EXPECT_EQ(host.Open(TestEncoderParams(64, 48, false)), NORV_FAILED);
  }
  EXPECT_EQ(Logged("ERROR"), std::vector<std::string>{"Can not create the thread to set parameters"});
  for (const std::string& line : Logged("DEBUG")) EXPECT_NE(line.rfind("set item", 0), 0u) << line;
  // Assembly stopped at the property pages: the encoder filter is in, no
  // connection and no grabber callback came after.
  EXPECT_NE(DefaultSession()->graph.encoderFilter.get(), nullptr);
  EXPECT_EQ(DefaultSession()->graph.grabberCallback.get(), nullptr);
  EXPECT_EQ(ops.close(), NORV_OK);
  ExpectNothingLeft(1);
  EXPECT_TRUE(CleanSession(clip, false, "after-worker"));
}

TEST_F(FaultTest, AGraphThatCannotRunFailsTheOpeningWithItsError) {
  PinlessFilter balky;
  balky.pauseResult = E_FAIL;
  filterToPlace = &balky;
  {
    ScopedImportPatch frame("OLEAUT32.dll", "OleCreatePropertyFrame",
                            reinterpret_cast<const void*>(&FrameAfterPlacingAFilter));
    ASSERT_TRUE(frame.patched());
    realOleCreatePropertyFrame = frame.original<decltype(&OleCreatePropertyFrame)>();
    StreamingHost host(ops, "no-run.h264");
    EXPECT_EQ(host.Open(TestEncoderParams(64, 48, false)), NORV_FAILED);
  }
  EXPECT_GT(balky.references(), 1) << "the filter was in the graph";
  EXPECT_EQ(Logged("ERROR"),
            std::vector<std::string>{"NORVInit failed: the graph does not run, the error: 0x80004005"});
  // The graph cannot run still; closing must end all the same.
  EXPECT_EQ(ops.close(), NORV_OK);
  EXPECT_EQ(balky.references(), 1);
  ExpectNothingLeft(1);
  EXPECT_TRUE(CleanSession(clip, false, "after-no-run"));
}

// What the platform refuses during an opening is named with its error: a
// section that cannot be had fails the opening, a property frame that cannot
// be shown, or that closes unfilled, leaves the encoder's own settings and
// the opening goes on.
TEST_F(FaultTest, PlatformRefusalsDuringTheOpeningAreNamedWithTheirErrors) {
  const struct {
    const char* name;
    const char* dll;
    const char* function;
    const void* replacement;
    int32_t opened;
    const char* error;
  } cases[] = {
      {"no frame section", "KERNEL32.dll", "CreateFileMappingW", reinterpret_cast<const void*>(&NoSection), NORV_FAILED,
       "NORVInit failed: the frame section of 4608 bytes cannot be created, the system error: 8"},
      {"no property frame", "OLEAUT32.dll", "OleCreatePropertyFrame", reinterpret_cast<const void*>(&NoFrame), NORV_OK,
       "the property frame cannot be shown, the encoder's settings are not applied, the error: 0x8007000E"},
      {"a property frame without a window", "OLEAUT32.dll", "OleCreatePropertyFrame",
       reinterpret_cast<const void*>(&FrameWithoutWindow), NORV_OK,
       "the property frame closed before it could be filled in (no window of it was found), the encoder's settings "
       "are not applied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TruncateLogFile();
    {
      ScopedImportPatch refused(c.dll, c.function, c.replacement);
      ASSERT_TRUE(refused.patched());
      StreamingHost host(ops, "refused.h264");
      EXPECT_EQ(host.Open(TestEncoderParams(64, 48, false)), c.opened);
    }
    EXPECT_EQ(Logged("ERROR"), std::vector<std::string>{c.error});
    EXPECT_EQ(ops.close(), NORV_OK);
  }
  ExpectNothingLeft(2);  // the two frame cases each made a graph
  EXPECT_TRUE(CleanSession(clip, false, "after-refusals"));
}

// A graph whose clock cannot be taken away still encodes, only paced by it:
// the refusal is logged with its HRESULT and the opening goes on.
TEST_F(FaultTest, AGraphThatKeepsItsClockIsLoggedAndTheSessionEncodes) {
  PinlessFilter clocked;
  clocked.syncSourceResult = E_FAIL;
  filterToPlace = &clocked;
  {
    ScopedImportPatch frame("OLEAUT32.dll", "OleCreatePropertyFrame",
                            reinterpret_cast<const void*>(&FrameAfterPlacingAFilter));
    ASSERT_TRUE(frame.patched());
    realOleCreatePropertyFrame = frame.original<decltype(&OleCreatePropertyFrame)>();
    StreamingHost host(ops, "kept-clock.h264");
    ASSERT_EQ(host.Open(TestEncoderParams(64, 48, false)), NORV_OK);
    for (const Bytes& picture : clip.frames) EXPECT_EQ(host.Encode(picture), NORV_OK);
    host.Finish();
    EXPECT_EQ(host.delivered(), clip.frames.size());
    EXPECT_EQ(host.Close(), NORV_OK);
  }
  EXPECT_EQ(Logged("ERROR"),
            std::vector<std::string>{"SetSyncSource(NULL) failed (0x80004005): the graph keeps its reference clock"});
  EXPECT_EQ(clocked.references(), 1);
  ExpectNothingLeft(1);
  EXPECT_TRUE(CleanSession(clip, false, "after-kept-clock"));
}

TEST_F(FaultTest, AGraphThatDoesNotStartAtAFrameIsRunAgainAtTheNext) {
  StreamingHost host(ops, "balky.h264");
  ASSERT_EQ(host.Open(TestEncoderParams(64, 48, true)), NORV_OK);
  host.WriteParameterSets();
  PinlessFilter balky;
  balky.pauseResult = E_FAIL;
  ASSERT_EQ(DefaultSession()->graph.graphBuilder->AddFilter(&balky, L"Balky"), S_OK);
  TruncateLogFile();
  EXPECT_EQ(host.Encode(clip.frames[0]), NORV_OK);
  EXPECT_FALSE(DefaultSession()->graphRunning);
  std::vector<std::string> lines = Logged("DEBUG");
  EXPECT_EQ(CountLines(lines, "Can not run the graph again!"), 1);
  EXPECT_EQ(
      std::count_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("The status is ", 0) == 0; }),
      1);
  EXPECT_EQ(CountLines(lines, "Exit of NORVEncode"), 1) << "the frame was handed over all the same";

  balky.pauseResult = S_OK;
  TruncateLogFile();
  for (int n = 1; n < 10; ++n) ASSERT_EQ(host.Encode(clip.frames[n]), NORV_OK);
  EXPECT_EQ(CountLines(Logged("DEBUG"), "Now, it is running"), 1);
  EXPECT_TRUE(DefaultSession()->graphRunning);
  host.Finish();
  EXPECT_EQ(host.Close(), NORV_OK);
  host.EndFile();
  EXPECT_EQ(host.delivered(), 10u);
  ExpectNothingLeft(1);
  EXPECT_TRUE(DecodesBitExact(ReadBinaryFile("balky.h264"), clip.Raw(), "balky"));
}

// An event of a channel name that exists already is someone else's, in a
// state of its own (a free event not signalled would hold the first frame for
// ever): the opening refuses it as it refuses any other object of the name.
TEST_F(FaultTest, ChannelEventNamesHeldByOtherObjectsFailTheOpening) {
  const std::string kTaken = "NORVInit failed: a channel event exists already, held by another handle";
  const std::string kOtherKind = "NORVInit failed: the channel events cannot be created, the system error: 6";
  const struct {
    const char* name;
    const wchar_t* suffix;
    bool event;
    const char* error;
  } cases[] = {
      {"ready name, a mutex", L"_r_event", false, kOtherKind.c_str()},
      {"free name, a mutex", L"_w_event", false, kOtherKind.c_str()},
      {"ready name, an event", L"_r_event", true, kTaken.c_str()},
      {"free name, an event not signalled", L"_w_event", true, kTaken.c_str()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TruncateLogFile();
    UniqueHandle squatter(c.event ? CreateEventW(nullptr, TRUE, FALSE, ChannelName(c.suffix).c_str())
                                  : CreateMutexW(nullptr, FALSE, ChannelName(c.suffix).c_str()));
    ASSERT_TRUE(squatter);
    StreamingHost host(ops, "squatted.h264");
    EXPECT_EQ(host.Open(TestEncoderParams(64, 48, false)), NORV_FAILED);
    EXPECT_EQ(Logged("ERROR"), std::vector<std::string>{c.error});
  }
  EXPECT_EQ(ops.close(), NORV_OK);
  EXPECT_FALSE(ChannelObjectsExist());
  ExpectNothingLeft(0);
  EXPECT_TRUE(CleanSession(clip, false, "after-squatters"));
}

// COM that cannot be had for the library: the probe and the opening answer
// 1, the opening with its line, and once COM is back the same thread opens a
// session. (A thread in the multithreaded apartment is no such case: the
// session end-to-end tests open sessions from one.)
TEST_F(FaultTest, ComThatCannotBeInitialisedFailsTheProbeAndTheOpening) {
  std::thread host([this] {
    {
      ScopedImportPatch refused("ole32.dll", "CoInitialize", reinterpret_cast<const void*>(&ComRefused));
      ASSERT_TRUE(refused.patched());
      EXPECT_EQ(NORVIsOK(), NORV_FAILED);
      EXPECT_TRUE(Logged("ERROR").empty()) << "the probe fails without a message";
      StreamingHost session(ops, "com.h264");
      EXPECT_EQ(session.Open(TestEncoderParams(64, 48, false)), NORV_FAILED);
      EXPECT_EQ(Logged("ERROR"), std::vector<std::string>{"Failed to init the com library"});
      EXPECT_FALSE(JoinedComApartment());
    }
    EXPECT_TRUE(EncodeClip(clip, false, "after-com"));
  });
  host.join();
  ExpectNothingLeft(1);
  EXPECT_TRUE(DecodesBitExact(ReadBinaryFile("after-com.h264"), clip.Raw(), "after-com"));
}
