// The real reader in a real Wine graph: the default session set up by hand
// (as session opening would), Framewell.dll loaded the way graph assembly
// loads it, and Framewell -> Sample Grabber -> Null Renderer with the clock
// off. NORVEncode writes into the channel; the handler sees every delivered
// buffer.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <cstdint>
#include <thread>

#include "common/com_ptr.h"
#include "common/win_handles.h"
#include "frame_handover.h"
#include "framewell.h"
#include "tests/dshow/graph_test_support.h"

// The module's factory export, or null.
FramewellFactoryFn FindFramewellFactory(HMODULE module);

class FramewellRig {
 public:
  FramewellRig() = default;
  ~FramewellRig();
  FramewellRig(const FramewellRig&) = delete;
  FramewellRig& operator=(const FramewellRig&) = delete;

  // COM must be initialised on the calling thread. With offerWords the record
  // offers the handover by words and the section holds its slots, as the
  // library makes them; without, it is a library's that knows only the events.
  HRESULT Open(int32_t width, int32_t height, int64_t frameDuration, GrabberCallback::Handler onBuffer,
               bool offerWords);
  // The slots free and the stream not ended, as a new session starts.
  void ResetChannel();
  // A frame left in the writer's next slot that nobody will take.
  void LeaveFrameInTheSlot();
  // The section's handover block; null without the words.
  const frame_handover::Block* block() const;

  IGraphBuilder* graph() const { return graph_.get(); }
  IMediaControl* control() const { return control_.get(); }
  IMediaEvent* events() const { return events_.get(); }
  IBaseFilter* source() const { return source_.get(); }
  ISampleGrabber* grabber() const { return tail_.control.get(); }

 private:
  HRESULT SetUpRecord(int32_t width, int32_t height, int64_t frameDuration, bool offerWords);
  HRESULT BuildGraph(GrabberCallback::Handler onBuffer);

  ModuleHandle module_;   // freed after every object it made
  UniqueHandle section_;  // the rig's own handle of the session's section
  MappedView view_;
  ComPtr<IGraphBuilder> graph_;
  ComPtr<IMediaControl> control_;
  ComPtr<IMediaEvent> events_;
  ComPtr<IBaseFilter> source_;
  ComPtr<IPushSourceSettings> settings_;
  GrabberTail tail_;
};

// Ends the process with a message when its scope is not left within ms: a
// deadlock fails the test instead of hanging it.
class Watchdog {
 public:
  Watchdog(DWORD ms, const char* what);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  UniqueHandle done_;
  std::thread thread_;
};
