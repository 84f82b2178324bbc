// Ends the process when one library call does not return in time. The
// library's waits have no time-out of their own (the frame channel, the
// property frame, the warm-up), so a broken pipeline would otherwise hang the
// host for ever.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// The name under which the second interface's open is watched: like
// NORVInit, it may wait for the encoder's property frame to be closed.
constexpr char kSecondOpenName[] = "EncoderOps2.open";

class Watchdog {
 public:
  // seconds 0: never fires.
  explicit Watchdog(int seconds);
  ~Watchdog();
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // Watches one call for as long as it lives.
  class Call {
   public:
    Call(Watchdog& dog, const char* name) : dog_(dog) { dog_.Arm(name); }
    ~Call() { dog_.Disarm(); }
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

   private:
    Watchdog& dog_;
  };

 private:
  void Arm(const char* name);
  void Disarm();
  void Watch();

  using Clock = std::chrono::steady_clock;
  const std::chrono::seconds limit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  const char* call_ = nullptr;
  Clock::time_point since_;
  bool quit_ = false;
  std::thread thread_;
};
