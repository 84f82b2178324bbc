/*
 * Keeps one status line on stderr current during an encoding and computes its figures. Update
 * limits how often the line is redrawn, while Finish always redraws a line already begun and then
 * ends it; both use Draw, which remembers the line's length for the next one.
 */
#include "tools/norvenc/progress.h"

#include <cstdio>

namespace {

constexpr auto kRedrawInterval = std::chrono::milliseconds(250);

}  // namespace

std::string FormatDuration(double seconds) {
  // Rounds to the nearest second, so 59.6 gives "1:00"; negative input counts as 0.
  const long long s = seconds < 0 ? 0 : static_cast<long long>(seconds + 0.5);
  char text[32];
  if (s >= 3600)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
  else
    std::snprintf(text, sizeof text, "%lld:%02lld", s / 60, s % 60);
  return text;
}

Progress::Progress(bool enabled, int64_t totalFrames, double secondsPerFrame)
    : enabled_(enabled), totalFrames_(totalFrames), secondsPerFrame_(secondsPerFrame), start_(Clock::now()) {}

double Progress::ElapsedSeconds() const { return std::chrono::duration<double>(Clock::now() - start_).count(); }

double Progress::KbitPerSecond(const EncodeCounts& counts) const {
  // Stream time, not elapsed time: 50 frames of 0.04 s last 2 s, so 500000 bytes make 2000 kbit/s.
  // With no frames out yet the result is 0.
  const double duration = static_cast<double>(counts.framesOut) * secondsPerFrame_;
  return duration > 0 ? static_cast<double>(counts.bytesOut) * 8 / duration / 1000 : 0;
}

void Progress::Update(const EncodeCounts& counts) {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  // The first call draws at once, since drawn_ is still false.
  if (drawn_ && now - lastDraw_ < kRedrawInterval) return;
  lastDraw_ = now;
  Draw(counts);
}

void Progress::Finish(const EncodeCounts& counts) {
  // Without a drawn line there is none to end.
  if (!enabled_ || !drawn_) return;
  Draw(counts);
  std::fputc('\n', stderr);
}

void Progress::Draw(const EncodeCounts& counts) {
  drawn_ = true;
  const double elapsed = ElapsedSeconds();
  const double fps = elapsed > 0 ? static_cast<double>(counts.framesIn) / elapsed : 0;
  char frames[64];
  if (totalFrames_ > 0)
    std::snprintf(frames, sizeof frames, "%llu/%lld frames (%d%%)", static_cast<unsigned long long>(counts.framesIn),
                  static_cast<long long>(totalFrames_),
                  static_cast<int>(100 * counts.framesIn / static_cast<uint64_t>(totalFrames_)));
  else
    std::snprintf(frames, sizeof frames, "%llu frames", static_cast<unsigned long long>(counts.framesIn));
  std::string line = std::string(frames);
  char rest[128];
  std::snprintf(rest, sizeof rest, ", %.1f fps, %.0f kbit/s, %s elapsed", fps, KbitPerSecond(counts),
                FormatDuration(elapsed).c_str());
  line += rest;
  // The comparison also keeps the unsigned subtraction from wrapping when more frames came in than
  // expected. With 100 of 300 frames done at 50 fps, 4 s remain.
  if (totalFrames_ > 0 && fps > 0 && static_cast<uint64_t>(totalFrames_) > counts.framesIn)
    line += ", ETA " + FormatDuration(static_cast<double>(static_cast<uint64_t>(totalFrames_) - counts.framesIn) / fps);
  // Blank what a longer earlier line left behind.
  const size_t width = line.size();
  if (width < lastWidth_) line.append(lastWidth_ - width, ' ');
  // The length without the padding, so blanks are not carried from line to line.
  lastWidth_ = width;
  std::fprintf(stderr, "\r%s", line.c_str());
}
