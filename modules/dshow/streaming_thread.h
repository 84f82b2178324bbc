// A filter's streaming thread: started when the filter leaves Stopped, stopped
// and joined when it enters Stopped. The body runs once; it returns when its
// stream ends, when any delivery call fails, or when the stop event is set.
#pragma once

#include <windows.h>

#include "common/win_handles.h"

namespace dshow {

class StreamingThread {
 public:
  class Body {
   public:
    // On the new thread, with COM initialised (multithreaded apartment).
    // stopEvent is manual-reset; wait on it beside anything that may block.
    virtual void RunStream(HANDLE stopEvent) = 0;

   protected:
    ~Body() = default;
  };

  StreamingThread();
  ~StreamingThread();
  StreamingThread(const StreamingThread&) = delete;
  StreamingThread& operator=(const StreamingThread&) = delete;

  // Starts body on a new thread; a previous thread that already ended is
  // joined first. S_FALSE when a thread is still running.
  HRESULT Start(Body* body);
  // Sets the stop event and joins. Never waits on anything but the thread.
  void Stop();
  // A thread was started and has not yet returned.
  bool Running() const;

 private:
  static DWORD WINAPI ThreadMain(void* self);

  UniqueHandle stopEvent_;
  UniqueHandle thread_;
  Body* body_ = nullptr;
};

}  // namespace dshow
