// The progress line on stderr, redrawn in place a few times a second.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

struct EncodeCounts {
  uint64_t framesIn = 0;
  uint64_t framesOut = 0;
  uint64_t bytesOut = 0;
};

class Progress {
 public:
  // totalFrames: how many frames the run will take, or -1 when unknown.
  // secondsPerFrame: the stream's frame duration, for the bit rate.
  Progress(bool enabled, int64_t totalFrames, double secondsPerFrame);

  // Redraws the line when the last drawing is old enough.
  void Update(const EncodeCounts& counts);
  // Draws the final state and ends the line.
  void Finish(const EncodeCounts& counts);

  double ElapsedSeconds() const;
  // The bit rate of the encoded stream at its own frame rate, in kbit/s.
  double KbitPerSecond(const EncodeCounts& counts) const;

 private:
  void Draw(const EncodeCounts& counts);

  using Clock = std::chrono::steady_clock;
  bool enabled_;
  int64_t totalFrames_;
  double secondsPerFrame_;
  Clock::time_point start_;
  Clock::time_point lastDraw_;
  bool drawn_ = false;
  size_t lastWidth_ = 0;
};

// 75 s as "1:15", 3725 s as "1:02:05".
std::string FormatDuration(double seconds);
