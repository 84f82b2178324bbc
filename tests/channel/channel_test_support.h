// The writing side's test bench: a session record with its own section and
// events, the log read back as "LEVEL text" lines, a bounded encode call, and
// a media control whose answers the test chooses.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>
#include <dshow.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "common/win_handles.h"
#include "tests/support/no_dispatch.h"

struct EncoderSession;
struct Session;

// The default session, open on a section and events of its own, with no
// graph; ended after each test.
class ChannelTest : public testing::Test {
 protected:
  static constexpr uint32_t kFrameSize = 4096;

  void SetUp() override;
  void TearDown() override;

  Session& session() const;
  EncoderSession& record() const;

  // The section's first n bytes.
  std::vector<uint8_t> SectionBytes(size_t n) const;
  void FillSection(uint8_t value);
  // What the reader does once it has taken a frame.
  void FreeSlot();

  // Duplicates of the session's section and events.
  UniqueHandle section_;
  UniqueHandle ready_;
  UniqueHandle free_;
};

bool Signalled(HANDLE event);
// Another handle of the same object, or null.
HANDLE Duplicate(HANDLE handle);
// The test's log, norv.log in its own working directory.
void ClearLog();
// Every line logged since the last ClearLog, as "LEVEL text".
std::vector<std::string> LogLines();
// The wait line's two figures; false when line is not one.
bool ParseWaitLine(const std::string& line, int* waited, int* total);

// NORVEncode on its own thread; a call that does not return within ms fails
// instead of hanging the test.
::testing::AssertionResult EncodeWithin(DWORD ms, const uint8_t* buffer, uint32_t length, int32_t* result);

// Answers Run with the queued results in turn (then S_OK) and GetState with state.
class FakeMediaControl : public NoDispatch<IMediaControl> {
 public:
  FakeMediaControl(std::vector<HRESULT> runResults, OAFilterState state);

  STDMETHODIMP QueryInterface(REFIID iid, void** out) override;
  STDMETHODIMP_(ULONG) AddRef() override { return 2; }
  STDMETHODIMP_(ULONG) Release() override { return 1; }
  STDMETHODIMP Run() override;
  STDMETHODIMP Pause() override { return E_NOTIMPL; }
  STDMETHODIMP Stop() override { return E_NOTIMPL; }
  STDMETHODIMP GetState(LONG timeoutMs, OAFilterState* state) override;
  STDMETHODIMP RenderFile(BSTR) override { return E_NOTIMPL; }
  STDMETHODIMP AddSourceFilter(BSTR, IDispatch**) override { return E_NOTIMPL; }
  STDMETHODIMP get_FilterCollection(IDispatch**) override { return E_NOTIMPL; }
  STDMETHODIMP get_RegFilterCollection(IDispatch**) override { return E_NOTIMPL; }
  STDMETHODIMP StopWhenReady() override { return E_NOTIMPL; }

  int runCalls() const { return runCalls_; }
  LONG lastTimeout() const { return lastTimeout_; }

 private:
  std::vector<HRESULT> runResults_;
  OAFilterState state_;
  int runCalls_ = 0;
  LONG lastTimeout_ = -1;
};
