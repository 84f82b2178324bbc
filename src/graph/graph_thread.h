// A thread of the library's own that holds a graph in the apartment its
// encoder filter asks for, when the host's thread is not in one. It makes the
// graph there, runs that apartment's messages between calls (an
// apartment-threaded filter may count on its thread's messages being run) and
// releases the graph there; the host's thread calls the graph's objects
// directly meanwhile, as DirectShow's own threads do.
#pragma once

#include <windows.h>

#include "common/win_handles.h"
#include "stream/session_log.h"

class GraphThread {
 public:
  GraphThread() = default;
  GraphThread(const GraphThread&) = delete;
  GraphThread& operator=(const GraphThread&) = delete;

  // Starts the thread and has it join the apartment: COINIT_APARTMENTTHREADED
  // or COINIT_MULTITHREADED. S_OK, the system error of a thread that could not
  // be started (as an HRESULT), or the error with which it could not join.
  HRESULT Start(DWORD apartment);
  bool running() const { return static_cast<bool>(thread_); }

  // Runs call(context) on the thread and returns once it has, answering
  // meanwhile the messages sent to windows of the calling thread.
  void Run(void (*call)(void*), void* context);
  template <typename Call>
  void Run(Call& call) {
    Run([](void* c) { (*static_cast<Call*>(c))(); }, &call);
  }

  // The thread leaves its apartment and ends; returns once it has.
  void Stop();

 private:
  static DWORD WINAPI Main(LPVOID parameter);
  void Serve();

  UniqueHandle thread_;
  UniqueHandle work_;  // set for each call, and for the end
  UniqueHandle done_;  // set once the apartment is joined, and after each call
  DWORD apartment_ = 0;
  HRESULT joined_ = E_FAIL;
  HMODULE module_ = nullptr;  // the reference the thread holds on this module
  void (*call_)(void*) = nullptr;
  void* context_ = nullptr;
  SessionLogTag* logTag_ = nullptr;  // the caller's, for the lines of its call
};
